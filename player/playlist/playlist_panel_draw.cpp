// The playlist card's layout and drawing: placement over the control bar, the
// queue, the saved playlists and the input overlays, rows with drag offsets,
// the scroll limits and the refresh of what the card shows.

#include <algorithm>
#include <cmath>

#include "core/localization.h"
#include "platform/desktop.h"
#include "platform/text.h"
#include "playlist/playlist_panel_formats.h"
#include "playlist/playlist_panel_view.h"
#include "playlist/playlist_store.h"

using platform::ColorF;
using platform::DrawContext;
using platform::RectF;

namespace {

constexpr ColorF kWhite{1, 1, 1, 1};
constexpr ColorF kHeaderIcon{0.85f, 0.85f, 0.88f, 1};
constexpr ColorF kHover{1, 1, 1, 0.16f};
constexpr ColorF kDoneHover{0.25f, 0.85f, 1, 0.25f};
constexpr ColorF kDoneIcon{0.32f, 0.88f, 1, 1};
constexpr ColorF kDeleteIcon{1, 0.35f, 0.35f, 0.92f};
constexpr ColorF kDeleteTitle{1, 0.38f, 0.38f, 0.96f};
// Every button box is reset to this before layout, so only the current mode's controls end up with
// a non-zero area.
constexpr RectF kZero{};

// Each header box is 24 by 24 and centred 22 below the panel top. Slot 0 ends 10 from the right
// edge and each further slot lies 28 further left, so slot 1 spans right-62 to right-38.
RectF headerBox(const RectF& p, int slot) {  // 0 rightmost
    const float middle = p.top + 22;
    const float right = p.right - 10 - 28 * static_cast<float>(slot);
    return {right - 24, middle - 12, right, middle + 12};
}

// The box ends 70 from the right edge, left of header slots 0 and 1. Its width is the text width
// plus 16, but at least 64: a text width of 40 gives 64, and 100 gives 116.
RectF clearAllBox(const RectF& p, float textWidth) {
    const float middle = p.top + 22;
    const float width = std::max(textWidth + 16, 64.0f);
    return {p.right - 70 - width, middle - 12, p.right - 70, middle + 12};
}

}  // namespace

PlaylistPanelView::PlaylistPanelView(PlaylistStore& store) : m_store(store) {}
PlaylistPanelView::~PlaylistPanelView() = default;

bool PlaylistPanelView::initResources() {
    m_formats = std::make_unique<Formats>();
    // Success depends only on the title format having been created; the other formats are checked
    // one by one where they are used.
    return m_formats->title != nullptr;
}

// One brush per slot is reused, and its colour is overwritten on every call, so a returned
// reference holds its colour only until the next call for the same slot. The slot number wraps
// modulo the array size.
const platform::SolidBrush& PlaylistPanelView::brush(unsigned slot, ColorF color) {
    auto& held = m_brushes[slot % m_brushes.size()];
    if (held)
        held->setColor(color);
    else
        held = std::make_unique<platform::SolidBrush>(color);
    return *held;
}

void PlaylistPanelView::requestRepaint() {
    if (repaint)
        repaint();
}

MessageCallback PlaylistPanelView::messageCallback() const {
    return onShowMessage ? onShowMessage : MessageCallback();
}

// Rows are 38 apart (32 high plus a 6 gap); the content is every row minus the last gap plus 16
// padding, less the visible height (252 for the queue, 290 for saved lists). Ten queue items give
// 390 - 252 = 138; zero items give 10, so the limit is 0.
float PlaylistPanelView::scrollLimit(size_t count, bool savedList) {
    const float content = std::max(0.0f, 38.0f * static_cast<float>(count) - 6 + 16);
    return std::max(0.0f, content - (savedList ? 290.0f : 252.0f));
}

int32_t PlaylistPanelView::dragTarget(int32_t index, float deltaY, int32_t count) {
    // The drag distance is rounded to whole rows: deltaY 57 gives 1.5, rounded to 2, and -18 gives
    // 0. The result is clamped into the list, and an empty list yields 0.
    const auto steps = static_cast<int32_t>(std::lround(deltaY / 38.0f));
    return std::clamp(index + steps, 0, std::max(count - 1, 0));
}

void PlaylistPanelView::clampQueueScroll() {
    // Re-clamped because the queue may have shrunk since the last scroll.
    queueScroll = std::clamp(queueScroll, 0.0f, scrollLimit(m_store.itemCount(), false));
}

