// The main window's side of the play queue and the playlist card: making the
// card and its callbacks, drawing it, routing pointer, keys and typed text to
// it, the playlist button and menu toggle, adding the playing file, playing a
// queue item, dropped batches, and the queue's turn at the end of a file.

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/hud_hit_test.h"
#include "app/key_shortcuts.h"
#include "app/main_window.h"
#include "core/folders.h"
#include "core/localization.h"
#include "core/settings.h"
#include "core/text_utils.h"
#include "platform/clipboard.h"
#include "playback/mpv_backend.h"
#include "playlist/playlist_panel_view.h"
#include "playlist/playlist_store.h"
#include "ui/hud_drawing.h"

using namespace platform;

// Creates the card over the shared PlaylistStore and routes its requests back into the window,
// which does the opening, the toasts, the repainting and the dialog bookkeeping. A row the card
// plays goes through playPlaylistItem with keepCurrentForNew set, the same flag the queue steps
// pass; the card's int32_t argument is not used, since the item carries its own path.
void MainWindow::initPlaylistPanel() {
    auto* panel = new PlaylistPanelView(PlaylistStore::instance());
    m_playlistPanel = Owned<PlaylistPanelView>(panel, [](PlaylistPanelView* p) { delete p; });
    panel->initResources();
    panel->onPlayItem = [this](const PlaylistItem& item, int32_t) { playPlaylistItem(item, true); };
    panel->onShowMessage = [this](const std::wstring& text) { showToast(text, 1.8, false); };
    panel->onClose = [this] { onPanelClosed(); };
    panel->onModalDialog = [this](bool open) { onPanelModalDialog(open); };
    panel->repaint = [this] { repaint(); };
    // The clipboard is a pair of read and write functions, both UTF-16, so the card's text field
    // can copy and paste.
    panel->clipboard = {[] { return readClipboardUtf16(); },
                        [](std::u16string_view text) { writeClipboardUtf16(text); }};
    // Runs on any thread, probe threads included: it only posts.
    PlaylistStore::instance().setOnChanged(
        [] { MessageDispatcher::instance().post(WM_APP_PLAYLIST_CHANGED); });
}

// False while the card has not been made yet, so every caller below can test this one value before
// it touches m_playlistPanel.
bool MainWindow::playlistPanelVisible() const {
    return m_playlistPanel && m_playlistPanel->visible;
}

// Keys, typed characters and IME text reach the card only while this holds: the card is shown and
// in its input mode.
bool MainWindow::isTextInputActive() const {
    return playlistPanelVisible() && m_playlistPanel->inInputMode();
}

// The card is laid out from m_controlBarRect, which drawOverlays sets earlier in the same frame,
// so it follows the bar after a resize.
void MainWindow::drawPlaylistPanel(float width) {
    if (m_playlistPanel)
        m_playlistPanel->draw(m_d2dContext.get(), m_controlBarRect, width);
}

// A hidden card is not refreshed here; togglePlaylistPanel refreshes it as it opens, so no change
// is lost.
void MainWindow::onPlaylistChanged() {
    if (playlistPanelVisible())
        m_playlistPanel->refresh();  // leaves an input overlay
    updateCaretTimer();
    repaint();
}

void MainWindow::closePlaylistPanel() {
    // Cleared even when the card is already hidden: after the next opening, the pointer must enter
    // the card again before leaving it can close it.
    panelPointerEntered = false;
    if (!playlistPanelVisible())
        return;
    m_playlistPanel->hide();
    updateCaretTimer();
    updateMenuChecks();  // the menu's check follows the card
}

// Opening first closes the option popup and the fine-tune panel, so only one card is up, and shows
// the controls at once because the card sits on the bar. The caret timer and the menu check are
// updated on either branch.
void MainWindow::togglePlaylistPanel() {
    if (!m_playlistPanel)
        return;
    if (m_playlistPanel->visible) {
        closePlaylistPanel();
    } else {
        closeOptionPopup();
        m_fineTuneVisible = false;
        panelPointerEntered = false;
        m_playlistPanel->visible = true;
        m_playlistPanel->refresh();
        showControlsNow();
    }
    updateCaretTimer();
    updateMenuChecks();
    repaint();
}

