// Frame capture to JPEG on a real GL context: a flat-colour frame saved with the
// right size and colour, the linear back buffer only encoded to sRGB and cut by its
// box, the view state restored, and failures that leave no file behind.

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/playback_options.h"
#include "core/settings.h"
#include "gl_test_env.h"
#include "platform/gl.h"
#include "playback/presenter.h"
#include "tests/support/jpeg_reader.h"

namespace fs = std::filesystem;

namespace {

using test_support::decodeJpeg;
using Decoded = test_support::DecodedJpeg;

// An RGBA16F texture; `rows` holds row 0 first as given.
GLuint makeTexture(int w, int h, const std::vector<float>& rgba) {
    // Binds the texture only for the upload and unbinds it afterwards. The caller owns the name;
    // the fixture deletes the textures it records in TearDown.
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, w, h, 0, GL_RGBA, GL_FLOAT, rgba.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return t;
}

// Builds w*h pixels, each (r, g, b, 1), in the row order makeTexture uploads.
std::vector<float> flat(int w, int h, float r, float g, float b) {
    std::vector<float> v;
    for (int i = 0; i < w * h; ++i)
        v.insert(v.end(), {r, g, b, 1.0f});
    return v;
}

// Compares only the first three channels; the tolerance absorbs JPEG's lossy rounding.
void expectNear(const std::array<int, 3>& got, const std::array<int, 3>& want, int tolerance) {
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(got[c], want[c], tolerance) << "channel " << c;
}

class PresenterCapture : public ::testing::Test {
protected:
    // Skips, rather than fails, when no display gives a context. Both presets are set Off so that
    // a frame passes through unprocessed. Settings is a shared instance, so these values stay in
    // place for later tests.
    void SetUp() override {
        if (!testGlContext())
            GTEST_SKIP() << "no GL context";
        ASSERT_TRUE(m_presenter.init());
        // The process id keeps concurrent runs apart, and remove_all clears anything left over
        // from an earlier run.
        m_folder = fs::temp_directory_path() / ("capture_test_" + std::to_string(::getpid()));
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        Settings& s = Settings::instance();
        s.clarityPreset = ClarityPreset::Off;
        s.colorPreset = ColorPreset::Off;
    }
    void TearDown() override {
        for (GLuint t : m_textures)
            glDeleteTextures(1, &t);
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        std::error_code ec;
        fs::remove_all(m_folder, ec);
    }
    // Records each texture so that TearDown deletes it even when an assertion ends the test early.
    GLuint texture(int w, int h, const std::vector<float>& rgba) {
        m_textures.push_back(makeTexture(w, h, rgba));
        return m_textures.back();
    }
    std::wstring path(const char* name) const { return (m_folder / name).wstring(); }