void PlaylistPanelView::refresh() {
    // The saved view reloads its list from the store and clamps its own scroll instead of the
    // queue's.
    if (mode == PanelMode::SavedPlaylists) {
        reloadSavedPlaylists();
        return;
    }
    // A refresh closes any open input overlay and returns to the queue.
    if (inInputMode())
        mode = PanelMode::Queue;
    clampQueueScroll();
}

void PlaylistPanelView::reloadSavedPlaylists() {
    savedPlaylists = m_store.listSavedPlaylists();
    savedScroll = std::clamp(savedScroll, 0.0f, scrollLimit(savedPlaylists.size(), true));
}

bool PlaylistPanelView::inInputMode() const {
    return mode == PanelMode::SaveAs || mode == PanelMode::Rename || mode == PanelMode::AddLink;
}

// Clears editing, dragging, hover and pressed state and returns to the queue view, so the next
// show starts clean.
void PlaylistPanelView::hide() {
    visible = false;
    queueEditMode = vaultEditMode = false;
    queueDragging = vaultDragging = false;
    dragIndex = -1;
    mode = PanelMode::Queue;
    hoverControl = PanelControl::None;
    hoverFooterButton = -1;
    hoverRow = -1;
    hoverRowPart = RowPart::Body;
    pressedRow = -1;
    textField.mouseSelecting = false;
}

void PlaylistPanelView::layout(const RectF& bar, float windowWidth, float clearAllWidth) {
    // The panel is centred over the bar; a bar that is empty or inverted, or whose edges do not
    // compare, falls back to the window's centre.
    float centre = (bar.left + bar.right) / 2;
    if (!(bar.left < bar.right))
        centre = windowWidth / 2;
    // The panel is 400 wide, kept 12 from the left edge and, when the window allows it, 12 from
    // the right (400 + 12 = 412); in a window narrower than 424 the left margin wins.
    float left = std::max(centre - 200, 12.0f);
    left = std::min(left, std::max(12.0f, windowWidth - 412));
    // The bottom sits 12 above the bar; a bar with its top at 20 or less puts the bottom at 400.
    // The panel is 340 high.
    const float bottom = bar.top > 20 ? bar.top - 12 : 400.0f;
    panelRect = {left, bottom - 340, left + 400, bottom};
    const RectF& p = panelRect;

    queueEditButton = queueDoneButton = queueClearAllButton = queueCloseButton = kZero;
    savedImportButton = savedEditButton = savedDoneButton = savedClearAllButton = savedBackButton =
        kZero;
    inputCloseButton = inputCancelButton = inputConfirmButton = inputFieldRect = kZero;
    queueFooterButtons.fill(kZero);

    if (mode == PanelMode::SavedPlaylists) {
        savedBackButton = headerBox(p, 0);
        if (vaultEditMode) {
            savedDoneButton = headerBox(p, 1);
            // Clear-all only gets a box when there is something to clear; the queue branch below
            // does the same.
            if (!savedPlaylists.empty())
                savedClearAllButton = clearAllBox(p, clearAllWidth);
        } else {
            savedEditButton = headerBox(p, 1);
            savedImportButton = headerBox(p, 2);
        }
    } else if (inInputMode()) {
        inputCloseButton = headerBox(p, 0);
        // Centres a 102-high block (a 20-high prompt, the field at +28..+60 and the buttons at
        // +74..+102) in the area below the header line at top+42.
        const float y0 = (p.top + 42 + p.bottom) / 2 - 52;
        inputFieldRect = {p.left + 20, y0 + 28, p.right - 20, y0 + 60};
        const float c = (p.left + p.right) / 2;
        const float top = inputFieldRect.bottom + 14;
        // Two 44-wide buttons 10 apart, centred on the panel.
        inputCancelButton = {c - 49, top, c - 5, top + 28};
        inputConfirmButton = {c + 5, top, c + 49, top + 28};
    } else {
        queueCloseButton = headerBox(p, 0);
        if (queueEditMode) {
            queueDoneButton = headerBox(p, 1);
            if (m_store.itemCount() > 0)
                queueClearAllButton = clearAllBox(p, clearAllWidth);
        } else {
            queueEditButton = headerBox(p, 1);
        }
        for (int i = 0; i < 4; ++i) {
            // Four 30-wide buttons at a 42 pitch span 3*42 + 30 = 156, hence the centring by 156.
            const float x = (p.left + p.right - 156) / 2 + 42 * static_cast<float>(i);
            queueFooterButtons[i] = {x, p.bottom - 39, x + 30, p.bottom - 9};
        }
    }
}

