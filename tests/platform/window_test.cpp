#include "platform/window.h"

#include <gtest/gtest.h>

namespace {
using namespace platform;

TEST(VirtualKeys, PhysicalKeysGiveTheirUnshiftedCodes) {
    struct Case {
        uint32_t scanCode;
        uint32_t vk;
        const char* key;
    };
    const Case cases[] = {
        {2, '1', "1 (also ! with Shift)"},
        {11, '0', "0"},
        {16, 'Q', "Q"},
        {30, 'A', "A"},
        {50, 'M', "M"},
        {57, 0x20, "Space"},
        {1, 0x1B, "Escape"},
        {28, 0x0D, "Enter"},
        {96, 0x0D, "keypad Enter"},
        {59, 0x70, "F1"},
        {87, 0x7A, "F11"},
        {104, 0x21, "PageUp"},
        {109, 0x22, "PageDown"},
        {105, 0x25, "Left"},
        {106, 0x27, "Right"},
        {39, 0xBA, "; (also :)"},
        {40, 0xDE, "' (also \")"},
        {53, 0xBF, "/ (also ?)"},
        {43, 0xDC, "\\ (also |)"},
        {51, 0xBC, ", (also <)"},
        {52, 0xBE, ". (also >)"},
        {42, 0x10, "left Shift"},
        {97, 0x11, "right Ctrl"},
        {56, 0x12, "left Alt"},
        {0, 0, "no key"},
        {240, 0, "unknown"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(virtualKeyFromScanCode(c.scanCode), c.vk) << c.key;
}

TEST(MessageWords, PositionsSurviveSignedPacking) {
    const intptr_t packed = makeLParam(-5, 700);
    EXPECT_EQ(loShort(packed), -5);
    EXPECT_EQ(hiShort(packed), 700);
    EXPECT_EQ(loWord(makeLParam(1920, 1080)), 1920);
    EXPECT_EQ(hiWord(makeLParam(1920, 1080)), 1080);
}

TEST(SwapPacer, SleepsToTheNextDeadlineWhenTheSwapReturnsAtOnce) {
    SwapPacer pacer;
    const double period = 1.0 / 60.0;
    // First early swap: counts from now.
    EXPECT_DOUBLE_EQ(pacer.sleepAfterSwap(10.0, 10.001, 60.0), 0.0);
    // Rendering took 4 ms: sleep the rest of the period.
    EXPECT_NEAR(pacer.sleepAfterSwap(10.004, 10.005, 60.0), 10.001 + period - 10.005, 1e-9);
    // A frame late by more than a period starts over instead of catching up.
    EXPECT_DOUBLE_EQ(pacer.sleepAfterSwap(11.0, 11.0005, 60.0), 0.0);
}

TEST(SwapPacer, ASwapThatWaitedForTheDisplayIsNotPacedAgain) {
    SwapPacer pacer;
    EXPECT_DOUBLE_EQ(pacer.sleepAfterSwap(5.0, 5.012, 60.0), 0.0);
    // The next early swap is paced from the display's last deadline.
    EXPECT_NEAR(pacer.sleepAfterSwap(5.013, 5.0135, 60.0), 5.012 + 1.0 / 60.0 - 5.0135, 1e-9);
    // An unknown rate paces at 60 Hz.
    SwapPacer unknown;
    (void)unknown.sleepAfterSwap(1.0, 1.0, 0.0);
    EXPECT_NEAR(unknown.sleepAfterSwap(1.0, 1.0, 0.0), 1.0 / 60.0, 1e-9);
}

}  // namespace
