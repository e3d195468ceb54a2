#pragma once
// The playlist card above the control bar: the play queue, the saved
// playlists, and three one-line input overlays (a name to save the queue
// under, a new name of a saved playlist, a link to add). It draws itself in
// DIPs with the draw layer, tracks the pointer, carries out clicks through the
// store's operations, reorders rows by dragging and reports to the user
// through onShowMessage. The store is read as copies; no lock is held while
// drawing. GUI thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/draw.h"
#include "playlist/playlist_item.h"
#include "playlist/text_field.h"

class PlaylistStore;
using MessageCallback = std::function<void(const std::wstring&)>;

enum class PanelMode : int32_t {
    Queue = 0,
    SavedPlaylists = 1,
    SaveAs = 2,
    Rename = 3,
    AddLink = 4
};

enum class PanelControl : int32_t {
    None = -1,
    QueueEdit = 0,
    QueueClearAll = 1,
    QueueDone = 2,
    QueueClose = 3,
    SavedImport = 10,
    SavedClearAll = 11,
    SavedDone = 12,
    SavedBack = 13,
    SavedEdit = 14,
    InputClose = 20,
    InputCancel = 21,
    InputConfirm = 22,
};

enum class RowPart : int32_t { Body = -1, Action = 1, Rename = 2, Duplicate = 3, Export = 4 };

class PlaylistPanelView {
public:
    // Works on `store` (the process-wide one in the player).
    explicit PlaylistPanelView(PlaylistStore& store);
    ~PlaylistPanelView();
    PlaylistPanelView(const PlaylistPanelView&) = delete;
    PlaylistPanelView& operator=(const PlaylistPanelView&) = delete;

    // --- installed by the main window
    std::function<void(const PlaylistItem&, int32_t row)> onPlayItem;
    std::function<void(const std::wstring&)> onShowMessage;
    std::function<void()> onClose;
    std::function<void(bool open)> onModalDialog;
    std::function<void()> repaint;  // empty: nothing is repainted
    ClipboardAccess clipboard;

    // Makes the nine text formats; false when none could be made.
    bool initResources();
    // Places the card over the control bar `barRect` in a window `windowWidth`
    // DIPs wide and stores every hit rectangle of the current view, as drawing does.
    void layout(const platform::RectF& barRect, float windowWidth, float clearAllWidth);
    // Draws the card when visible.
    void draw(platform::DrawContext* dc, const platform::RectF& barRect, float windowWidth);
    // After a queue change, when shown and after a file dialog: reloads the saved
    // list in that view; leaves an input overlay for the queue; clamps the scroll.
    void refresh();
    void reloadSavedPlaylists();

    // --- pointer (window DIPs); true when the panel used the event
    bool onMouseMove(float x, float y);
    bool onLeftButtonDown(float x, float y, bool shift);
    bool onLeftButtonUp(float x, float y);
    // Double click in the text field of an overlay.
    void onDoubleClick(float x, float y);
    // Wheel over the card: scrolls the list of the view by -(delta / 120) * 38 DIPs.
    void onWheel(int delta);
    // A typed UTF-16 unit (0x20 and above, not 0x7F) into an overlay's text.
    void onChar(char16_t unit);
    // Input-method text: the composition shown at the caret, or its result inserted.
    void onComposition(std::u16string_view text);
    void onCompositionResult(std::u16string_view text);
    // Keys other than Escape and Enter while an overlay is open.
    bool onKey(uint32_t virtualKey, bool ctrl, bool shift);

    void openSaveAsOverlay();
    void openRenameOverlay(const SavedPlaylist& playlist);
    void openUrlOverlay();
    void cancelInputOverlay();
    void confirmInputOverlay();
    // Hides the card and returns it to the queue with edit, drag and hover state cleared.
    void hide();
    bool inInputMode() const;

    // --- state, read by the main window and tests
    bool visible = false;
    bool queueEditMode = false;
    bool vaultEditMode = false;
    PanelMode mode = PanelMode::Queue;
    platform::RectF panelRect;
    float queueScroll = 0;
    float savedScroll = 0;
    platform::RectF queueEditButton, queueDoneButton, queueClearAllButton, queueCloseButton;
    std::array<platform::RectF, 4> queueFooterButtons{};
    platform::RectF savedImportButton, savedEditButton, savedDoneButton, savedClearAllButton,
        savedBackButton;
    platform::RectF inputCloseButton, inputCancelButton, inputConfirmButton, inputFieldRect;
    std::u16string inputText;
    TextField textField;
    std::u16string placeholder;
    std::wstring renameTargetId;
    std::vector<SavedPlaylist> savedPlaylists;
    PanelControl hoverControl = PanelControl::None;
    int32_t hoverFooterButton = -1;
    int32_t hoverRow = -1;
    RowPart hoverRowPart = RowPart::Body;
    int32_t pressedRow = -1;
    bool queueDragging = false;
    bool vaultDragging = false;
    int32_t dragIndex = -1;
    float dragStartY = 0;
    float dragDeltaY = 0;

    // Largest scroll offset of a list of `count` rows.
    static float scrollLimit(size_t count, bool savedList);
    // Row index the pointer (x, y) hits and its part; false for none.
    bool rowAt(float x, float y, bool savedList, size_t count, int32_t& row, RowPart& part) const;
    // Where a dragged row lands: dragIndex + round(dragDeltaY / 38), clamped.
    static int32_t dragTarget(int32_t dragIndex, float dragDeltaY, int32_t count);

private:
    struct Formats;
    const platform::SolidBrush& brush(unsigned slot, platform::ColorF color);
    void requestRepaint();
    void drawHeaderControl(platform::DrawContext& dc, const platform::RectF& box, bool hovered,
                           platform::ColorF highlight, const char* icon, platform::ColorF color);
    // Header icon of a list card: a trash can in edit mode. Returns the title's colour.
    platform::ColorF drawTitleIcon(platform::DrawContext& dc, bool editMode);
    // Edit mode's Done and, with rows, Clear all. Returns where the title must end.
    float drawEditControls(platform::DrawContext& dc, const platform::RectF& doneButton,
                           PanelControl done, const platform::RectF& clearAllButton,
                           PanelControl clearAll, int rowCount);
    // Title, the rule under it and the clipped list (or its empty text) down to listBottom.
    void drawTitleAndList(platform::DrawContext& dc, std::wstring_view title,
                          platform::ColorF titleColor, float titleEnd, float listBottom,
                          bool savedList, int rowCount, int emptyTextId,
                          platform::ColorF emptyColor);
    void drawQueue(platform::DrawContext& dc);
    void drawSavedPlaylists(platform::DrawContext& dc);
    void drawInputOverlay(platform::DrawContext& dc);
    void drawRows(platform::DrawContext& dc, bool savedList);
    void drawRow(platform::DrawContext& dc, bool savedList, int32_t i, float offset, bool dragged,
                 const std::vector<PlaylistItem>& items, std::optional<int32_t> current,
                 const std::wstring& activeId);
    void drawIcon(platform::DrawContext& dc, std::string_view name, const platform::RectF& box,
                  platform::ColorF color);
    void drawText(platform::DrawContext& dc, std::wstring_view text, const platform::TextFormat* f,
                  const platform::RectF& box, platform::ColorF color);
    void clampQueueScroll();
    MessageCallback messageCallback() const;

    PlaylistStore& m_store;
    std::unique_ptr<Formats> m_formats;
    std::array<std::unique_ptr<platform::SolidBrush>, 16> m_brushes;
};