void PlaylistPanelView::drawText(DrawContext& dc, std::wstring_view text,
                                 const platform::TextFormat* format, const RectF& box,
                                 ColorF color) {
    // Nothing is drawn without a format or for empty text.
    if (format && !text.empty())
        dc.drawText(text, *format, box, brush(1, color));
}

void PlaylistPanelView::drawHeaderControl(DrawContext& dc, const RectF& box, bool hovered,
                                          ColorF highlight, const char* icon, ColorF color) {
    if (hovered)
        dc.fillRoundedRectangle(box, 6, 6, brush(2, highlight));
    drawIcon(dc, icon, box, color);
}

void PlaylistPanelView::draw(DrawContext* dc, const RectF& bar, float windowWidth) {
    if (!visible || !dc)
        return;
    // Measured on every draw so the clear-all box fits the localized text; with no button format
    // the width is 0 and the box takes its 64 minimum.
    const std::wstring clearAll(localizedText(122));
    const float clearAllWidth =
        m_formats && m_formats->button ? dc->measureTextWidth(clearAll, *m_formats->button) : 0;
    layout(bar, windowWidth, clearAllWidth);
    // The background is filled first and the outline is drawn last, over whatever the mode drew.
    dc->fillRoundedRectangle(panelRect, 14, 14, brush(0, {0.08f, 0.085f, 0.105f, 0.96f}));
    switch (mode) {
        case PanelMode::SavedPlaylists:
            drawSavedPlaylists(*dc);
            break;
        case PanelMode::SaveAs:
        case PanelMode::Rename:
        case PanelMode::AddLink:
            drawInputOverlay(*dc);
            break;
        // PanelMode::Queue and any other mode draw the queue.
        default:
            drawQueue(*dc);
            break;
    }
    dc->drawRoundedRectangle(panelRect, 14, 14, brush(0, {1, 1, 1, 0.16f}), 1);
}

ColorF PlaylistPanelView::drawTitleIcon(DrawContext& dc, bool editMode) {
    const RectF& p = panelRect;
    const float middle = p.top + 22;
    const RectF iconBox{p.left + 12, middle - 7.5f, p.left + 27, middle + 7.5f};
    if (editMode) {
        drawIcon(dc, "trash", iconBox, kDeleteIcon);
        // In edit mode the title turns red to go with the trash icon.
        return kDeleteTitle;
    }
    drawIcon(dc, "list.bullet", iconBox, kWhite);
    return kWhite;
}

float PlaylistPanelView::drawEditControls(DrawContext& dc, const RectF& doneButton,
                                          PanelControl done, const RectF& clearAllButton,
                                          PanelControl clearAll, int rowCount) {
    const Formats* f = m_formats.get();
    drawHeaderControl(dc, doneButton, hoverControl == done, kDoneHover, "checkmark", kDoneIcon);
    // Returns where the title must end. With no rows no clear-all is drawn and the title may run
    // to 70 from the right edge.
    if (rowCount <= 0)
        return panelRect.right - 70;
    if (hoverControl == clearAll)
        dc.fillRoundedRectangle(clearAllButton, 6, 6, brush(2, {1, 0.32f, 0.32f, 0.25f}));
    drawText(dc, localizedText(122), f ? f->button.get() : nullptr, clearAllButton,
             {1, 0.38f, 0.38f, 0.95f});
    // The title stops 8 short of the clear-all box.
    return clearAllButton.left - 8;
}

void PlaylistPanelView::drawTitleAndList(DrawContext& dc, std::wstring_view title,
                                         ColorF titleColor, float titleEnd, float listBottom,
                                         bool savedList, int rowCount, int emptyTextId,
                                         ColorF emptyColor) {
    const RectF& p = panelRect;
    const Formats* f = m_formats.get();
    drawText(dc, title, f ? f->title.get() : nullptr,
             {p.left + 33, p.top + 8, titleEnd, p.top + 36}, titleColor);
    dc.fillRectangle({p.left, p.top + 42, p.right, p.top + 43}, brush(3, {1, 1, 1, 0.12f}));

    const RectF list{p.left + 1, p.top + 43, p.right - 1, listBottom};
    // The rows are clipped to the list area, so scrolled or dragged rows do not paint over the
    // header or footer lines.
    dc.pushAxisAlignedClip(list);
    if (rowCount == 0)
        drawText(dc, localizedText(emptyTextId), f ? f->empty.get() : nullptr, list, emptyColor);
    else
        drawRows(dc, savedList);
    dc.popAxisAlignedClip();
}

