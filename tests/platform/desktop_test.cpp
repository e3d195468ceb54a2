// The desktop's caret blink, read from the toolkit's style hints.

#include "platform/desktop.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QStyleHints>
#include <cstdlib>

namespace {

TEST(Desktop, CaretBlinkFollowsTheCursorFlashTime) {
    // QGuiApplication needs a display, so the test skips without one.
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    int argc = 1;
    char name[] = "desktop_test";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    struct Case {
        int flashMs;
        uint32_t blinkMs;
    };
    for (const Case c :
         {Case{1200, 600}, Case{1060, 530}, Case{300, 150}, Case{0, platform::kCaretNeverBlinks}}) {
        // The blink time is half the flash time: 1200 gives 600 and 1060 gives 530. A flash time
        // of 0 maps to kCaretNeverBlinks rather than 0.
        QGuiApplication::styleHints()->setCursorFlashTime(c.flashMs);
        EXPECT_EQ(platform::caretBlinkTimeMs(), c.blinkMs) << c.flashMs;
    }
}

}  // namespace