void MainWindow::onPanelClosed() {
    closePlaylistPanel();
    updateCaretTimer();
    updateMenuChecks();
    repaint();
}

// While the card's own dialog is up, dialogOpen stops playlistMouseMove from closing the card.
// Setting both the target and the current opacity to 1 skips the fade, so the controls are fully
// shown at once. Once the dialog closes, the entered flag is cleared, so the card does not close
// on the pointer's first move outside it.
void MainWindow::onPanelModalDialog(bool open) {
    dialogOpen = open;
    if (m_playlistPanel && !m_playlistPanel->visible) {
        m_playlistPanel->visible = true;
        m_playlistPanel->refresh();
    }
    if (!open)
        panelPointerEntered = false;
    m_controlsVisible = true;
    m_controlsTargetOpacity = m_controlsOpacity = 1.0f;
    repaint();
}

// --- pointer

bool MainWindow::playlistMouseMove(float x, float y) {
    if (!playlistPanelVisible())
        return false;
    const RectF& panel = m_playlistPanel->panelRect;
    // The pointer has to enter the card before leaving it can close it. The card is not closed
    // while text is being typed or a dialog is open. A close returns false, so the move goes on to
    // the other handlers.
    if (hud::entersPlaylistPanel(panel, x, y)) {
        panelPointerEntered = true;
    } else if (panelPointerEntered && !m_playlistPanel->inInputMode() && !dialogOpen &&
               hud::leftPlaylistPanel(panel, m_controlBarRect, x, y)) {
        closePlaylistPanel();
        repaintUnlessPlaying();
        return false;
    }
    return m_playlistPanel->onMouseMove(x, y);
}

bool MainWindow::playlistMouseDown(float x, float y) {
    if (!playlistPanelVisible())
        return false;
    // The card sees the press first, with the Shift state. Only when the card does not take the
    // press does the window decide whether to close it.
    if (m_playlistPanel->onLeftButtonDown(x, y, m_shiftHeld)) {
        updateCaretTimer();
        return true;
    }
    // A press the card did not take closes it, unless the press lands on the control bar.
    // Returning false passes the press on either way.
    if (!ui::pointInRect(x, y, m_controlBarRect)) {
        closePlaylistPanel();
        repaint();
    }
    return false;
}

bool MainWindow::playlistMouseUp(float x, float y) {
    if (!playlistPanelVisible())
        return false;
    // The caret timer is updated after every release, because the release may change the card's
    // input state.
    const bool taken = m_playlistPanel->onLeftButtonUp(x, y);
    updateCaretTimer();
    return taken;
}

bool MainWindow::playlistDoubleClick(float x, float y) {
    if (!playlistPanelVisible())
        return false;
    const RectF& field = m_playlistPanel->inputFieldRect;
    // A double-click in the input field goes to the field's own handler. Anywhere else inside the
    // card, it is replayed as one more single press, so a row reacts to each click.
    if (isTextInputActive() && ui::pointInRect(x, y, field)) {
        m_playlistPanel->onDoubleClick(x, y);
        updateCaretTimer();
        return true;
    }
    if (ui::pointInRect(x, y, m_playlistPanel->panelRect)) {
        onLeftButtonDown(x, y);
        return true;
    }
    return false;
}

bool MainWindow::playlistWheel(int delta) {
    if (!playlistPanelVisible())
        return false;
    // The wheel carries only a delta, so the last known pointer position decides whether the card
    // scrolls.
    if (!ui::pointInRect(m_lastMouseX, m_lastMouseY, m_playlistPanel->panelRect))
        return false;
    m_playlistPanel->onWheel(delta);
    repaint();
    return true;
}

bool MainWindow::playlistWantsIBeam() const {
    if (!isTextInputActive() || !m_window)
        return false;
    int px = 0, py = 0;
    if (!m_window->cursorClientPos(px, py))
        return false;
    // The cursor comes in client pixels, and the rects are in scaled units. For example, px 300 at
    // a scale of 1.5 gives x 200. A scale of 0 or less falls back to 1.
    const float scale = m_dpiScale > 0 ? m_dpiScale : 1.0f;
    const float x = static_cast<float>(px) / scale, y = static_cast<float>(py) / scale;
    return ui::pointInRect(x, y, m_playlistPanel->inputFieldRect);
}

