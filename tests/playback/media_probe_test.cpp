/*
 * Checks probeMedia against small clips that makeClip encodes from lavfi sources. A 48x32 H.264
 * test pattern at several frame rates must report its size and its rate, and a rate of 1000 must
 * come back as 0. A missing file, an audio-only clip and a file of junk bytes must each return
 * false and set all three outputs to zero.
 */
#include "playback/media_probe.h"

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <fstream>

#include "test_clips.h"

namespace {

// Encodes 0.1 s of the testsrc2 pattern at 48x32. The rate string goes straight into the filter,
// so a fraction such as 30000/1001 works. The tests treat an empty returned path as a clip that
// could not be made.
std::string videoAt(const std::string& name, const std::string& rate) {
    return makeClip(
        name, {"-f", "lavfi", "-i", "testsrc2=size=48x32:rate=" + rate + ":duration=0.1", "-c:v",
               "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
}

class MediaProbe : public ::testing::Test {
protected:
    // Forces the C locale for numbers, so a host locale with a comma as decimal separator cannot
    // change how rates are written or parsed.
    void SetUp() override { std::setlocale(LC_NUMERIC, "C"); }
};

TEST_F(MediaProbe, ReadsSizeAndRateAndRejectsRatesOutOfRange) {
    struct Case {
        std::string file;
        // The expected rate; 0.0 marks a clip whose rate must be rejected.
        double fps;
    } cases[] = {
        {videoAt("probe_240.mp4", "240"), 240.0},
        {videoAt("probe_1000.mp4", "1000"), 0.0},
        {videoAt("probe_1.mp4", "1"), 1.0},
        {videoAt("probe_ntsc.mp4", "30000/1001"), 30000.0 / 1001.0},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.file.empty());
        // The outputs start at -1, so the checks show that probeMedia wrote them.
        int w = -1, h = -1;
        double fps = -1;
        EXPECT_TRUE(probeMedia(std::filesystem::path(c.file).wstring(), w, h, fps)) << c.file;
        EXPECT_EQ(w, 48);
        EXPECT_EQ(h, 32);
        EXPECT_NEAR(fps, c.fps, 1e-3) << c.file;
    }
}

TEST_F(MediaProbe, MissingFileAudioOnlyAndGarbageGiveNothing) {
    const std::string audio = makeClip(
        "probe_audio.m4a", {"-f", "lavfi", "-i", "sine=frequency=440:duration=0.3", "-c:a", "aac"});
    ASSERT_FALSE(audio.empty());
    const auto garbage = std::filesystem::path(PLAYER_TEST_CLIPS) / "probe_garbage.mp4";
    // The file exists but holds only 4096 'z' bytes and no media.
    std::ofstream(garbage) << std::string(4096, 'z');
    for (const std::filesystem::path& path :
         {std::filesystem::path(PLAYER_TEST_CLIPS) / "no_such_file.mp4",
          std::filesystem::path(audio), garbage}) {
        int w = -1, h = -1;
        double fps = -1;
        EXPECT_FALSE(probeMedia(path.wstring(), w, h, fps)) << path;
        // A failed probe still clears every output to zero rather than leaving the -1 values.
        EXPECT_EQ(w, 0);
        EXPECT_EQ(h, 0);
        EXPECT_EQ(fps, 0.0);
    }
}

}  // namespace