void PlaylistPanelView::drawQueue(DrawContext& dc) {
    const RectF& p = panelRect;
    const int n = static_cast<int>(m_store.itemCount());
    const ColorF titleColor = drawTitleIcon(dc, queueEditMode);
    // The text id depends on edit mode, and the item count is formatted into it.
    const std::wstring title = formatLocalized(queueEditMode ? 127 : 172, n);
    drawHeaderControl(dc, queueCloseButton, hoverControl == PanelControl::QueueClose, kHover,
                      "xmark", kHeaderIcon);
    // Ending 70 from the right clears header slots 0 and 1, whose left edge is at right-62.
    float titleEnd = p.right - 70;
    if (queueEditMode) {
        titleEnd = drawEditControls(dc, queueDoneButton, PanelControl::QueueDone,
                                    queueClearAllButton, PanelControl::QueueClearAll, n);
    } else {
        drawHeaderControl(dc, queueEditButton, hoverControl == PanelControl::QueueEdit, kHover,
                          "trash", kHeaderIcon);
    }
    drawTitleAndList(dc, title, titleColor, titleEnd, p.bottom - 46, false, n, 134,
                     {0.65f, 0.65f, 0.68f, 1});

    dc.fillRectangle({p.left, p.bottom - 46, p.right, p.bottom - 45}, brush(3, {1, 1, 1, 0.12f}));
    static const char* const kFooterIcons[4] = {"folder.badge.plus", "link.badge.plus",
                                                "square.and.arrow.down", "square.and.arrow.up"};
    for (int i = 0; i < 4; ++i) {
        if (hoverFooterButton == i)
            dc.fillRoundedRectangle(queueFooterButtons[i], 7, 7, brush(2, kHover));
        drawIcon(dc, kFooterIcons[i], queueFooterButtons[i], {0.9f, 0.9f, 0.92f, 1});
    }
}

void PlaylistPanelView::drawSavedPlaylists(DrawContext& dc) {
    const RectF& p = panelRect;
    const int n = static_cast<int>(savedPlaylists.size());
    const ColorF titleColor = drawTitleIcon(dc, vaultEditMode);
    const std::wstring title = formatLocalized(vaultEditMode ? 129 : 152, n);
    drawHeaderControl(dc, savedBackButton, hoverControl == PanelControl::SavedBack, kHover,
                      "chevron.left", kHeaderIcon);
    // Ending 98 from the right clears three header slots, the third starting at right-90.
    float titleEnd = p.right - 98;
    if (vaultEditMode) {
        titleEnd = drawEditControls(dc, savedDoneButton, PanelControl::SavedDone,
                                    savedClearAllButton, PanelControl::SavedClearAll, n);
    } else {
        drawHeaderControl(dc, savedEditButton, hoverControl == PanelControl::SavedEdit, kHover,
                          "trash", kHeaderIcon);
        drawHeaderControl(dc, savedImportButton, hoverControl == PanelControl::SavedImport, kHover,
                          "square.and.arrow.down", kHeaderIcon);
    }
    drawTitleAndList(dc, title, titleColor, titleEnd, p.bottom - 8, true, n, 151,
                     {0.62f, 0.62f, 0.65f, 1});
}

void PlaylistPanelView::drawRows(DrawContext& dc, bool savedList) {
    // The queue is copied from the store once per draw; saved lists come from the savedPlaylists
    // cache that reloadSavedPlaylists fills.
    std::vector<PlaylistItem> items;
    std::optional<int32_t> current;
    std::wstring activeId;
    if (savedList) {
        activeId = m_store.getActivePlaylistId();
    } else {
        items = m_store.getItems();
        current = m_store.getCurrentIndex();
    }
    const int32_t n = static_cast<int32_t>(savedList ? savedPlaylists.size() : items.size());
    const bool dragging = savedList ? vaultDragging : queueDragging;
    // dragIndex is checked against the current count because the list may have shrunk during the
    // drag.
    const bool dragValid = dragging && dragIndex >= 0 && dragIndex < n;
    const int32_t target = dragValid ? dragTarget(dragIndex, dragDeltaY, n) : -1;
    for (int32_t i = 0; i < n; ++i) {
        // The dragged row is skipped here and drawn last, so it appears above all the others.
        if (dragValid && i == dragIndex)
            continue;
        float offset = 0;
        // Rows between the dragged row and its target shift one row to open a gap: dragging row 2
        // to target 4 moves rows 3 and 4 up by 38.
        if (dragValid && target > dragIndex && i > dragIndex && i <= target)
            offset = -38;
        else if (dragValid && target < dragIndex && i >= target && i < dragIndex)
            offset = 38;
        drawRow(dc, savedList, i, offset, false, items, current, activeId);
    }
    if (dragValid)
        drawRow(dc, savedList, dragIndex, dragDeltaY, true, items, current, activeId);
}

