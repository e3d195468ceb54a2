/*
 * Tests the quick guide and about modals by drawing each once into an offscreen context, so that
 * the hit rectangles they store while drawing are filled in, and then feeding them mouse presses
 * and moves at fixed coordinates. The expected rectangles follow from the card being centred in a
 * 1280 x 760 window, so a change to card size or padding shifts every number here. FakeUpdates
 * stands in for the update checker. It reports whatever states a test sets and records each
 * request by name, so tests can check both the button's label and which action a press starts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ui/expect_rect.h"
#include "ui/modals.h"
#include "ui_test_environment.h"

namespace {

using platform::RectF;
using ui::UpdateCheckState;
using ui::UpdateDownloadState;

using ui_test::expectRect;

// An update source whose states are plain public fields. startCheck drops its completion callback,
// so a check started here never finishes on its own.
class FakeUpdates : public ui::UpdateStatusSource {
public:
    UpdateCheckState check = UpdateCheckState::Idle;
    UpdateDownloadState download = UpdateDownloadState::Idle;
    double progress = 0;
    std::wstring version;
    // The value launchUpdater returns; in UpdateButtonPresses a true result is what makes the
    // about modal run its quit callback.
    bool launchWorks = false;
    // Names of the requested actions in call order: "check", "download" or "launch".
    std::vector<std::string> calls;

    UpdateCheckState checkState() const override { return check; }
    UpdateDownloadState downloadState() const override { return download; }
    double downloadProgress() const override { return progress; }
    std::wstring latestVersion() const override { return version; }
    void startCheck(std::function<void()>) override { calls.push_back("check"); }
    void startDownload() override { calls.push_back("download"); }
    bool launchUpdater() override {
        calls.push_back("launch");
        return launchWorks;
    }
};

// Draws a modal once into a 1280 x 760 context so its rectangles exist.
template <class Modal>
void drawAt(Modal& modal, float width = 1280, float height = 760) {
    ui_test::ensureApplication();
    platform::DrawContext context;
    context.resize(static_cast<int>(width), static_cast<int>(height), 1.0f);
    context.beginDraw();
    // draw records cardRect and the button rectangles; the endDraw result is discarded because
    // only those rectangles are checked.
    modal.draw(context, width, height);
    (void)context.endDraw();
}

TEST(QuickGuideModal, GeometryAndCloseRules) {
    QuickGuideModal guide;
    int closed = 0;
    guide.setOnClose([&] { ++closed; });
    guide.visible = true;
    drawAt(guide);
    // The 430 x 346 card is centred: (1280 - 430) / 2 = 425 and (760 - 346) / 2 = 207.
    expectRect(guide.cardRect, 425, 207, 855, 553);
    // Got It is 140 wide, centred on x = 640, and ends 12 above the card's bottom (553 - 541).
    expectRect(guide.gotItRect, 570, 509, 710, 541);
    // mouseMove returns true only when the hover state changes, which tells the caller to repaint.
    EXPECT_TRUE(guide.mouseMove(600, 520));
    EXPECT_TRUE(guide.buttonHover);
    EXPECT_FALSE(guide.mouseMove(601, 520));  // no change, no repaint
    guide.mouseDown(640, 300);                // the tip panel: stays open
    EXPECT_TRUE(guide.visible);
    // A press outside the card closes the modal, clears the hover flag and fires onClose once.
    guide.mouseDown(100, 100);  // the veil: closes
    EXPECT_FALSE(guide.visible);
    EXPECT_FALSE(guide.buttonHover);
    EXPECT_EQ(closed, 1);
    guide.visible = true;
    // (570, 541) is the button's bottom-left corner, so the hit test includes its edges.
    guide.mouseDown(570, 541);  // Got It, edges included
    EXPECT_FALSE(guide.visible);
    EXPECT_EQ(closed, 2);
    // A small window shrinks the card.
    guide.visible = true;
    drawAt(guide, 400, 300);
    // In a 400 x 300 window the card gives up its usual size and keeps a 12-pixel margin on every
    // side.
    expectRect(guide.cardRect, 12, 12, 388, 288);
}

TEST(ModalKeys, EnterEscapeAndSpaceClose) {
    // Each of these key codes closes a modal; the three in the next loop do not.
    for (uint32_t key : {0x0Du, 0x1Bu, 0x20u})
        EXPECT_TRUE(isModalCloseKey(key)) << key;
    for (uint32_t key : {0x41u, 0x70u, 0x27u})
        EXPECT_FALSE(isModalCloseKey(key)) << key;
}

TEST(AboutModal, GeometryLinksAndCloseRules) {
    std::vector<std::string> opened;
    bool quit = false;
    FakeUpdates updates;
    AboutModal about([&](std::string_view url) { opened.emplace_back(url); }, &updates,
                     [&] { quit = true; });
    int closed = 0;
    about.setOnClose([&] { ++closed; });
    // While hidden the modal ignores presses and returns false, so the caller can pass the press
    // on.
    EXPECT_FALSE(about.handleMouseDown(640, 380));  // hidden
    about.visible = true;
    drawAt(about);
    // The 440 x 510 card is centred: (1280 - 440) / 2 = 420 and (760 - 510) / 2 = 125.
    expectRect(about.cardRect, 420, 125, 860, 635);
    // A 28-pixel square close box sits 12 in from the card's top-right corner (860 - 848, 137 -
    // 125).
    expectRect(about.closeRect, 820, 137, 848, 165);
    expectRect(about.updateRect, 500, 461, 780, 491);
    // Link presses pass their URL to the open callback in press order and leave the modal open.
    EXPECT_TRUE(about.handleMouseDown(600, 380));  // Website
    EXPECT_TRUE(about.handleMouseDown(700, 380));  // Support
    EXPECT_TRUE(about.handleMouseDown(640, 430));  // donation
    EXPECT_EQ(opened, (std::vector<std::string>{std::string(kMakerWebsiteUrl),
                                                std::string(kMakerSupportUrl),
                                                std::string(kMakerDonationUrl)}));
    // A press anywhere on the card returns true even when it hits nothing, so nothing beneath it
    // reacts.
    EXPECT_TRUE(about.handleMouseDown(640, 200));  // the card: nothing
    EXPECT_TRUE(about.visible);
    EXPECT_TRUE(about.mouseMove(834, 150));
    EXPECT_TRUE(about.closeHover);
    EXPECT_TRUE(about.handleMouseDown(834, 150));  // close
    EXPECT_FALSE(about.visible);
    EXPECT_FALSE(about.closeHover);
    EXPECT_EQ(closed, 1);
    about.visible = true;
    about.handleMouseDown(10, 10);  // outside
    EXPECT_FALSE(about.visible);
    EXPECT_EQ(closed, 2);
    // None of these presses reaches the quit callback.
    EXPECT_FALSE(quit);
}

TEST(AboutModal, UpdateButtonFollowsTheChecker) {
    FakeUpdates u;
    struct Case {
        UpdateCheckState check;
        UpdateDownloadState download;
        const wchar_t* label;
        bool primary;
    };
    // Label and primary flag for each pair of check and download state; a failed download offers
    // the download again.
    const Case cases[] = {
        {UpdateCheckState::Idle, UpdateDownloadState::Idle, L"Check for Updates", false},
        {UpdateCheckState::Checking, UpdateDownloadState::Idle, L"Checking for updates...", false},
        {UpdateCheckState::UpToDate, UpdateDownloadState::Idle,
         L"You are on the latest version [Check Again]", false},
        {UpdateCheckState::Failed, UpdateDownloadState::Idle, L"Check failed [Check Again]", false},
        {UpdateCheckState::UpdateAvailable, UpdateDownloadState::Idle,
         L"v1.1.0 update available [Download]", true},
        {UpdateCheckState::UpdateAvailable, UpdateDownloadState::Failed,
         L"v1.1.0 update available [Download]", true},
        {UpdateCheckState::UpdateAvailable, UpdateDownloadState::Downloading,
         L"Downloading update... (42%)", false},
        {UpdateCheckState::UpdateAvailable, UpdateDownloadState::Completed,
         L"Download complete! [Update & Restart Now]", true},
    };
    u.version = L"1.1.0";
    // 0.427 shows as 42%, so the percentage is truncated, not rounded.
    u.progress = 0.427;
    for (const Case& c : cases) {
        u.check = c.check;
        u.download = c.download;
        const AboutModal::UpdateButton b = AboutModal::updateButton(&u);
        EXPECT_EQ(b.label, c.label);
        EXPECT_EQ(b.primary, c.primary) << std::string(b.label.begin(), b.label.end());
    }
    u.check = UpdateCheckState::UpdateAvailable;
    u.download = UpdateDownloadState::Idle;
    u.version.clear();
    // An empty version leaves only the "v" prefix.
    EXPECT_EQ(AboutModal::updateButton(&u).label, L"v update available [Download]");
    // With no update source at all, the button reads as in the idle state.
    EXPECT_EQ(AboutModal::updateButton(nullptr).label, L"Check for Updates");
}

TEST(AboutModal, UpdateButtonPresses) {
    struct Case {
        UpdateCheckState check;
        UpdateDownloadState download;
        bool launchWorks;
        const char* call;  // nullptr: nothing started
        bool quits;
    };
    // What one press on the update button starts in each state; while checking or downloading, the
    // press starts nothing.
    const Case cases[] = {
        {UpdateCheckState::Idle, UpdateDownloadState::Idle, false, "check", false},
        {UpdateCheckState::Failed, UpdateDownloadState::Idle, false, "check", false},
        {UpdateCheckState::Checking, UpdateDownloadState::Idle, false, nullptr, false},
        {UpdateCheckState::UpdateAvailable, UpdateDownloadState::Idle, false, "download", false},
        {UpdateCheckState::UpdateAvailable, UpdateDownloadState::Downloading, false, nullptr,
         false},
        {UpdateCheckState::UpdateAvailable, UpdateDownloadState::Completed, false, "launch", false},
        {UpdateCheckState::UpdateAvailable, UpdateDownloadState::Completed, true, "launch", true},
    };
    for (const Case& c : cases) {
        FakeUpdates u;
        u.check = c.check;
        u.download = c.download;
        u.launchWorks = c.launchWorks;
        bool quit = false;
        // Each case gets a fresh modal and fake, so calls holds only this press.
        AboutModal about([](std::string_view) {}, &u, [&] { quit = true; });
        about.visible = true;
        drawAt(about);
        // (640, 476) lies inside updateRect, which spans 500..780 by 461..491.
        EXPECT_TRUE(about.handleMouseDown(640, 476));
        ASSERT_EQ(u.calls.size(), c.call ? 1u : 0u) << static_cast<int>(c.check);
        if (c.call) {
            EXPECT_EQ(u.calls[0], c.call);
        }
        // A completed download always tries launchUpdater, but the quit callback runs only when
        // that call returns true.
        EXPECT_EQ(quit, c.quits);
        EXPECT_TRUE(about.visible);  // the card swallows a press while busy
    }
}

}  // namespace
