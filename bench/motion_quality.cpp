// Interpolation quality: for triplets of frames (0, 1, 2) made by moving a virtual camera
// over a photograph, predicts frame 1 from frames 0 and 2 through the motion engine (the
// real model, the CPU kernels) and reports PSNR and SSIM against the true frame 1, beside
// frame blending (the mean of 0 and 2) and repeating frame 0.
//
//   motion_quality MODEL.onnx OUT_DIR PHOTO.ppm...     (scripts/quality runs it)
// Photos are binary PPM (P6). OUT_DIR receives one predicted frame beside blending.

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "motion/motion_engine.h"
#include "motion/rife_kernel_math.h"

namespace fs = std::filesystem;

namespace {

// 512 = 8 * 64 and 320 = 5 * 64.
constexpr int kW = 512, kH = 320;  // a multiple of 64: the tensor is the frame
// Each output pixel averages 4 x 4 = 16 bilinear samples of the photo.
constexpr int kSuper = 4;          // samples per axis when a frame is rendered
// Scores cover the 464 x 272 interior, 512 - 2 * 24 by 320 - 2 * 24.
constexpr int kMargin = 24;        // border left out of the scores (uncovered content)

// at clamps coordinates to the border, so bilinear neighbours and SSIM windows that fall outside
// repeat the edge pixels.
struct Image {
    int width = 0, height = 0;
    std::vector<float> rgb;  // interleaved, 0..1
    float at(int x, int y, int c) const {
        x = std::clamp(x, 0, width - 1);
        y = std::clamp(y, 0, height - 1);
        return rgb[(static_cast<std::size_t>(y) * width + x) * 3 + c];
    }
};

// Accepts only P6 with a maximum of 255 and a positive size. A file shorter than width * height *
// 3 bytes fails the read.
bool readPpm(const fs::path& path, Image& out) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    if (!(in >> magic >> out.width >> out.height >> maxValue) || magic != "P6" || maxValue != 255 ||
        out.width <= 0 || out.height <= 0)
        return false;
    // Skips the single whitespace byte between the header and the binary pixels.
    in.get();
    std::vector<unsigned char> bytes(static_cast<std::size_t>(out.width) * out.height * 3);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), bytes.size()))
        return false;
    out.rgb.resize(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i)
        out.rgb[i] = bytes[i] / 255.0f;
    return true;
}

// Lays the images side by side and reads each through at for kH rows. For example, three 512-wide
// images give a 1536 x 320 file, with values clamped to 0..1 and rounded to 0..255.
void writePpm(const fs::path& path, const std::vector<const Image*>& row) {
    int width = 0;
    for (const Image* i : row)
        width += i->width;
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << width << " " << kH << "\n255\n";
    for (int y = 0; y < kH; ++y)
        for (const Image* i : row)
            for (int x = 0; x < i->width; ++x)
                for (int c = 0; c < 3; ++c)
                    out.put(static_cast<char>(
                        std::lround(std::clamp(i->at(x, y, c), 0.0f, 1.0f) * 255)));
}

// For example, x = 10.25 blends 0.75 of pixel 10 with 0.25 of pixel 11. A negative x floors below
// zero, and at clamps it to the edge.
float bilinear(const Image& img, float x, float y, int c) {
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const float ax = x - x0, ay = y - y0;
    const float top = img.at(x0, y0, c) * (1 - ax) + img.at(x0 + 1, y0, c) * ax;
    const float bottom = img.at(x0, y0 + 1, c) * (1 - ax) + img.at(x0 + 1, y0 + 1, c) * ax;
    return top * (1 - ay) + bottom * ay;
}

// A camera move: frame k shows the photo through zoom^k, a rotation of k * angle and a
// pan of k * (dx, dy) about the photo's centre.
struct Motion {
    const char* name;
    float dx, dy, zoom, angleDegrees;
};

// Maps each subsample backwards into the photo. It takes the offset (u, v) from the frame centre,
// rotates it by k * angle, scales it by baseScale / zoom^k (so zoom > 1 shows less of the photo as
// k grows), and adds the panned centre. The -0.5 turns pixel-centre coordinates into the indices
// bilinear uses.
Image render(const Image& photo, const Motion& m, int k, float baseScale) {
    Image out;
    out.width = kW;
    out.height = kH;
    out.rgb.resize(static_cast<std::size_t>(kW) * kH * 3);
    const float scale = baseScale / std::pow(m.zoom, static_cast<float>(k));
    const float a = m.angleDegrees * static_cast<float>(k) * 3.14159265f / 180.0f;
    const float cs = std::cos(a) * scale, sn = std::sin(a) * scale;
    // The pan is scaled by baseScale, so dx is in frame pixels per frame. With baseScale 2.34375,
    // dx = 8 moves the centre 18.75 photo pixels per frame.
    const float cx = photo.width * 0.5f + m.dx * k * baseScale;
    const float cy = photo.height * 0.5f + m.dy * k * baseScale;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            float sum[3] = {0, 0, 0};
            for (int sy = 0; sy < kSuper; ++sy) {
                for (int sx = 0; sx < kSuper; ++sx) {
                    // Subsample offsets within the pixel are 0.125, 0.375, 0.625 and 0.875.
                    const float u = x + (sx + 0.5f) / kSuper - kW * 0.5f;
                    const float v = y + (sy + 0.5f) / kSuper - kH * 0.5f;
                    const float px = cx + cs * u - sn * v - 0.5f;
                    const float py = cy + sn * u + cs * v - 0.5f;
                    for (int c = 0; c < 3; ++c)
                        sum[c] += bilinear(photo, px, py, c);
                }
            }
            for (int c = 0; c < 3; ++c)
                out.rgb[(static_cast<std::size_t>(y) * kW + x) * 3 + c] =
                    sum[c] / (kSuper * kSuper);
        }
    }
    return out;
}