void PlaylistPanelView::drawRow(DrawContext& dc, bool savedList, int32_t i, float offset,
                                bool dragged, const std::vector<PlaylistItem>& items,
                                std::optional<int32_t> current, const std::wstring& activeId) {
    const RectF& p = panelRect;
    const float listTop = p.top + 43;
    const float listBottom = savedList ? p.bottom - 8 : p.bottom - 46;
    const float scroll = savedList ? savedScroll : queueScroll;
    const float left = p.left + 10, right = p.right - 10;
    // Row i's top is the list top + 8 + 38*i, less the scroll, plus the drag offset; each row is
    // 32 high.
    const float top = listTop + 8 + 38 * static_cast<float>(i) - scroll + offset;
    const float bottom = top + 32;
    // Rows wholly outside the list are skipped; rows partly outside it are cut by the clip set in
    // drawTitleAndList.
    if (bottom < listTop || top > listBottom)
        return;
    const float middle = (top + bottom) / 2;
    const RectF row{left, top, right, bottom};
    const bool dragging = savedList ? vaultDragging : queueDragging;
    // Hover highlighting is suppressed while a drag is under way; only the dragged row is
    // highlighted.
    const bool highlighted = dragged || (!dragging && hoverRow == i);
    const bool editMode = savedList ? vaultEditMode : queueEditMode;
    // A saved list is marked when its id equals the active id, and an empty active id marks none;
    // a queue row is marked when it is the current index.
    const bool marked = savedList ? (!activeId.empty() && savedPlaylists[i].id == activeId)
                                  : (current && *current == i);
    const Formats* f = m_formats.get();

    // Only a dragged queue row gets the shadow, offset 2 below the row.
    if (!savedList && dragged)
        dc.fillRoundedRectangle({left, top + 2, right, bottom + 2}, 8, 8,
                                brush(4, {0, 0, 0, 0.45f}));
    ColorF background =
        marked ? ColorF{0.2f, 0.82f, 1, 0.18f} : ColorF{1, 1, 1, highlighted ? 0.10f : 0.04f};
    dc.fillRoundedRectangle(row, 8, 8, brush(5, background));
    if (highlighted)
        dc.drawRoundedRectangle(
            row, 8, 8, brush(6, marked ? ColorF{0.25f, 0.85f, 1, 0.45f} : ColorF{1, 1, 1, 0.2f}),
            1);
    // Row numbers are shown 1-based.
    drawText(dc, std::to_wstring(i + 1), f ? f->rowNumber.get() : nullptr,
             {left + 4, top, left + 32, bottom},
             marked ? ColorF{0.32f, 0.9f, 1, 1} : ColorF{0.9f, 0.9f, 0.92f, 1});
    // The right-hand box is the remove icon in edit mode and the drag handle otherwise.
    const RectF action{right - 28, middle - 12, right - 4, middle + 12};
    if (editMode) {
        if (highlighted && hoverRowPart == RowPart::Action)
            dc.fillRoundedRectangle(action, 6, 6, brush(2, {1, 0.32f, 0.32f, 0.2f}));
        drawIcon(dc, "minus.circle.fill", action, {1, 0.35f, 0.35f, 0.9f});
    } else {
        drawIcon(dc, "line.3.horizontal", action,
                 dragged ? kWhite : ColorF{0.65f, 0.65f, 0.68f, 1});
    }
    const ColorF titleColor = marked ? kWhite : ColorF{0.92f, 0.92f, 0.94f, 1};
    const platform::TextFormat* titleFormat =
        f ? (marked ? f->rowTitleCurrent.get() : f->rowTitle.get()) : nullptr;
    if (!savedList) {
        // Indexing is valid because, for the queue, n was taken from items.size().
        const PlaylistItem& item = items[i];
        const ColorF kind =
            item.isStream ? ColorF{0.32f, 0.88f, 1, 1} : ColorF{0.35f, 0.88f, 0.52f, 1};
        drawIcon(dc, item.isStream ? "globe" : "film",
                 {left + 36, middle - 5.5f, left + 47, middle + 5.5f}, kind);
        drawText(dc, item.displayLabel(), f ? f->rowLabel.get() : nullptr,
                 {left + 51, top, left + 124, bottom}, kind);
        drawText(dc, item.title, titleFormat, {left + 130, top, right - 32, bottom}, titleColor);
        return;
    }
    const SavedPlaylist& playlist = savedPlaylists[i];
    // Text 119 is formatted with the list's name and item count; outside edit mode the text stops
    // at right-110 to leave room for the three buttons.
    drawText(
        dc, formatLocalized(119, playlist.name.c_str(), static_cast<int>(playlist.items.size())),
        titleFormat, {left + 36, top, editMode ? right - 32 : right - 110, bottom}, titleColor);
    if (editMode)
        return;
    struct Button {
        RowPart part;
        const char* icon;
        float offset;
    };
    static const Button kButtons[] = {{RowPart::Export, "square.and.arrow.up", 30},
                                      {RowPart::Duplicate, "doc.on.doc", 56},
                                      {RowPart::Rename, "pencil", 82}};
    for (const Button& b : kButtons) {
        // Each box is 24 wide and ends 30, 56 or 82 from the right edge, so Export sits rightmost.
        const RectF box{right - b.offset - 24, middle - 12, right - b.offset, middle + 12};
        if (highlighted && hoverRowPart == b.part)
            dc.fillRoundedRectangle(box, 6, 6, brush(2, kHover));
        drawIcon(dc, b.icon, box, {0.78f, 0.78f, 0.82f, 1});
    }
}

