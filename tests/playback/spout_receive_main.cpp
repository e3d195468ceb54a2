// A second process on the receiving side of the frame-sharing protocol:
//   spout_receive [--prefix P] [--name N] [--frames K] [--timeout-ms T] [--ppm FILE]
// Waits for K frames of sender N (the active sender when not given), each within T ms,
// and checks that every frame the block names can be read whole. With --ppm, writes the
// last frame as an 8-bit picture. Prints one line per frame; exit status 0 when all came.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/shm.h"
#include "playback/spout_receiver.h"

namespace {

float halfToFloat(uint16_t h) {
    const int exponent = (h >> 10) & 31;
    const int mantissa = h & 1023;
    float v = exponent == 0    ? std::ldexp(float(mantissa), -24)
              : exponent == 31 ? INFINITY
                               : std::ldexp(float(mantissa | 1024), exponent - 25);
    return (h & 0x8000) ? -v : v;
}

uint8_t toSrgb8(float linear) {
    linear = std::fmin(std::fmax(linear, 0.0f), 1.0f);
    const float s =
        linear <= 0.0031308f ? linear * 12.92f : 1.055f * std::pow(linear, 1 / 2.4f) - 0.055f;
    return static_cast<uint8_t>(std::lround(s * 255));
}

bool writePpm(const SpoutFrame& frame, const char* path) {
    std::FILE* out = std::fopen(path, "wb");
    if (!out)
        return false;
    std::fprintf(out, "P6\n%u %u\n255\n", frame.info.width, frame.info.height);
    const size_t pixels = size_t(frame.info.width) * frame.info.height;
    const bool half = frame.info.format == uint32_t(spout::PixelFormat::Rgba16Float);
    for (size_t i = 0; i < pixels; ++i) {
        uint8_t rgb[3];
        if (half) {
            uint16_t p[4];
            std::memcpy(p, frame.pixels.data() + i * 8, 8);
            for (int c = 0; c < 3; ++c)
                rgb[c] = toSrgb8(halfToFloat(p[c]));
        } else {
            const uint8_t* p = frame.pixels.data() + i * 4;
            rgb[0] = p[2], rgb[1] = p[1], rgb[2] = p[0];
        }
        std::fwrite(rgb, 1, 3, out);
    }
    return std::fclose(out) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string name;
    const char* ppm = nullptr;
    int frames = 3;
    int timeoutMs = 5000;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--prefix")
            platform::shm::setObjectNamePrefix(argv[i + 1]);
        else if (key == "--name")
            name = argv[i + 1];
        else if (key == "--frames")
            frames = std::stoi(argv[i + 1]);
        else if (key == "--timeout-ms")
            timeoutMs = std::stoi(argv[i + 1]);
        else if (key == "--ppm")
            ppm = argv[i + 1];
    }
    const SpoutReceiver receiver;
    if (name.empty()) {
        const auto active = receiver.activeSender();
        if (!active || active->empty()) {
            std::fprintf(stderr, "no active sender\n");
            return 2;
        }
        name = *active;
    }
    std::optional<SpoutFrame> last;
    for (int got = 0; got < frames; ++got) {
        if (!receiver.waitForFrame(name, std::chrono::milliseconds(timeoutMs))) {
            std::fprintf(stderr, "no frame %d from \"%s\"\n", got, name.c_str());
            return 1;
        }
        last = receiver.readFrame(name);
        if (!last) {
            std::fprintf(stderr, "frame %d of \"%s\" unreadable\n", got, name.c_str());
            return 1;
        }
        std::printf("frame %d: %ux%u format %u handle %08x first byte %u\n", got, last->info.width,
                    last->info.height, last->info.format, last->info.shareHandle,
                    last->pixels.empty() ? 0u : unsigned(last->pixels[0]));
    }
    if (ppm && last && !writePpm(*last, ppm))
        return 1;
    return 0;
}
