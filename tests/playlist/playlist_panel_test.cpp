// The playlist card with a store whose dialogs, probe and folders are faked:
// placement, scroll limits, drag targets, hit tests and the views' transitions.

#include <gtest/gtest.h>

#include "platform/file_dialog.h"
#include "platform/window.h"
#include "playlist/playlist_panel_view.h"
#include "playlist/playlist_store.h"
#include "playlist/vault_file.h"
#include "tests/playlist/playlist_test_support.h"
#include "tests/support/hooks/playlist_store_access.h"

namespace fs = std::filesystem;
using namespace playlist_test;
using platform::RectF;

namespace {

const RectF kBar{100, 600, 880, 686};  // a 980-wide window's control bar

// Fonts need the application object; it outlives every test's panel.
class GuiEnvironment : public testing::Environment {
public:
    void SetUp() override { m_app = std::make_unique<platform::GuiApplication>(m_argc, m_argv); }
    void TearDown() override { m_app.reset(); }

private:
    int m_argc = 1;
    // The argument storage lives in the environment, so argv stays valid as long as the
    // application object does.
    char m_name[20] = "playlist_panel_test";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<platform::GuiApplication> m_app;
};
// Registered during static initialisation, so gtest sets the environment up before the first test
// and tears it down after the last. gtest owns the pointer.
[[maybe_unused]] testing::Environment* const kGui =
    testing::AddGlobalTestEnvironment(new GuiEnvironment);

class Panel : public VaultTest {
protected:
    void SetUp() override {
        VaultTest::SetUp();
        // The probe always reports failure and the save dialog returns an empty path, so no test
        // reads media or waits on a picker. The open dialog returns whatever openAnswer holds.
        store.setProbeFunction([](const std::wstring&, int&, int&, double&) { return false; });
        store.setDialogs({[this](const platform::OpenDialogRequest&) { return openAnswer; },
                          [](const platform::SaveDialogRequest&) { return std::wstring(); }});
        // The panel's callbacks record into the fixture: the messages shown, the titles played and
        // a close count. The clipboard reads clipboardText and drops writes.
        panel.onShowMessage = messages.callback();
        panel.onPlayItem = [this](const PlaylistItem& item, int32_t) {
            played.push_back(item.title);
        };
        panel.onClose = [this] { ++closed; };
        panel.clipboard = {[this] { return clipboardText; }, [](std::u16string_view) {}};
        panel.visible = true;
        relayout();
    }
    // Waits for the store's probe jobs before the store is destroyed.
    void TearDown() override { PlaylistStoreTestAccess::waitForProbeJobs(store); }
    void relayout() { panel.layout(kBar, 980, 60); }
    void fill(int n) {
        const fs::path folder = scratchFolder("panel");
        std::vector<std::wstring> paths;
        for (int i = 0; i < n; ++i) {
            // Empty files named by index. The tests expect each item's title to be that index, so
            // playing row 2 records "2".
            touch(folder / (std::to_string(i) + ".mp4"));
            paths.push_back(wide(folder / (std::to_string(i) + ".mp4")));
        }
        store.addPaths(paths);
        relayout();
    }
    static float centreX(const RectF& r) { return (r.left + r.right) / 2; }
    static float centreY(const RectF& r) { return (r.top + r.bottom) / 2; }
    // Asserts that the panel took the press, releases at the same point, then lays out again so
    // the button rects follow the new state.
    void click(const RectF& r, bool shift = false) {
        ASSERT_TRUE(panel.onLeftButtonDown(centreX(r), centreY(r), shift));
        panel.onLeftButtonUp(centreX(r), centreY(r));
        relayout();
    }
    // Middle of row i's body (list top + 8 + 38 i, 32 high).
    float rowY(int i) const { return panel.panelRect.top + 43 + 8 + 38.0f * i + 16; }
    float bodyX() const { return panel.panelRect.left + 80; }
    // 14 pixels in from the row's inner right edge, 10 inside the card, where RowHitTests finds
    // the Action part.
    float handleX() const { return panel.panelRect.right - 10 - 14; }

    PlaylistStore store;
    PlaylistPanelView panel{store};
    Messages messages;
    std::vector<std::wstring> played;
    int closed = 0;
    std::vector<std::wstring> openAnswer;
    std::u16string clipboardText;
};

}  // namespace