// Four halves per pixel, with the fourth set to 1.
std::vector<uint16_t> toHalfTexels(const Image& img) {
    std::vector<uint16_t> t(static_cast<std::size_t>(img.width) * img.height * 4);
    for (std::size_t i = 0; i < static_cast<std::size_t>(img.width) * img.height; ++i) {
        for (int c = 0; c < 3; ++c)
            t[i * 4 + c] = rife::floatToHalf(img.rgb[i * 3 + c]);
        t[i * 4 + 3] = rife::floatToHalf(1.0f);
    }
    return t;
}

// Keeps the first three halves of each texel and assumes a kW x kH frame.
Image fromHalfTexels(const std::vector<uint16_t>& t) {
    Image img;
    img.width = kW;
    img.height = kH;
    img.rgb.resize(static_cast<std::size_t>(kW) * kH * 3);
    for (std::size_t i = 0; i < static_cast<std::size_t>(kW) * kH; ++i)
        for (int c = 0; c < 3; ++c)
            img.rgb[i * 3 + c] = rife::halfToFloat(t[i * 4 + c]);
    return img;
}

double psnr(const Image& a, const Image& b) {
    double sum = 0;
    long n = 0;
    for (int y = kMargin; y < kH - kMargin; ++y)
        for (int x = kMargin; x < kW - kMargin; ++x)
            for (int c = 0; c < 3; ++c, ++n) {
                const double d = a.at(x, y, c) - b.at(x, y, c);
                sum += d * d;
            }
    // Flooring the mean squared error at 1e-12 gives identical images 120 dB instead of infinity.
    return 10.0 * std::log10(1.0 / std::max(sum / n, 1e-12));
}

// SSIM of the luma with the usual 11 x 11 Gaussian window (sigma 1.5).
double ssim(const Image& a, const Image& b) {
    auto luma = [](const Image& i, int x, int y) {
        return 0.299 * i.at(x, y, 0) + 0.587 * i.at(x, y, 1) + 0.114 * i.at(x, y, 2);
    };
    // The normalised 1-D weights sum to 1, so the 2-D products g[i] * g[j] also sum to 1.
    double g[11], total = 0;
    for (int i = 0; i < 11; ++i)
        total += g[i] = std::exp(-(i - 5) * (i - 5) / (2 * 1.5 * 1.5));
    for (double& v : g)
        v /= total;
    // The constants assume a dynamic range of 1, matching luma in 0..1.
    const double c1 = 0.01 * 0.01, c2 = 0.03 * 0.03;
    double sum = 0;
    long n = 0;
    // Windows are centred on every second pixel in each axis. n counts them, and the 24-pixel
    // margin keeps each 11 x 11 window inside the image.
    for (int y = kMargin; y < kH - kMargin; y += 2) {
        for (int x = kMargin; x < kW - kMargin; x += 2, ++n) {
            double ma = 0, mb = 0, aa = 0, bb = 0, ab = 0;
            for (int j = 0; j < 11; ++j)
                for (int i = 0; i < 11; ++i) {
                    const double w = g[i] * g[j];
                    const double pa = luma(a, x + i - 5, y + j - 5),
                                 pb = luma(b, x + i - 5, y + j - 5);
                    ma += w * pa;
                    mb += w * pb;
                    aa += w * pa * pa;
                    bb += w * pb * pb;
                    ab += w * pa * pb;
                }
            // Weighted variances and covariance, taken as E[x^2] - E[x]^2 and E[xy] - E[x]E[y].
            const double va = aa - ma * ma, vb = bb - mb * mb, cov = ab - ma * mb;
            sum +=
                ((2 * ma * mb + c1) * (2 * cov + c2)) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
        }
    }
    return sum / n;
}