void PlaylistPanelView::drawInputOverlay(DrawContext& dc) {
    const RectF& p = panelRect;
    const Formats* f = m_formats.get();
    // These ids are used for SaveAs; Rename and AddLink replace them below.
    int titleId = 146, promptId = 145;
    if (mode == PanelMode::Rename) {
        titleId = 143;
        promptId = 142;
    } else if (mode == PanelMode::AddLink) {
        titleId = 141;
        promptId = 140;
    }
    drawText(dc, localizedText(titleId), f ? f->title.get() : nullptr,
             {p.left + 12, p.top + 8, p.right - 44, p.top + 36}, kWhite);
    drawHeaderControl(dc, inputCloseButton, hoverControl == PanelControl::InputClose, kHover,
                      "xmark", kHeaderIcon);
    dc.fillRectangle({p.left, p.top + 42, p.right, p.top + 43}, brush(3, {1, 1, 1, 0.12f}));
    const float y0 = (p.top + 42 + p.bottom) / 2 - 52;
    drawText(dc, localizedText(promptId), f ? f->prompt.get() : nullptr,
             {p.left + 22, y0, p.right - 20, y0 + 20}, {0.78f, 0.78f, 0.82f, 1});
    dc.fillRoundedRectangle(inputFieldRect, 7, 7, brush(7, {1, 1, 1, 0.08f}));
    dc.drawRoundedRectangle(inputFieldRect, 7, 7, brush(8, {0.32f, 0.88f, 1, 0.55f}), 1);
    // The field is drawn only with an input format. Its four brushes are held at the same time, so
    // they take separate slots 9 to 12 and none overwrites another's colour.
    if (f && f->input) {
        const TextFieldBrushes brushes{&brush(9, kWhite), &brush(10, {0.52f, 0.52f, 0.56f, 1}),
                                       &brush(11, {0.24f, 0.68f, 0.98f, 0.38f}),
                                       &brush(12, {1, 1, 1, 0.96f})};
        textField.draw(&dc, f->input.get(),
                       {inputFieldRect.left + 10, inputFieldRect.top, inputFieldRect.right - 10,
                        inputFieldRect.bottom},
                       inputText, placeholder, brushes, platform::caretBlinkTimeMs());
    }
    // The Cancel and Confirm buttons are filled only while hovered, and their icons are drawn
    // after that, over the fill.
    if (hoverControl == PanelControl::InputCancel)
        dc.fillRoundedRectangle(inputCancelButton, 7, 7, brush(2, kHover));
    if (hoverControl == PanelControl::InputConfirm)
        dc.fillRoundedRectangle(inputConfirmButton, 7, 7, brush(2, {0.25f, 0.85f, 1, 0.22f}));
    drawIcon(dc, "xmark", inputCancelButton, kWhite);
    drawIcon(dc, "checkmark", inputConfirmButton, {0.32f, 0.9f, 1, 1});
}
