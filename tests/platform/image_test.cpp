/*
 * Exercises writeJpegBgra on files in a fresh temporary folder per test: a flat colour decoded
 * back with libjpeg-turbo, refusals that leave an existing or absent file as it was, and a write
 * cut short by a file size limit. Each test removes its folder at the end.
 */
#include "platform/image.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace fs = std::filesystem;
using platform::image::JpegResult;
using platform::image::writeJpegBgra;

namespace {

fs::path tempDir() {
    char tmpl[] = "/tmp/kirun_image_test_XXXXXX";
    // mkdtemp replaces the XXXXXX in place and creates the folder, so each call gets its own empty
    // directory.
    return fs::path(mkdtemp(tmpl));
}

std::vector<uint8_t> readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

// Pixels are stored as blue, green, red, unused; decoding to RGB reverses the order, so red 200
// comes first. The tolerance of 3 allows for JPEG loss on a flat colour.
TEST(JpegWriter, FlatColourRoundTripsWithSizeAndThreeChannels) {
    const int w = 64, h = 48;
    std::vector<uint8_t> bgra(w * h * 4);
    for (int i = 0; i < w * h; ++i) {
        bgra[i * 4 + 0] = 40;   // blue
        bgra[i * 4 + 1] = 120;  // green
        bgra[i * 4 + 2] = 200;  // red
        bgra[i * 4 + 3] = 0;    // ignored
    }
    const fs::path dir = tempDir();
    const fs::path file = dir / "flat.jpg";
    ASSERT_EQ(writeJpegBgra(file, bgra, w, h, 0.92f, true), JpegResult::Ok);

    std::vector<uint8_t> jpeg = readFile(file);
    tjhandle d = tjInitDecompress();
    int jw = 0, jh = 0, sub = 0, cs = 0;
    ASSERT_EQ(tjDecompressHeader3(d, jpeg.data(), jpeg.size(), &jw, &jh, &sub, &cs), 0);
    EXPECT_EQ(jw, w);
    EXPECT_EQ(jh, h);
    // TJCS_YCbCr shows a colour image was written rather than a grey one.
    EXPECT_EQ(cs, TJCS_YCbCr);  // colour, three components
    std::vector<uint8_t> rgb(w * h * 3);
    ASSERT_EQ(tjDecompress2(d, jpeg.data(), jpeg.size(), rgb.data(), w, 0, h, TJPF_RGB, 0), 0);
    tjDestroy(d);
    for (int i : {0, w * h / 2, w * h - 1}) {
        EXPECT_NEAR(rgb[i * 3 + 0], 200, 3);
        EXPECT_NEAR(rgb[i * 3 + 1], 120, 3);
        EXPECT_NEAR(rgb[i * 3 + 2], 40, 3);
    }
    fs::remove_all(dir);
}

TEST(JpegWriter, ExclusiveNeverOverwritesAndBadArgumentsTouchNothing) {
    const fs::path dir = tempDir();
    const fs::path file = dir / "taken.jpg";
    { std::ofstream(file) << "keep"; }
    std::vector<uint8_t> px(4 * 4 * 4, 255);
    EXPECT_EQ(writeJpegBgra(file, px, 4, 4, 0.92f, true), JpegResult::WriteFailed);
    // "keep" is 4 bytes, so this size check shows the refused exclusive write left the file
    // untouched.
    EXPECT_EQ(readFile(file).size(), 4u);

    const fs::path none = dir / "none.jpg";
    // A width of zero, and an 8 by 8 picture from a 4 by 4 buffer (64 bytes where 256 are needed),
    // are both refused before any file is made.
    EXPECT_EQ(writeJpegBgra(none, px, 0, 4, 0.92f, true), JpegResult::BadArguments);
    EXPECT_EQ(writeJpegBgra(none, px, 8, 8, 0.92f, true),
              JpegResult::BadArguments);  // short buffer
    EXPECT_FALSE(fs::exists(none));
    fs::remove_all(dir);
}

TEST(JpegWriter, AFailedWriteLeavesNoFile) {
    const fs::path dir = tempDir();
    // Noise compresses badly, so the picture is far larger than the file size limit.
    std::vector<uint8_t> px(256 * 256 * 4);
    uint32_t seed = 1;
    for (auto& b : px) {
        // A linear congruential generator with a fixed seed gives the same noise on each run; the
        // top byte of each state is used.
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(seed >> 24);
    }
    // A file size limit makes write() stop part-way, as a full disk would.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Past RLIMIT_FSIZE the kernel sends SIGXFSZ, which would end the process; with the signal
    // ignored, write() fails or writes short instead. The handler and the limit are restored
    // before any EXPECT, so the final write runs unlimited.
    const auto previousHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const JpegResult exclusive = writeJpegBgra(dir / "a.jpg", px, 256, 256, 0.92f, true);
    const JpegResult replacing = writeJpegBgra(dir / "b.jpg", px, 256, 256, 0.92f, false);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(exclusive, JpegResult::WriteFailed);
    EXPECT_EQ(replacing, JpegResult::WriteFailed);
    // Both the exclusive and the replacing path must remove whatever they had begun.
    EXPECT_TRUE(fs::is_empty(dir));  // neither the picture nor a temporary file

    EXPECT_EQ(writeJpegBgra(dir / "a.jpg", px, 256, 256, 0.92f, true), JpegResult::Ok);
    // With the limit lifted, the same write succeeds and exceeds 4096 bytes, and the folder holds
    // only that one file.
    EXPECT_GT(readFile(dir / "a.jpg").size(), 4096u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    fs::remove_all(dir);
}