// Holds sums over photos; main divides them by the count.
struct Score {
    double psnr = 0, ssim = 0;
    void add(const Image& a, const Image& b) {
        psnr += ::psnr(a, b);
        ssim += ::ssim(a, b);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s MODEL.onnx OUT_DIR PHOTO.ppm...\n", argv[0]);
        return 2;
    }
    setenv("KIRUN_CPU_PSEUDO_DEVICE", "1", 1);
    // The process id makes the directory unique to this run, and the engine's files go under it.
    const fs::path work =
        fs::temp_directory_path() / ("motion_quality_" + std::to_string(getpid()));
    fs::create_directories(work / "exe");
    motion::MotionEngineHooks hooks;
    hooks.exeDir = work / "exe";
    hooks.workingDir = work / "exe";
    hooks.appDataDir = work / "app";
    hooks.preoptimize = false;
    hooks.contentPixelBudget = 0;
    hooks.guardSettings = [] { return motion::GuardSettings{false, 0.0f, false}; };
    motion::MotionEngine engine(hooks);
    const std::string model = fs::absolute(argv[1]).string();
    // The path is widened char by char.
    if (!engine.init(true, std::wstring(model.begin(), model.end())) || !engine.buildFor(kW, kH)) {
        std::fprintf(stderr, "the engine did not start: %ls\n", engine.statusText().c_str());
        return 1;
    }
    // dx and dy are frame pixels per frame, zoom is a factor per frame, and the angle is degrees
    // per frame.
    const Motion motions[] = {
        {"pan 8 px", 8, 3, 1.0f, 0},
        {"pan 24 px", 24, -6, 1.0f, 0},
        {"zoom 3 %", 0, 0, 1.03f, 0},
        {"rotation 2 deg", 0, 0, 1.0f, 2.0f},
    };
    std::printf(
        "| motion | photos | network PSNR / SSIM | blending PSNR / SSIM | repeat PSNR / SSIM |\n");
    std::printf("|---|---|---|---|---|\n");
    bool pictureWritten = false;
    // Frame 1 between frames 0 and 2 (t = 0.5, the network's own time), and between
    // frames 0 and 4 (t = 0.25, flows and mask moved to t by the model's time rule).
    struct Span {
        int far;
        float t;
    };
    // For far = 4 and t = 0.25, frame 1 lies a quarter of the way from frame 0 to frame 4.
    for (const Span span : {Span{2, 0.5f}, Span{4, 0.25f}}) {
        for (const Motion& m : motions) {
            Score net, blend, repeat;
            int count = 0;
            // Every photo from argv[3] on is scored, and one unreadable photo ends the whole run.
            for (int i = 3; i < argc; ++i) {
                Image photo;
                if (!readPpm(argv[i], photo)) {
                    std::fprintf(stderr, "not a binary PPM: %s\n", argv[i]);
                    return 1;
                }
                // The frame covers the middle 60 % of the photo's width.
                const float baseScale = photo.width * 0.6f / kW;
                const Image f0 = render(photo, m, 0, baseScale);
                const Image f1 = render(photo, m, 1, baseScale);
                const Image fn = render(photo, m, span.far, baseScale);
                const auto t0 = toHalfTexels(f0), tn = toHalfTexels(fn);
                std::vector<uint16_t> outTexels(t0.size());
                // For example, photo index 3 with far = 2 gives 50, so the frame views get ids 51
                // and 52 and the output gets 53.
                const uint64_t id = static_cast<uint64_t>(i) * 16 + span.far;
                const motion::FrameView v0{t0.data(), kW, kH, id + 1, id + 1};
                const motion::FrameView vn{tn.data(), kW, kH, id + 2, id + 2};
                if (!engine.interpolate(v0, vn, {outTexels.data(), kW, kH, id + 3}, span.t,
                                        10.0f)) {
                    std::fprintf(stderr, "interpolation failed: %ls\n",
                                 engine.statusText().c_str());
                    return 1;
                }
                const Image predicted = fromHalfTexels(outTexels);
                // Blending weights the two frames by t, giving 0.75 * f0 + 0.25 * fn at t = 0.25
                // and the plain mean at t = 0.5.
                Image mean = f0;
                for (std::size_t k = 0; k < mean.rgb.size(); ++k)
                    mean.rgb[k] = (1.0f - span.t) * f0.rgb[k] + span.t * fn.rgb[k];
                net.add(predicted, f1);
                blend.add(mean, f1);
                repeat.add(f0, f1);
                ++count;
                // Only the first photo of the 24-pixel pan at t = 0.5 is written, as a row of the
                // true frame, the prediction and the blend.
                if (!pictureWritten && m.dx == 24) {
                    writePpm(fs::path(argv[2]) / "predicted_vs_blending.ppm",
                             {&f1, &predicted, &mean});
                    pictureWritten = true;
                }
            }
            // count is at least 1 because argc >= 4 and every photo either scores or ends the run.
            std::printf(
                "| %s, t = %.2f | %d | %.2f dB / %.4f | %.2f dB / %.4f | %.2f dB / %.4f |\n",
                m.name, span.t, count, net.psnr / count, net.ssim / count, blend.psnr / count,
                blend.ssim / count, repeat.psnr / count, repeat.ssim / count);
            std::fflush(stdout);
        }
    }
    // The engine is shut down before its working directory is removed.
    engine.shutdown();
    fs::remove_all(work);
    return 0;
}