bool MainWindow::playlistHoldsControls() const {
    // The card holds the controls up until the pointer first enters it, so the bar does not hide
    // under a card the pointer has not reached yet. It also holds them for as long as text is
    // being typed.
    return playlistPanelVisible() && (!panelPointerEntered || m_playlistPanel->inInputMode());
}

bool MainWindow::pointInPlaylistPanel(float x, float y) const {
    if (!playlistPanelVisible())
        return false;
    return ui::pointInRect(x, y, m_playlistPanel->panelRect);
}

// --- keys and typed text

bool MainWindow::playlistKeyDown(uint32_t key) {
    if (!isTextInputActive())
        return false;
    // Escape cancels and Return confirms the input overlay; every other key goes to the card with
    // the Ctrl and Shift states. In input mode this always returns true, so no window shortcut
    // fires while typing.
    if (key == vk::kEscape)
        m_playlistPanel->cancelInputOverlay();
    else if (key == vk::kReturn)
        m_playlistPanel->confirmInputOverlay();
    else
        m_playlistPanel->onKey(key, m_ctrlHeld, m_shiftHeld);
    repaint();
    updateCaretTimer();
    return true;
}

void MainWindow::onChar(uint32_t unit) {
    // Control units below 0x20, DEL and anything above 0xFFFF are dropped; every other unit up to
    // 0xFFFF, surrogate halves included, is passed on one at a time as a char16_t.
    if (!isTextInputActive() || unit < 0x20 || unit == 0x7F || unit > 0xFFFF)
        return;
    m_playlistPanel->onChar(static_cast<char16_t>(unit));
}

void MainWindow::onImeComposition(const std::u16string& composition, const std::u16string& result) {
    if (!isTextInputActive())
        return;
    // The text still being composed is shown first. The committed result is inserted only when the
    // IME sends one; an empty result means composing goes on.
    m_playlistPanel->onComposition(composition);
    if (!result.empty())
        m_playlistPanel->onCompositionResult(result);
    repaint();
}

void MainWindow::onImeEndComposition() {
    // An ended composition clears the text still shown as being composed; the repaint runs even
    // outside input mode.
    if (isTextInputActive())
        m_playlistPanel->onComposition(u"");
    repaint();
}

void MainWindow::playlistEscape(int step) {
    if (!m_playlistPanel)
        return;
    // The step arrives as an int and is cast to EscapeStep. Any other value only repaints.
    switch (static_cast<EscapeStep>(step)) {
        case EscapeStep::CancelPanelInput:
            m_playlistPanel->cancelInputOverlay();
            updateCaretTimer();
            break;
        case EscapeStep::PanelBackToQueue:
            // Going back to the queue view also leaves vault edit mode.
            m_playlistPanel->mode = PanelMode::Queue;
            m_playlistPanel->vaultEditMode = false;
            break;
        case EscapeStep::ClosePanel:
            // Closing goes through the same onClose the card itself uses, so it ends in
            // onPanelClosed.
            if (m_playlistPanel->onClose)
                m_playlistPanel->onClose();
            break;
        default:
            break;
    }
    repaint();
}

int MainWindow::playlistPanelMode() const {
    // Returns 0 while the card does not exist.
    return m_playlistPanel ? static_cast<int>(m_playlistPanel->mode) : 0;
}

// --- the queue and playback

