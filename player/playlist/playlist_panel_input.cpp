// The playlist card's input: hover tracking, clicks on controls and rows, drag
// reordering, the three input overlays and the text typed into them.

#include <algorithm>
#include <tuple>

#include "core/localization.h"
#include "platform/text.h"
#include "playlist/playlist_panel_formats.h"
#include "playlist/playlist_panel_view.h"
#include "playlist/playlist_store.h"

using platform::RectF;

namespace {

// The edges count as inside, so a point exactly on the border hits.
bool contains(const RectF& r, float x, float y) {
    return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

// Placeholder that openUrlOverlay installs for the link overlay.
constexpr char16_t kLinkPlaceholder[] = u"https://video.example.com/watch?v=...";

}  // namespace

// The list area runs from top + 43 down to bottom - 8 for saved playlists, or to bottom - 46 for
// the queue. Rows start at top + 51 plus the scroll and repeat every 38 DIPs, 32 tall, with the
// 6-DIP gap between rows hitting nothing. For example, with top 100 and no scroll, y 200 gives
// local 49, row 1, 11 into the row, so it hits. y 185 gives local 34, past row 0's 32, so it
// misses.
bool PlaylistPanelView::rowAt(float x, float y, bool savedList, size_t count, int32_t& row,
                              RowPart& part) const {
    const RectF& p = panelRect;
    const float listBottom = savedList ? p.bottom - 8 : p.bottom - 46;
    if (y < p.top + 43 || y > listBottom || x < p.left + 10 || x > p.right - 10)
        return false;
    const float local = y - (p.top + 51) + (savedList ? savedScroll : queueScroll);
    if (local < 0)
        return false;
    const auto i = static_cast<int32_t>(local / 38);
    if (i < 0 || static_cast<size_t>(i) >= count || local - 38.0f * static_cast<float>(i) > 32)
        return false;
    // The rightmost 28 DIPs are the Action part. For saved playlists outside edit mode, three
    // 26-DIP bands to its left are Export, Duplicate and Rename. For example, with rowRight 500, x
    // 460 lies at or past 446 but before 472, so it is Export.
    const float rowRight = p.right - 10;
    part = RowPart::Body;
    if (x >= rowRight - 28)
        part = RowPart::Action;
    else if (savedList && !vaultEditMode && x >= rowRight - 54)
        part = RowPart::Export;
    else if (savedList && !vaultEditMode && x >= rowRight - 80)
        part = RowPart::Duplicate;
    else if (savedList && !vaultEditMode && x >= rowRight - 106)
        part = RowPart::Rename;
    row = i;
    return true;
}

// Checks in order: a text selection drag, then a row drag, then hover. The first two return true
// even outside the panel, so the drag keeps following the pointer.
bool PlaylistPanelView::onMouseMove(float x, float y) {
    if (!visible)
        return false;
    if (textField.mouseSelecting) {
        const size_t before = textField.caret;
        textField.caret =
            textField.caretFromPoint(inputText, m_formats ? m_formats->input.get() : nullptr, x, y);
        if (textField.caret != before)
            textField.restartBlink();
        requestRepaint();
        return true;
    }
    if (queueDragging || vaultDragging) {
        dragDeltaY = y - dragStartY;
        requestRepaint();
        return true;
    }
    // Leaving the card clears all hover state, but repaints only if something was actually
    // hovered.
    if (!contains(panelRect, x, y)) {
        if (hoverControl != PanelControl::None || hoverFooterButton != -1 || hoverRow != -1) {
            hoverControl = PanelControl::None;
            hoverFooterButton = -1;
            hoverRow = -1;
            hoverRowPart = RowPart::Body;
            requestRepaint();
        }
        return false;
    }
    PanelControl control = PanelControl::None;
    int32_t footer = -1, row = -1;
    RowPart part = RowPart::Body;
    // While an overlay is open, only its three buttons are hit-tested; rows and footer buttons
    // stay unhovered.
    if (inInputMode()) {
        if (contains(inputCloseButton, x, y))
            control = PanelControl::InputClose;
        else if (contains(inputCancelButton, x, y))
            control = PanelControl::InputCancel;
        else if (contains(inputConfirmButton, x, y))
            control = PanelControl::InputConfirm;
    } else if (mode == PanelMode::SavedPlaylists) {
        if (contains(savedBackButton, x, y))
            control = PanelControl::SavedBack;
        else if (vaultEditMode && contains(savedDoneButton, x, y))
            control = PanelControl::SavedDone;
        else if (vaultEditMode && contains(savedClearAllButton, x, y))
            control = PanelControl::SavedClearAll;
        else if (!vaultEditMode && contains(savedImportButton, x, y))
            control = PanelControl::SavedImport;
        else if (!vaultEditMode && contains(savedEditButton, x, y))
            control = PanelControl::SavedEdit;
        // Rows are hit-tested separately from the header controls. A miss resets the part to Body,
        // so a stale part never survives.
        if (!rowAt(x, y, true, savedPlaylists.size(), row, part)) {
            row = -1;
            part = RowPart::Body;
        }
    } else {
        if (contains(queueCloseButton, x, y))
            control = PanelControl::QueueClose;
        else if (queueEditMode && contains(queueDoneButton, x, y))
            control = PanelControl::QueueDone;
        else if (queueEditMode && contains(queueClearAllButton, x, y))
            control = PanelControl::QueueClearAll;
        else if (!queueEditMode && contains(queueEditButton, x, y))
            control = PanelControl::QueueEdit;
        for (int32_t i = 0; i < 4; ++i) {
            if (contains(queueFooterButtons[i], x, y)) {
                footer = i;
                break;
            }
        }
        // The queue uses the store's item count, while the saved list uses the local copy in
        // savedPlaylists.
        if (!rowAt(x, y, false, m_store.itemCount(), row, part)) {
            row = -1;
            part = RowPart::Body;
        }
    }
    // Repaints only when some hover value changed, so plain motion inside one target causes no
    // redraw.
    if (control != hoverControl || footer != hoverFooterButton || row != hoverRow ||
        part != hoverRowPart) {
        hoverControl = control;
        hoverFooterButton = footer;
        hoverRow = row;
        hoverRowPart = part;
        requestRepaint();
    }
    return true;
}

bool PlaylistPanelView::onLeftButtonDown(float x, float y, bool shift) {
    if (!visible || !contains(panelRect, x, y))
        return false;
    // Refreshes the hover fields for this exact point, because everything below acts on
    // hoverControl, hoverFooterButton, hoverRow and hoverRowPart.
    onMouseMove(x, y);
    if (inInputMode()) {
        if (hoverControl == PanelControl::InputClose || hoverControl == PanelControl::InputCancel) {
            cancelInputOverlay();
            requestRepaint();
        } else if (hoverControl == PanelControl::InputConfirm) {
            confirmInputOverlay();
            requestRepaint();
        } else if (contains(inputFieldRect, x, y)) {
            // The caret and anchor are clamped first in case inputText became shorter than their
            // saved positions. With shift held, the old anchor is kept, so the click extends the
            // selection.
            textField.caret = std::min(textField.caret, inputText.size());
            textField.anchor = std::min(textField.anchor, inputText.size());
            textField.caret = textField.caretFromPoint(
                inputText, m_formats ? m_formats->input.get() : nullptr, x, y);
            if (!shift)
                textField.anchor = textField.caret;
            textField.mouseSelecting = true;
            textField.restartBlink();
            requestRepaint();
        }
        return true;
    }
    if (mode == PanelMode::SavedPlaylists) {
        switch (hoverControl) {
            case PanelControl::SavedBack:
                mode = PanelMode::Queue;
                vaultEditMode = false;
                requestRepaint();
                return true;
            case PanelControl::SavedEdit:
            case PanelControl::SavedDone:
                // Edit and Done both flip the same flag, so one press always toggles edit mode.
                vaultEditMode = !vaultEditMode;
                reloadSavedPlaylists();
                requestRepaint();
                return true;
            case PanelControl::SavedClearAll: {
                // Shows message text 154 when the store reports success and 170 otherwise.
                const bool cleared = m_store.clearSavedPlaylists();
                vaultEditMode = false;
                reloadSavedPlaylists();
                if (onShowMessage)
                    onShowMessage(std::wstring(localizedText(cleared ? 154 : 170)));
                requestRepaint();
                return true;
            }
            case PanelControl::SavedImport:
                // The completion callback reloads the list whatever count it receives.
                m_store.importPlaylistFiles(
                    onModalDialog ? onModalDialog : ModalCallback(),
                    [this](int32_t) {
                        reloadSavedPlaylists();
                        requestRepaint();
                    },
                    messageCallback());
                return true;
            default:
                break;
        }
        if (hoverRow >= 0 && hoverRow < static_cast<int32_t>(savedPlaylists.size())) {
            // The row is copied because the store calls below reload savedPlaylists, which could
            // invalidate a reference.
            const SavedPlaylist playlist = savedPlaylists[hoverRow];
            // The Action part deletes in edit mode and starts a drag otherwise. In edit mode rowAt
            // never returns Rename, Duplicate or Export, so every other part only records a press.
            if (hoverRowPart == RowPart::Action && vaultEditMode) {
                if (!m_store.deleteSavedPlaylist(playlist.id) && onShowMessage)
                    onShowMessage(std::wstring(localizedText(170)));
                reloadSavedPlaylists();
                requestRepaint();
            } else if (hoverRowPart == RowPart::Action) {
                vaultDragging = true;
                dragIndex = hoverRow;
                dragStartY = y;
                dragDeltaY = 0;
            } else if (vaultEditMode) {
                pressedRow = hoverRow;
            } else if (hoverRowPart == RowPart::Rename) {
                openRenameOverlay(playlist);
                requestRepaint();
            } else if (hoverRowPart == RowPart::Duplicate) {
                std::ignore = m_store.duplicateSavedPlaylist(playlist.id, messageCallback());
                reloadSavedPlaylists();
                requestRepaint();
            } else if (hoverRowPart == RowPart::Export) {
                m_store.exportSavedPlaylist(
                    playlist, onModalDialog ? onModalDialog : ModalCallback(), messageCallback());
            } else {
                // A press on the row body is acted on only at button up, in onLeftButtonUp.
                pressedRow = hoverRow;
            }
        }
        return true;
    }
    switch (hoverControl) {
        case PanelControl::QueueClose:
            if (onClose)
                onClose();
            return true;
        case PanelControl::QueueEdit:
        case PanelControl::QueueDone:
            queueEditMode = !queueEditMode;
            requestRepaint();
            return true;
        case PanelControl::QueueClearAll:
            m_store.clearQueue();
            queueEditMode = false;
            if (onShowMessage)
                onShowMessage(std::wstring(localizedText(153)));
            requestRepaint();
            return true;
        default:
            break;
    }
    // Footer buttons by index: 0 adds files (shift is passed through to the store), 1 opens the
    // link overlay, 2 opens save-as, 3 switches to the saved list.
    switch (hoverFooterButton) {
        case 0:
            m_store.addFilesWithDialog(
                shift, onModalDialog ? onModalDialog : ModalCallback(),
                [this](const std::vector<PlaylistItem>& added) {
                    // When no file was added, nothing is refreshed or reported.
                    if (added.empty())
                        return;
                    refresh();
                    if (onShowMessage)
                        onShowMessage(formatLocalized(274, static_cast<int>(added.size())));
                    requestRepaint();
                });
            return true;
        case 1:
            openUrlOverlay();
            requestRepaint();
            return true;
        case 2:
            openSaveAsOverlay();
            requestRepaint();
            return true;
        case 3:
            // Edit mode is cleared and the list reloaded before the view switches, so the saved
            // view opens fresh.
            vaultEditMode = false;
            reloadSavedPlaylists();
            mode = PanelMode::SavedPlaylists;
            requestRepaint();
            return true;
        default:
            break;
    }
    const auto count = static_cast<int32_t>(m_store.itemCount());
    if (hoverRow >= 0 && hoverRow < count) {
        // Queue rows follow the same pattern as saved rows: the body records a press, and Action
        // removes the row in edit mode or starts a drag otherwise.
        if (hoverRowPart != RowPart::Action) {
            pressedRow = hoverRow;
        } else if (queueEditMode) {
            m_store.removeItem(hoverRow);
            // Removing a row shortens the list, so the scroll is clamped to keep the offset within
            // the new limit.
            clampQueueScroll();
            requestRepaint();
        } else {
            queueDragging = true;
            dragIndex = hoverRow;
            dragStartY = y;
            dragDeltaY = 0;
        }
    }
    return true;
}

bool PlaylistPanelView::onLeftButtonUp(float x, float y) {
    // Ends a text selection drag first, then commits a row drag, and only then treats the release
    // as a click.
    if (textField.mouseSelecting) {
        textField.mouseSelecting = false;
        requestRepaint();
        return true;
    }
    if (queueDragging) {
        queueDragging = false;
        const int32_t n = static_cast<int32_t>(m_store.itemCount());
        const int32_t target = dragTarget(dragIndex, dragDeltaY, n);
        // The store is asked to move a row only when the landing index differs from where the drag
        // started.
        if (target != dragIndex)
            m_store.moveItem(dragIndex, target);
        dragIndex = -1;
        dragDeltaY = 0;
        requestRepaint();
        return true;
    }
    if (vaultDragging) {
        vaultDragging = false;
        const int32_t n = static_cast<int32_t>(savedPlaylists.size());
        const int32_t target = dragTarget(dragIndex, dragDeltaY, n);
        if (target != dragIndex)
            m_store.moveSavedPlaylist(dragIndex, target);
        // Reloads even when nothing moved, since the drag state is cleared here anyway.
        reloadSavedPlaylists();
        dragIndex = -1;
        dragDeltaY = 0;
        requestRepaint();
        return true;
    }
    // With no pressed row, the event counts as used only when it falls inside the visible card.
    if (pressedRow == -1)
        return visible && contains(panelRect, x, y);
    const int32_t row = pressedRow;
    pressedRow = -1;
    // Hit-tests again at the release point. The click counts only when it ends on the body of the
    // same row where it began.
    onMouseMove(x, y);
    if (hoverRow != row || hoverRowPart != RowPart::Body)
        return true;
    if (mode == PanelMode::SavedPlaylists) {
        if (row < static_cast<int32_t>(savedPlaylists.size())) {
            const SavedPlaylist playlist = savedPlaylists[row];
            // Loading a saved playlist always returns the card to the queue and leaves edit mode.
            mode = PanelMode::Queue;
            vaultEditMode = false;
            m_store.loadSavedPlaylist(playlist, messageCallback());
            refresh();
            requestRepaint();
        }
    } else if (mode == PanelMode::Queue) {
        // select yields an item only for a valid row; that item and its row go to onPlayItem.
        if (const auto item = m_store.select(row)) {
            if (onPlayItem)
                onPlayItem(*item, row);
            requestRepaint();
        }
    }
    return true;
}

// Only a double click inside the field of an open overlay selects a word; all others are ignored.
void PlaylistPanelView::onDoubleClick(float x, float y) {
    if (!visible || !inInputMode() || !contains(inputFieldRect, x, y))
        return;
    textField.selectWordAt(inputText, m_formats ? m_formats->input.get() : nullptr, x, y);
    requestRepaint();
}

void PlaylistPanelView::onWheel(int delta) {
    // Each 120 units of delta moves 38 DIPs, one row pitch. For example, delta 120 gives -38 (up
    // one row) and -240 gives +76 (down two rows), clamped between 0 and the list's limit. Overlay
    // modes do not scroll.
    const float step = -(static_cast<float>(delta) / 120.0f) * 38.0f;
    if (mode == PanelMode::Queue) {
        queueScroll = std::clamp(queueScroll + step, 0.0f, scrollLimit(m_store.itemCount(), false));
    } else if (mode == PanelMode::SavedPlaylists) {
        savedScroll =
            std::clamp(savedScroll + step, 0.0f, scrollLimit(savedPlaylists.size(), true));
    } else {
        return;
    }
    requestRepaint();
}

void PlaylistPanelView::onChar(char16_t unit) {
    // Control characters below 0x20 and DEL are dropped, so Enter, Tab and Backspace never arrive
    // here as text.
    if (!inInputMode() || unit < 0x20 || unit == 0x7F)
        return;
    textField.caret = std::min(textField.caret, inputText.size());
    textField.anchor = std::min(textField.anchor, inputText.size());
    textField.composition.clear();
    // Typing replaces any selection and drops an unfinished composition. Setting the anchor equal
    // to the advanced caret leaves an empty selection after the new unit.
    textField.deleteSelection(inputText);
    inputText.insert(inputText.begin() + static_cast<std::ptrdiff_t>(textField.caret), unit);
    textField.anchor = ++textField.caret;
    textField.restartBlink();
    requestRepaint();
}

void PlaylistPanelView::onComposition(std::u16string_view text) {
    if (!inInputMode())
        return;
    // Only a non-empty composition deletes the selection; empty text just clears what is shown at
    // the caret.
    if (!text.empty())
        textField.deleteSelection(inputText);
    textField.composition = std::u16string(text);
    textField.restartBlink();
    requestRepaint();
}

void PlaylistPanelView::onCompositionResult(std::u16string_view text) {
    if (!inInputMode())
        return;
    textField.composition.clear();
    requestRepaint();
    // Each unit goes through onChar, so the result gets the same filtering and selection handling
    // as typed text.
    for (char16_t unit : text)
        onChar(unit);
}

bool PlaylistPanelView::onKey(uint32_t virtualKey, bool ctrl, bool shift) {
    if (!inInputMode())
        return false;
    // Outside an overlay the method returns false, so the caller can use the key. A repaint
    // happens only when the field handled the key.
    const bool handled = textField.handleKey(inputText, virtualKey, ctrl, shift, clipboard);
    if (handled)
        requestRepaint();
    return handled;
}

void PlaylistPanelView::openSaveAsOverlay() {
    // Refuses to open for an empty queue and shows message text 157 instead.
    if (m_store.itemCount() == 0) {
        if (onShowMessage)
            onShowMessage(std::wstring(localizedText(157)));
        return;
    }
    mode = PanelMode::SaveAs;
    // The default name is the local time text.
    inputText = platform::encodeUtf16(localTimeText());
    placeholder = platform::encodeUtf16(localizedText(147));
    textField.reset(inputText);
}

void PlaylistPanelView::openRenameOverlay(const SavedPlaylist& playlist) {
    // Stores the target id, which confirm and cancel use and then clear. The field starts with the
    // current name.
    renameTargetId = playlist.id;
    mode = PanelMode::Rename;
    inputText = platform::encodeUtf16(playlist.name);
    placeholder = platform::encodeUtf16(localizedText(144));
    textField.reset(inputText);
}

void PlaylistPanelView::openUrlOverlay() {
    mode = PanelMode::AddLink;
    const std::u16string clip = readTrimmedClipboardText(clipboard);
    if (clip.starts_with(u"http://") || clip.starts_with(u"https://"))
        inputText = clip;
    else
        inputText.clear();
    placeholder = kLinkPlaceholder;
    textField.reset(inputText);
}

void PlaylistPanelView::cancelInputOverlay() {
    textField.composition.clear();
    // Cancelling a rename returns to the saved list, which is reloaded. Every other overlay
    // returns to the queue.
    if (mode == PanelMode::Rename) {
        renameTargetId.clear();
        mode = PanelMode::SavedPlaylists;
        reloadSavedPlaylists();
    } else {
        mode = PanelMode::Queue;
    }
}

void PlaylistPanelView::confirmInputOverlay() {
    const std::wstring text = platform::decodeUtf16(inputText);
    switch (mode) {
        case PanelMode::SaveAs:
            // Save-as stays open when the store reports failure, so the name can be changed and
            // tried again.
            if (m_store.saveQueueAs(text, messageCallback()))
                mode = PanelMode::Queue;
            return;
        case PanelMode::Rename:
            // An empty name or a missing target skips the rename without a message, but the
            // overlay still closes back to the saved list.
            if (!renameTargetId.empty() && !inputText.empty()) {
                const bool renamed = m_store.renameSavedPlaylist(renameTargetId, text);
                if (onShowMessage)
                    onShowMessage(renamed ? formatLocalized(167, text.c_str())
                                          : std::wstring(localizedText(170)));
            }
            renameTargetId.clear();
            mode = PanelMode::SavedPlaylists;
            reloadSavedPlaylists();
            return;
        case PanelMode::AddLink: {
            // An empty link shows message text 158 and keeps the overlay open.
            if (inputText.empty()) {
                if (onShowMessage)
                    onShowMessage(std::wstring(localizedText(158)));
                return;
            }
            const auto item = m_store.addFromText(
                text, [this](const std::optional<PlaylistItem>&, const std::wstring& message) {
                    if (!message.empty() && onShowMessage)
                        onShowMessage(message);
                });
            // The overlay closes only when addFromText returns an item. Otherwise it stays open,
            // and any message from the store has already been shown.
            if (item)
                mode = PanelMode::Queue;
            return;
        }
        default:
            return;
    }
}