    Presenter m_presenter;
    fs::path m_folder;
    std::vector<GLuint> m_textures;
};

TEST_F(PresenterCapture, FlatFrameKeepsSizeAndColour) {
    // A frame texture holds sRGB-encoded values; with the presets off they pass unchanged.
    const GLuint frame = texture(64, 48, flat(64, 48, 0.25f, 0.5f, 0.75f));
    // The second argument false takes the texture as a frame, captured at its own 64x48 size with
    // no box.
    ASSERT_TRUE(m_presenter.captureToJpeg(frame, false, 64, 48, 64, 48, path("flat.jpg"), nullptr));
    Decoded jpeg;
    ASSERT_TRUE(decodeJpeg(m_folder / "flat.jpg", jpeg));
    EXPECT_EQ(jpeg.width, 64);
    EXPECT_EQ(jpeg.height, 48);
    // 0.25, 0.5 and 0.75 times 255 give 63.75, 127.5 and 191.25, which round to about 64, 128 and
    // 191. The corner pixel is checked as well as the centre.
    expectNear(jpeg.at(32, 24), {64, 128, 191}, 3);
    expectNear(jpeg.at(1, 1), {64, 128, 191}, 3);
}

TEST_F(PresenterCapture, OtherAspectGetsBlackBars) {
    const GLuint frame = texture(64, 32, flat(64, 32, 1.0f, 1.0f, 1.0f));
    // A 64x32 frame in a 64x64 output fills only the middle 32 rows, leaving 16 black rows above
    // and below. Row 4 lies in the top bar and row 32 in the picture.
    ASSERT_TRUE(m_presenter.captureToJpeg(frame, false, 64, 32, 64, 64, path("bars.jpg"), nullptr));
    Decoded jpeg;
    ASSERT_TRUE(decodeJpeg(m_folder / "bars.jpg", jpeg));
    ASSERT_EQ(jpeg.height, 64);
    expectNear(jpeg.at(32, 4), {0, 0, 0}, 6);
    expectNear(jpeg.at(32, 32), {255, 255, 255}, 6);
}

TEST_F(PresenterCapture, ViewStateIsIgnoredAndRestored) {
    // Left half red, right half green: a zoom or a split view would change the picture.
    std::vector<float> rgba;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            rgba.insert(rgba.end(), {x < 32 ? 1.0f : 0.0f, x < 32 ? 0.0f : 1.0f, 0.0f, 1.0f});
    const GLuint frame = texture(64, 32, rgba);
    // Compare mode, zoom and pan are all set before the capture. The capture must draw without
    // them and leave them unchanged.
    m_presenter.setCompareMode(true);
    m_presenter.setZoom(2.0f);
    m_presenter.addPan(0.2f, 0.1f);
    ASSERT_TRUE(m_presenter.captureToJpeg(frame, false, 64, 32, 64, 32, path("view.jpg"), nullptr));
    EXPECT_TRUE(m_presenter.compareMode());
    EXPECT_FLOAT_EQ(m_presenter.zoom(), 2.0f);
    EXPECT_FLOAT_EQ(m_presenter.panX(), 0.2f);
    EXPECT_FLOAT_EQ(m_presenter.panY(), 0.1f);
    Decoded jpeg;
    ASSERT_TRUE(decodeJpeg(m_folder / "view.jpg", jpeg));
    // The tolerance is wider because JPEG chroma subsampling smears saturated red and green near
    // their boundary.
    expectNear(jpeg.at(4, 16), {255, 0, 0}, 24);
    expectNear(jpeg.at(60, 16), {0, 255, 0}, 24);
}

TEST_F(PresenterCapture, ScreenBackBufferIsTakenAsItIsAndCutByItsBox) {
    // A framebuffer's rows run bottom first: the picture's top is the last rows.
    const int w = 80, h = 60;
    std::vector<float> rgba;
    for (int row = 0; row < h; ++row) {
        // Stored rows 30 to 59 hold the picture's top half (grey) and rows 0 to 29 hold its bottom
        // half (blue).
        const bool pictureTop = row >= h / 2;
        for (int x = 0; x < w; ++x) {
            if (pictureTop)
                rgba.insert(rgba.end(), {0.5f, 0.5f, 0.5f, 1.0f});
            else
                rgba.insert(rgba.end(), {0.0f, 0.0f, 1.0f, 1.0f});
        }
    }
    const GLuint backBuffer = texture(w, h, rgba);
    // The box is 40x20 with its y counted from the picture's top, so rows 5 to 25 fall inside the
    // grey half.
    const Presenter::CaptureBox box{10, 5, 50, 25};  // inside the picture's top half
    ASSERT_TRUE(
        m_presenter.captureToJpeg(backBuffer, true, 40, 20, 40, 20, path("screen.jpg"), &box));
    Decoded jpeg;
    ASSERT_TRUE(decodeJpeg(m_folder / "screen.jpg", jpeg));
    EXPECT_EQ(jpeg.width, 40);
    EXPECT_EQ(jpeg.height, 20);
    expectNear(jpeg.at(20, 10), {128, 128, 128}, 3);

    // Rows 40 to 60 from the top are the picture's blue bottom half, stored first in the texture.
    const Presenter::CaptureBox lower{0, 40, 80, 60};
    ASSERT_TRUE(
        m_presenter.captureToJpeg(backBuffer, true, 80, 20, 80, 20, path("lower.jpg"), &lower));
    ASSERT_TRUE(decodeJpeg(m_folder / "lower.jpg", jpeg));
    expectNear(jpeg.at(40, 10), {0, 0, 255}, 6);
}

TEST_F(PresenterCapture, FailuresLeaveNoFile) {
    const GLuint frame = texture(16, 16, flat(16, 16, 0.5f, 0.5f, 0.5f));
    // The five calls use, in turn: zero output width, zero output height, a box of zero width (x
    // from 4 to 4), a box one column wider than the 16-wide source, and texture 0. Each must
    // return false before any file is written.
    EXPECT_FALSE(m_presenter.captureToJpeg(frame, false, 16, 16, 0, 16, path("a.jpg"), nullptr));
    EXPECT_FALSE(m_presenter.captureToJpeg(frame, false, 16, 16, 16, 0, path("a.jpg"), nullptr));
    const Presenter::CaptureBox empty{4, 4, 4, 10};
    EXPECT_FALSE(m_presenter.captureToJpeg(frame, true, 16, 16, 16, 16, path("a.jpg"), &empty));
    const Presenter::CaptureBox outside{0, 0, 17, 16};
    EXPECT_FALSE(m_presenter.captureToJpeg(frame, true, 16, 16, 16, 16, path("a.jpg"), &outside));
    EXPECT_FALSE(m_presenter.captureToJpeg(0, false, 16, 16, 16, 16, path("a.jpg"), nullptr));
    EXPECT_FALSE(fs::exists(m_folder / "a.jpg"));
}

// An existing file is never overwritten.
TEST_F(PresenterCapture, ExistingFileIsKept) {
    const GLuint frame = texture(16, 16, flat(16, 16, 0.5f, 0.5f, 0.5f));
    // Writes the file beforehand with the single word keep, which a later read can compare.
    std::ofstream(m_folder / "taken.jpg") << "keep";
    EXPECT_FALSE(
        m_presenter.captureToJpeg(frame, false, 16, 16, 16, 16, path("taken.jpg"), nullptr));
    std::ifstream in(m_folder / "taken.jpg");
    // Reading with >> takes one whitespace-separated word, which is enough to see whether the file
    // still holds keep.
    std::string content;
    in >> content;
    EXPECT_EQ(content, "keep");
}

}  // namespace