TEST(PanelGeometry, Placement) {
    PlaylistStore store;
    PlaylistPanelView panel(store);
    struct Case {
        RectF bar;
        float width;
        RectF expected;
    };
    // The cases fit a card 400 wide and 340 high, centred over the bar and ending 12 above its top
    // (600 - 12 = 588), with the top kept at 60 or below. It is clamped 12 from each side: 1860 -
    // 200 = 1660 would run past 1920, so the card ends at 1908.
    const Case cases[] = {
        {kBar, 980, {290, 248, 690, 588}},
        {{0, 0, 0, 0}, 980, {290, 60, 690, 400}},       // no bar: centred, bottom at 400
        {{10, 20, 400, 100}, 300, {12, 60, 412, 400}},  // narrow: 12 from the left edge
        {{1500, 900, 1900, 986}, 1920, {1500, 548, 1900, 888}},
        {{1800, 900, 1920, 986}, 1920, {1508, 548, 1908, 888}},  // 12 from the right edge
    };
    for (const Case& c : cases) {
        panel.layout(c.bar, c.width, 60);
        EXPECT_EQ(panel.panelRect, c.expected) << c.bar.left << " " << c.width;
    }
}

TEST(PanelGeometry, ScrollLimitsAndDragTargets) {
    // The cases show the saved view (true) scrolls as far with 8 rows as the queue does with 7.
    EXPECT_EQ(PlaylistPanelView::scrollLimit(3, false), 0);
    EXPECT_EQ(PlaylistPanelView::scrollLimit(7, false), 24);
    EXPECT_EQ(PlaylistPanelView::scrollLimit(8, true), 24);
    EXPECT_EQ(PlaylistPanelView::scrollLimit(0, true), 0);
    struct Case {
        int32_t index;
        float delta;
        int32_t count;
        int32_t target;
    };
    // The cases fit a move of delta / 38 rows, rounded to nearest and clamped to 0..count-1. For
    // example, 60 / 38 ≈ 1.58 gives row 1 + 2 = 3, 19 / 38 = 0.5 rounds up to 2, and -75 / 38 ≈
    // -1.97 gives 3 - 2 = 1. A count of 0 yields 0.
    const Case cases[] = {{1, 60, 5, 3},  {1, 19, 5, 2},   {1, -1000, 5, 0}, {3, -100, 4, 0},
                          {3, -75, 4, 1}, {0, 1000, 4, 3}, {2, 0, 4, 2},     {0, 5, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(PlaylistPanelView::dragTarget(c.index, c.delta, c.count), c.target)
            << c.index << " " << c.delta;
}

TEST_F(Panel, RowHitTests) {
    fill(3);
    int32_t row = -1;
    RowPart part = RowPart::Body;
    const RectF& p = panel.panelRect;
    // Rows start 51 below the panel top, are 32 high and sit 38 apart. So top + 51 + 38 + 32 is
    // row 1's last pixel, and one more falls in the 6-pixel gap.
    ASSERT_TRUE(panel.rowAt(bodyX(), p.top + 51, false, 3, row, part));
    EXPECT_EQ(row, 0);
    ASSERT_TRUE(panel.rowAt(bodyX(), p.top + 51 + 38 + 32, false, 3, row, part));
    EXPECT_EQ(row, 1);
    EXPECT_FALSE(panel.rowAt(bodyX(), p.top + 51 + 38 + 33, false, 3, row, part));  // the gap
    EXPECT_FALSE(panel.rowAt(bodyX(), p.top + 51 + 38 * 3, false, 3, row, part));   // no row 3
    // Five pixels from the card's left edge is outside every row.
    EXPECT_FALSE(panel.rowAt(p.left + 5, rowY(0), false, 3, row, part));
    ASSERT_TRUE(panel.rowAt(handleX(), rowY(0), false, 3, row, part));
    EXPECT_EQ(part, RowPart::Action);
    ASSERT_TRUE(panel.rowAt(p.right - 10 - 40, rowY(0), false, 3, row, part));
    EXPECT_EQ(part, RowPart::Body);  // queue rows have no buttons
    struct Case {
        float fromRight;
        RowPart part;
    };
    // In the saved view (true) the buttons sit 26 apart from the right: Action at 14, Export at
    // 40, Duplicate at 66 and Rename at 92, with the body beyond.
    for (const Case c :
         {Case{14, RowPart::Action}, Case{40, RowPart::Export}, Case{66, RowPart::Duplicate},
          Case{92, RowPart::Rename}, Case{120, RowPart::Body}}) {
        ASSERT_TRUE(panel.rowAt(p.right - 10 - c.fromRight, rowY(0), true, 1, row, part));
        EXPECT_EQ(part, c.part) << c.fromRight;
    }
    // In vault edit mode the spot 40 from the right is body rather than Export.
    panel.vaultEditMode = true;
    ASSERT_TRUE(panel.rowAt(p.right - 10 - 40, rowY(0), true, 1, row, part));
    EXPECT_EQ(part, RowPart::Body);
}

TEST_F(Panel, QueueClicksPlayDragAndRemove) {
    fill(4);
    // Press a body, release on the same body: plays the row.
    ASSERT_TRUE(panel.onLeftButtonDown(bodyX(), rowY(2), false));
    panel.onLeftButtonUp(bodyX(), rowY(2));
    EXPECT_EQ(played, std::vector<std::wstring>{L"2"});
    EXPECT_EQ(store.getCurrentIndex(), 2);
    // Released over the row's handle: no play.
    ASSERT_TRUE(panel.onLeftButtonDown(bodyX(), rowY(1), false));
    panel.onLeftButtonUp(handleX(), rowY(1));
    EXPECT_EQ(played.size(), 1u);
    // A handle pressed and released in place moves nothing.
    const auto before = store.getItems();
    // Pressing a handle starts a queue drag, rather than a play.
    ASSERT_TRUE(panel.onLeftButtonDown(handleX(), rowY(3), false));
    EXPECT_TRUE(panel.queueDragging);
    panel.onLeftButtonUp(handleX(), rowY(3));
    EXPECT_EQ(store.getItems(), before);
    // Dragging the last row up by 100 moves it to index 0 (3 rows up, clamped).
    ASSERT_TRUE(panel.onLeftButtonDown(handleX(), rowY(3), false));
    // A 75-pixel upward move moves row 3 two rows by dragTarget's rounding, to index 1.
    panel.onMouseMove(handleX(), rowY(3) - 75);
    panel.onLeftButtonUp(handleX(), rowY(3) - 75);
    EXPECT_EQ(store.getItems()[1].title, L"3");
    // Item "2" was current at index 2, and the row inserted above it pushes it to 3.
    EXPECT_EQ(store.getCurrentIndex(), 3);  // the current item moved with its row

    // Delete mode: the handle removes at once; a body click still plays.
    click(panel.queueEditButton);
    EXPECT_TRUE(panel.queueEditMode);
    // In delete mode the handle removes row 0 on release, so 4 rows become 3.
    ASSERT_TRUE(panel.onLeftButtonDown(handleX(), rowY(0), false));
    panel.onLeftButtonUp(handleX(), rowY(0));
    EXPECT_EQ(store.getItems().size(), 3u);
    // Clear all empties the queue, leaves delete mode and reports it.
    click(panel.queueClearAllButton);
    EXPECT_TRUE(store.getItems().empty());
    EXPECT_FALSE(panel.queueEditMode);
    EXPECT_EQ(messages.texts.back(), L"Playlist cleared");
    click(panel.queueCloseButton);
    EXPECT_EQ(closed, 1);
}

TEST_F(Panel, OverlaysAndTheirTransitions) {
    // Save with an empty queue: a message, no overlay.
    click(panel.queueFooterButtons[2]);
    EXPECT_EQ(panel.mode, PanelMode::Queue);
    EXPECT_EQ(messages.texts.back(), L"No items to save");

    fill(2);
    click(panel.queueFooterButtons[2]);
    ASSERT_EQ(panel.mode, PanelMode::SaveAs);
    // The proposed name has 19 characters, with the anchor at 0.
    EXPECT_EQ(panel.inputText.size(), 19u);
    EXPECT_EQ(panel.textField.anchor, 0u);
    panel.onChar(u'T');  // replaces the proposed name
    // DEL and newline are not inserted, so the text stays "T".
    panel.onChar(0x7F);
    panel.onChar(u'\n');
    EXPECT_EQ(panel.inputText, u"T");
    panel.confirmInputOverlay();
    EXPECT_EQ(panel.mode, PanelMode::Queue);
    EXPECT_EQ(messages.texts.back(), L"Playlist saved (2 items)");
    relayout();

    // Saved list, rename through the text field, then back.
    click(panel.queueFooterButtons[3]);
    ASSERT_EQ(panel.mode, PanelMode::SavedPlaylists);
    ASSERT_EQ(panel.savedPlaylists.size(), 1u);
    // The press alone on Rename, 92 from the inner right edge, opens the Rename overlay with the
    // saved name.
    ASSERT_TRUE(panel.onLeftButtonDown(panel.panelRect.right - 10 - 92, rowY(0), false));
    ASSERT_EQ(panel.mode, PanelMode::Rename);
    EXPECT_EQ(panel.inputText, u"T");
    EXPECT_TRUE(panel.onKey(0x23, false, false));  // End
    // After End, the typed text is appended to "T".
    for (char16_t c : std::u16string(u"rip \uC5EC\uD589"))
        panel.onChar(c);
    panel.confirmInputOverlay();
    EXPECT_EQ(panel.mode, PanelMode::SavedPlaylists);
    EXPECT_EQ(messages.texts.back(), L"Renamed playlist: Trip \uC5EC\uD589");
    EXPECT_EQ(panel.savedPlaylists[0].name, L"Trip \uC5EC\uD589");
    // An empty name renames nothing and returns to the list.
    panel.openRenameOverlay(panel.savedPlaylists[0]);
    panel.inputText.clear();
    const size_t before = messages.texts.size();
    panel.confirmInputOverlay();
    EXPECT_EQ(panel.mode, PanelMode::SavedPlaylists);
    EXPECT_EQ(messages.texts.size(), before);
    EXPECT_EQ(panel.savedPlaylists[0].name, L"Trip \uC5EC\uD589");

    // Delete mode: a body click loads the playlist and leaves delete mode.
    relayout();
    click(panel.savedEditButton);
    EXPECT_TRUE(panel.vaultEditMode);
    // The queue is emptied first, so the 2 items below come from loading the saved playlist.
    store.clearQueue();
    ASSERT_TRUE(panel.onLeftButtonDown(bodyX(), rowY(0), false));
    panel.onLeftButtonUp(bodyX(), rowY(0));
    EXPECT_EQ(panel.mode, PanelMode::Queue);
    EXPECT_FALSE(panel.vaultEditMode);
    EXPECT_EQ(store.getItems().size(), 2u);
    EXPECT_EQ(messages.texts.back(), L"Playlist loaded (2 items)");

    relayout();
    // Footer button 3 opens the saved list, and its back button returns to the queue.
    click(panel.queueFooterButtons[3]);
    click(panel.savedBackButton);
    EXPECT_EQ(panel.mode, PanelMode::Queue);
}

TEST_F(Panel, LinkOverlay) {
    clipboardText = u"  https://video.example.org/watch?v=1  ";
    // Footer button 1 opens the link overlay. The clipboard text arrives trimmed of its
    // surrounding spaces and fully selected from 0.
    click(panel.queueFooterButtons[1]);
    ASSERT_EQ(panel.mode, PanelMode::AddLink);
    EXPECT_EQ(panel.inputText, u"https://video.example.org/watch?v=1");
    EXPECT_EQ(panel.textField.anchor, 0u);
    panel.confirmInputOverlay();  // web streams are refused: the overlay stays
    EXPECT_EQ(panel.mode, PanelMode::AddLink);
    EXPECT_EQ(messages.texts.back(), L"Web streams are available in kirun player+");
    panel.cancelInputOverlay();
    EXPECT_EQ(panel.mode, PanelMode::Queue);

    // This clipboard text is not copied into the field, so confirming an empty field asks for a
    // URL and keeps the overlay open.
    clipboardText = u"HTTPS://VIDEO.EXAMPLE.ORG";
    panel.openUrlOverlay();
    EXPECT_TRUE(panel.inputText.empty());
    panel.confirmInputOverlay();
    EXPECT_EQ(messages.texts.back(), L"Please enter a URL.");
    EXPECT_EQ(panel.mode, PanelMode::AddLink);

    const fs::path folder = scratchFolder("link");
    touch(folder / "clip.mp4");
    const std::string path = "file://" + (folder / "clip.mp4").string();
    panel.inputText.assign(path.begin(), path.end());
    panel.confirmInputOverlay();
    EXPECT_EQ(panel.mode, PanelMode::Queue);
    EXPECT_EQ(messages.texts.back(), L"Added local video.");
    // A queue change while an overlay is open returns to the queue.
    panel.openUrlOverlay();
    panel.refresh();
    EXPECT_EQ(panel.mode, PanelMode::Queue);
}

TEST_F(Panel, HiddenPanelTakesNothingAndHideResets) {
    fill(1);
    // A move over row 0's body sets hoverRow, which hide() must clear.
    panel.onMouseMove(bodyX(), rowY(0));
    EXPECT_EQ(panel.hoverRow, 0);
    panel.mode = PanelMode::SavedPlaylists;
    panel.vaultEditMode = panel.queueEditMode = true;
    // hide() resets the view to the queue, clears both edit modes and drops the hover.
    panel.hide();
    EXPECT_FALSE(panel.visible);
    EXPECT_EQ(panel.mode, PanelMode::Queue);
    EXPECT_FALSE(panel.vaultEditMode || panel.queueEditMode);
    EXPECT_EQ(panel.hoverRow, -1);
    // While hidden, presses and moves are not taken even over a row.
    EXPECT_FALSE(panel.onLeftButtonDown(bodyX(), rowY(0), false));
    EXPECT_FALSE(panel.onMouseMove(bodyX(), rowY(0)));
    panel.visible = true;
    EXPECT_FALSE(panel.onLeftButtonDown(0, 0, false));  // outside the card
}

TEST_F(Panel, DrawsEveryView) {
    // Drawing needs the panel's resources, so they are created first.
    ASSERT_TRUE(panel.initResources());
    platform::DrawContext dc;
    dc.resize(980, 720, 1.0f);
    // 12 items give more rows than 7, which already scroll in the queue, so each list view draws a
    // scrolled list.
    fill(12);
    for (PanelMode mode : {PanelMode::Queue, PanelMode::SavedPlaylists, PanelMode::SaveAs,
                           PanelMode::Rename, PanelMode::AddLink}) {
        panel.mode = mode;
        // Delete mode is on only for the queue view, so its edit controls are drawn there.
        panel.queueEditMode = mode == PanelMode::Queue;
        dc.beginDraw();
        panel.draw(&dc, kBar, 980);
        EXPECT_EQ(dc.endDraw(), platform::DrawResult::Ok);
        // Each view must at least draw more than 10 primitives and end without error.
        EXPECT_GT(dc.primitiveCount(), 10u) << static_cast<int>(mode);
    }
    // The text field places the caret from the pointer.
    panel.mode = PanelMode::Rename;
    panel.inputText = u"abcdef";
    // The Rename view is drawn with the new text before inputFieldRect is used for pointer tests.
    dc.beginDraw();
    panel.draw(&dc, kBar, 980);
    std::ignore = dc.endDraw();
    // A press 12 pixels inside the right end lands after "abcdef" (caret 6), and one 10 inside the
    // left lands at 0.
    ASSERT_TRUE(panel.onLeftButtonDown(panel.inputFieldRect.right - 12,
                                       centreY(panel.inputFieldRect), false));
    EXPECT_EQ(panel.textField.caret, 6u);
    panel.onLeftButtonUp(0, 0);
    ASSERT_TRUE(panel.onLeftButtonDown(panel.inputFieldRect.left + 10,
                                       centreY(panel.inputFieldRect), false));
    EXPECT_EQ(panel.textField.caret, 0u);
    panel.onLeftButtonUp(0, 0);
    panel.inputText = u"foo bar";
    // A double-click at the start of "foo bar" selects the word "foo": anchor 0, caret 3.
    panel.onDoubleClick(panel.inputFieldRect.left + 11, centreY(panel.inputFieldRect));
    EXPECT_EQ(panel.textField.anchor, 0u);
    EXPECT_EQ(panel.textField.caret, 3u);
}