void MainWindow::addCurrentVideoToPlaylist() {
    // Nothing open, or no path to add: a toast, and the queue is left alone.
    if (!m_backend || !m_backend->hasMedia() || m_backend->currentPath().empty()) {
        showToast(localizedText(287), 1.6, false);
        return;
    }
    const std::wstring path = m_backend->currentPath();
    // Web streams, told apart by the URL prefix, are refused here.
    if (path.starts_with(L"http://") || path.starts_with(L"https://")) {
        showToast(localizedText(311), 1.8, false);
        return;
    }
    PlaylistStore& store = PlaylistStore::instance();
    // Paths are compared by pathKey rather than as raw strings, and stream items are skipped. A
    // file already in the queue is selected instead of being added twice.
    const std::wstring key = pathKey(path);
    for (const PlaylistItem& item : store.getItems()) {
        if (!item.isStream && pathKey(item.path) == key) {
            store.selectByPath(path);
            if (m_playlistPanel)
                m_playlistPanel->refresh();
            showToast(localizedText(276), 1.6, false);
            return;
        }
    }
    // If the store adds nothing, the method returns without a toast.
    const auto added = store.addPaths({path});
    if (added.empty())
        return;
    // The new item's size and frame rate are filled from what the open back end already reports.
    store.updateMediaInfo(path, m_backend->videoWidth(), m_backend->videoHeight(),
                          m_backend->containerFps());
    store.selectByPath(path);
    if (m_playlistPanel)
        m_playlistPanel->refresh();
    showToast(formatLocalized(275, added.front().title.c_str()), 1.8, false);
}

void MainWindow::playPlaylistItem(const PlaylistItem& item, bool keepCurrentForNew) {
    // The item is selected even when it cannot play, so the card shows the one the user picked.
    PlaylistStore::instance().selectByPath(item.path);
    if (item.isStream) {
        showToast(localizedText(311), 1.8, false);
        return;
    }
    std::error_code error;
    // An error from exists counts as a missing file. It gets its own toast before openMedia is
    // tried.
    if (!std::filesystem::exists(pathFromWide(item.path), error) || error) {
        showToast(formatLocalized(281, item.title.c_str()), 1.8, false);
        return;
    }
    if (openMedia(item.path, keepCurrentForNew))
        showToast(formatLocalized(290, item.title.c_str()), 1.6, false);
}

bool MainWindow::playQueueStep(bool next) {
    PlaylistStore& store = PlaylistStore::instance();
    // Returns true whenever the queue has items, even if next or previous yields none, so the
    // caller treats the key as handled. next(true) may wrap around the ends.
    if (store.itemCount() == 0)
        return false;
    if (const auto item = next ? store.next(true) : store.previous())
        playPlaylistItem(*item, true);
    return true;
}

// Unlike playQueueStep, this returns false when next yields nothing. handlePlaybackEnded then
// falls back to the folder or restarts the file. Whether the queue wraps is the caller's choice.
bool MainWindow::playQueueAfterEnd(bool wrap) {
    PlaylistStore& store = PlaylistStore::instance();
    if (store.itemCount() == 0)
        return false;
    const auto item = store.next(wrap);
    if (!item)
        return false;
    playPlaylistItem(*item, true);
    return true;
}

bool MainWindow::openBatch(const std::vector<std::wstring>& media) {
    PlaylistStore& store = PlaylistStore::instance();
    const auto added = store.addPaths(media);
    if (added.empty())
        return false;
    if (m_playlistPanel)
        m_playlistPanel->refresh();
    const auto size = static_cast<int32_t>(store.itemCount());
    // Selects the index equal to the count minus the number added, clamped at 0. For example, 3
    // items with 2 added gives 5, so index 3 is selected. The first added file then plays without
    // keepCurrentForNew, and the toast counts the added files even if that play fails.
    store.select(std::max(size - static_cast<int32_t>(added.size()), 0));
    playPlaylistItem(added.front(), false);
    showToast(formatLocalized(274, static_cast<int>(added.size())), 1.8, false);
    return true;
}

// Called by openMedia after a successful open. It selects the file in the queue, stores its size
// and rate, and refreshes the card if it exists.
void MainWindow::noteOpenedInQueue(const std::wstring& path) {
    PlaylistStore& store = PlaylistStore::instance();
    store.selectByPath(path);
    if (m_backend)
        store.updateMediaInfo(path, m_backend->videoWidth(), m_backend->videoHeight(),
                              m_backend->containerFps());
    if (m_playlistPanel)
        m_playlistPanel->refresh();
}
