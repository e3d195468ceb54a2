#pragma once
// The player's one main window: the window and its menus, the render targets
// and the frame loop, the message handler with its timers and private
// messages, and the interface state. Belongs to the GUI thread; other threads
// reach it only through platform::MessageDispatcher (post, invalidate).
// Constructed once and never destroyed: the process ends without it.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/frame_loop.h"
#include "app/pointer_input.h"
#include "platform/draw.h"
#include "platform/gl_context.h"
#include "platform/window.h"
#include "playback/end_of_file_rules.h"
#include "ui/hud_drawing.h"
#include "ui/popup_category.h"
#include "ui/tooltip_dismissal.h"

class Presenter;
class MpvBackend;
class SeekPreview;
class SeekThumbnailBitmaps;
class PlaylistPanelView;
struct PlaylistItem;
class SubtitleOverlay;
class SubtitleController;
class QuickGuideModal;
class AboutModal;
struct KeyModifiers;
struct PlayerCommand;
enum class MotionTarget : int;
enum class ClarityPreset : int;
enum class ColorPreset : int;
namespace hud {
struct ControlsState;
}
namespace ui {
class OptionPopupModel;
class TuningOverlay;
struct PlaybackStats;
class UpdateStatusSource;
}  // namespace ui

// Private messages to the main window.
inline constexpr uint32_t WM_APP_PLAYBACK_ENDED = platform::WM_APP + 101;
inline constexpr uint32_t WM_APP_PLAYLIST_CHANGED = platform::WM_APP + 102;
inline constexpr uint32_t WM_APP_MOTION_ENGINE_STATUS = platform::WM_APP + 106;
inline constexpr uint32_t WM_APP_UPDATE_AVAILABLE = platform::WM_APP + 107;
inline constexpr uint32_t WM_APP_SEEK_PREVIEW_READY = platform::WM_APP + 108;
// The back end's embedded subtitle tracks changed (MpvBackend::kSubtitleTracksMessage).
inline constexpr uint32_t WM_APP_SUBTITLE_TRACKS_CHANGED = platform::WM_APP + 111;
// wParam of WM_APP_PLAYBACK_ENDED when libmpv gave up on the file instead of reaching its end.
inline constexpr uintptr_t kPlaybackEndedFailed = 1;

// Timers of the main window.
inline constexpr uint32_t IDT_TOAST = 1001;
inline constexpr uint32_t IDT_AUTO_HIDE = 1002;
inline constexpr uint32_t IDT_SEEK_HOVER = 1003;
inline constexpr uint32_t IDT_DEFERRED_RESIZE = 1004;
inline constexpr uint32_t IDT_CARET_BLINK = 1005;
inline constexpr uint32_t IDT_UPDATE_CHECK = 1006;
inline constexpr uint32_t IDT_UPDATE_PROGRESS = 1007;
inline constexpr uint32_t IDT_TUNING_ANIMATION = 1008;

// Owned objects of other subsystems; the deleter comes with the object, so
// this header needs only their names.
template <class T>
using Owned = std::unique_ptr<T, void (*)(T*)>;

class MainWindow {
public:
    MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // Creates and shows the window with its graphics; opens `commandLinePath`
    // when it names an existing file or folder. False: the program ends.
    [[nodiscard]] bool create(const std::wstring& commandLinePath);
    // Runs until the quit request; returns its exit code (0 on every normal path).
    int runMessageLoop();

    void showToast(std::wstring_view text, double seconds, bool withIcon);

private:
    friend class MainWindowTestAccess;

    intptr_t handleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);
    intptr_t handleAppMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);
    // Pointer, wheel, key, character and input-method messages (main_window_input.cpp).
    intptr_t handleInputMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);
    intptr_t handleTimer(uint32_t id);
    intptr_t handleCopyData(const platform::CopyDataRecord* record);
    intptr_t handleContextMenu(intptr_t lParam);
    void handleCommand(int id);
    void onSettingsChanged();
    // Opens the command line's path; on a first start then shows the guide, after which
    // an open failure is told again.
    void openAtStart(const std::wstring& commandLinePath, bool showGuide);
    void onModalClosed();
    void repaint();
    // Rebuilds the targets for a size held back during a live resize; stops its timer.

    // --- graphics (main_window_render.cpp)
    [[nodiscard]] bool initGraphics();
    bool createRenderTargets();
    void releaseRenderTargets();
    bool loadAppIcon();
    void toggleFullScreen();
    double readDisplayRefreshRate();
    void renderFrame();
    platform::SolidBrush* brush(unsigned slot, platform::ColorF color);
    void drawIdleCard(float width, float height);
    void drawOverlays(float width, float height, int pixelWidth, int pixelHeight);
    void drawTooltip(float width);
    // The control-bar button whose tooltip shows now; -1 for none.
    int tooltipButton() const;
    void drawToast(float width, float height);
    float measureTextWidth(std::wstring_view text, const platform::TextFormat* format) const;

    // --- on-screen interface (main_window_ui.cpp)
    ui::BrushProvider brushProvider();
    ui::OptionPopupModel& optionPopup();  // made on first use
    OptionPopupCategory popupCategory() const;
    bool optionPopupOpen() const { return popupCategory() != OptionPopupCategory::None; }
    void drawControlBar(float width, float height);
    void drawSeekPreview();
    void drawOptionPopup(float width, float height);
    void drawFineTunePanel(float width, float height);
    void drawPlaybackInfoPanel(float width, float height, int pixelWidth, int pixelHeight,
                               float top);
    void drawCompareLabels(float width, float height, int pixelWidth, int pixelHeight,
                           float* labelsBottom);
    void drawMotionTuningOverlay(float width, float height);
    void drawModals(float width, float height);
    void refreshPlaybackStats(double fallbackFps);
    void openOptionPopup(OptionPopupCategory category, int anchorButton);
    void rebuildOptionPopupItems(OptionPopupCategory category);
    // Pointer and keys while a modal is visible; true when a modal took them.
    bool modalMouseMove(float x, float y);
    bool modalMouseDown(float x, float y);
    bool modalKeyDown(uint32_t key);
    bool modalVisible() const;
    // The pointer is over a visible modal's button or link (updates its hover first).
    bool modalWantsHand();
    void ensureModals();
    void applyQtTranslations();
    std::filesystem::path appIconSvgPath() const;

    // --- menus (main_window_menus.cpp)
    void buildMenuBar();
    void updateMenuChecks();
    void showContextMenu(int x, int y);
    void applyInterfaceLanguage(int commandId);

    // --- playback hooks (main_window_playback.cpp): inert until the back end
    // and the subsystems that use it are wired in.
    bool backendHasMedia() const;
    bool backendIsPlaying() const;
    // libmpv's frame blending makes the pictures now (its display-synchronised mode runs).
    bool mpvBlendingShown() const;
    // The Universal Smooth notice, once a run, when the blending has really started.
    void announceMotionBlending();
    bool motionEngineBusy() const;
    bool pickVideoFrame();
    bool drawPickedFrame(int viewportWidth, int viewportHeight);
    void releasePickedFrame();
    void lockPresenter();
    void unlockPresenter();
    void stopPlayback();
    void shutdownPlayback();
    bool openMedia(const std::wstring& path, bool keepCurrentForNew);
    void showOpenDialog(bool folders);
    // Steps of the settings listener that reach playback and subtitles.
    void onSettingsChangedPlayback();

    // --- opening media and the end of a file (main_window_open.cpp)
    void onDropFiles(const platform::DroppedPaths& paths);
    void openPaths(const std::vector<std::wstring>& paths);
    // wParam of WM_APP_PLAYBACK_ENDED: kPlaybackEndedFailed when the file could not be played.
    // lParam: the back end's openId() the notice is about; a stale one is dropped.
    void handlePlaybackEnded(uintptr_t reason, uint64_t openId);
    // Presenter, back end, subtitle overlay and controller; false: the program ends.
    [[nodiscard]] bool initPlayback();

    // --- subtitles (main_window_subtitles.cpp), forwarded to the controller
    void updateSubtitleText(double t);
    void refreshSubtitleNow();
    void rebuildSubtitleTracks(const std::wstring& mediaPath);
    void addExternalSubtitleFiles(const std::vector<std::wstring>& paths, bool announce);
    void toggleSubtitles();
    void cycleSubtitleTrack();
    void openSubtitleFileDialog();
    void shiftSubtitleDelay(double deltaSec);
    void resetSubtitleDelay();
    void cycleSubtitleSize();
    void cycleSubtitleBackground();
    void drawSubtitles(float width, float height);
    // Rebuilds the track list when libmpv lists the file's embedded tracks after the open.
    void syncEmbeddedSubtitleTracks();

    // --- keys, commands, pointer and screenshots (main_window_keys.cpp,
    // main_window_commands.cpp, main_window_input.cpp, main_window_screenshot.cpp)
    void handleKeyDown(uint32_t key, intptr_t lParam, bool altHeld);
    KeyModifiers keyModifiers(bool altHeld) const;
    // Ctrl and Shift as a key message's event carried them.
    void noteKeyModifiers(intptr_t lParam);
    static bool isModifierKey(uint32_t key);
    void runEscapeCascade();

    // --- commands (main_window_commands.cpp): every key, menu item and button names one,
    // and each has its one function below.
    void runCommand(const PlayerCommand& command);
    void playPause();
    void stepThroughFolder(bool next);
    void seekBy(double seconds);
    void stepFrame(int direction);
    void cycleRepeat();
    void applySpeed(int speedIndex);
    void changeVolume(double step);
    void toggleMute();
    void cycleVolumeBoost();
    void toggleSpout();
    void zoomBy(double step);
    void resetZoom();
    void applyMotionTarget(MotionTarget target, bool restartPacing);
    void applyClarityPreset(ClarityPreset preset);
    void applyColorPreset(ColorPreset preset);
    void toggleMotionGuard();
    void togglePerMediaProfile(double toastSeconds);
    void toggleCompare();
    void togglePlaybackInfo();
    void resetAllSettings();
    void showCursorIfHidden();
    void showQuickGuideModal();
    void showAboutModal();
    void exportDiagnosticLogs();
    // --- frame-sharing sender (main_window_spout.cpp)
    void initSpoutSender();
    void setSpoutSending(bool on);
    void sendSpoutFrame();
    void shutdownSpoutSender();
    // --- seek-bar thumbnails (main_window_seek_preview.cpp)
    void initSeekPreview();
    void pointSeekPreviewAt(const std::wstring& path);
    void stopSeekPreview();
    bool playingNow() const;
    void repaintUnlessPlaying();
    bool isTextInputActive() const;
    void updateCaretTimer();
    void onChar(uint32_t unit);
    void onImeEndComposition();
    hud::ControlsState controlsHitState() const;
    bool isPointerOverControls(float x, float y) const;
    void showControlsNow();
    void setControlsVisible(bool visible, bool fade);
    void showCursorAndRestartAutoHide();
    void onAutoHideTimer();
    void onSeekHoverTimer();
    // The automatic update check (main_window_update.cpp).
    void onUpdateCheckTimer();
    void announceUpdate();
    void onMouseLeave();
    void endFineTuneDrag();
    bool hudMouseMove(float x, float y, bool pointerMoved);
    bool hudMouseDown(float x, float y);
    bool hudMouseUp(float x, float y);
    // The control-bar button under the pointer, kept in step on every pointer move.
    void updateButtonHover(float x, float y);
    void setHoveredButton(int button);
    void onMouseMove(float x, float y);
    void onLeftButtonDown(float x, float y);
    void onLeftButtonUp(float x, float y);
    void onLeftButtonDoubleClick(float x, float y);
    void onMouseWheel(int delta);
    void onMouseHorizontalWheel(int delta);
    void closeOptionPopup();
    // The back end moved to another file of the folder: thumbnails, subtitles, title follow.
    void folderFileOpened();
    void folderStepOpened(int toastId);
    void restartMedia();
    void handleControlButton(int button);
    void toggleFineTunePanel();
    void togglePlaylistPanel();

    // --- play queue and playlist card (main_window_playlist.cpp)
    void initPlaylistPanel();
    bool playlistPanelVisible() const;
    int playlistPanelMode() const;  // 0 queue, 1 saved playlists, 2..4 text input
    void drawPlaylistPanel(float width);
    void onPlaylistChanged();
    void closePlaylistPanel();  // hidden, back to the queue; the pointer has not entered
    void onPanelClosed();
    void onPanelModalDialog(bool open);
    // Pointer routing; true when the card took the event.
    bool playlistMouseMove(float x, float y);
    bool playlistMouseDown(float x, float y);
    bool playlistMouseUp(float x, float y);
    bool playlistDoubleClick(float x, float y);
    bool playlistWheel(int delta);
    bool playlistWantsIBeam() const;
    // The card keeps the controls shown (not yet entered, or asking for text).
    bool playlistHoldsControls() const;
    bool pointInPlaylistPanel(float x, float y) const;
    // Keys while the card asks for text; true: the key was swallowed.
    bool playlistKeyDown(uint32_t key);
    void playlistEscape(int escapeStep);
    void onImeComposition(const std::u16string& composition, const std::u16string& result);
    void addCurrentVideoToPlaylist();
    void playPlaylistItem(const PlaylistItem& item, bool keepCurrentForNew);
    // Previous/Next through a non-empty queue; false when the queue is empty.
    bool playQueueStep(bool next);
    // The queue's next item at the end of a file; false when nothing was played.
    bool playQueueAfterEnd(bool wrap);
    // Several files or a folder: queued, the first one played; false when none was a video.
    bool openBatch(const std::vector<std::wstring>& media);
    // A file just opened: current in the queue when it is there, with its size and rate.
    void noteOpenedInQueue(const std::wstring& path);
    void saveScreenshot();

    // --- window and graphics
    std::unique_ptr<platform::Window> m_window;
    float m_dpiScale = 1.0f;
    double m_displayRefreshHz = 120.0;
    bool m_mouseTracking = false;
    bool m_fullScreen = false;
    bool m_cursorHidden = false;
    platform::WindowPlacement m_savedPlacement;
    bool m_targetsCreated = false;  // the first render targets exist (swap chain made)
    frame_loop::DeferredResize m_deferredResize;
    std::unique_ptr<platform::FrameTargets> m_frameTargets;  // the window's 8-bit buffer
    platform::GlTimer m_presenterTimer;  // the presenter pass's GPU time, for display sync
    std::unique_ptr<platform::DrawContext> m_d2dContext;
    std::unique_ptr<platform::Bitmap> m_appIconBitmap;
    std::array<std::unique_ptr<platform::SolidBrush>, 16> m_brushes;
    std::unique_ptr<platform::TextFormat> m_idleTitleFormat, m_idleVersionFormat, m_toastFormat,
        m_tooltipFormat, m_timeFormat, m_infoHeadingFormat, m_infoLabelFormat, m_infoValueFormat,
        m_compareTitleFormat, m_compareStatsFormat, m_popupFormat, m_panelTitleFormat,
        m_panelTextFormat, m_panelValueFormat, m_iconLabelFormat, m_seekTimeFormat;
    // The option popup's entries, plain and checked.
    std::unique_ptr<platform::TextFormat> m_popupItemFormat, m_popupCheckedItemFormat;

    // --- other subsystems' objects
    Owned<Presenter> m_presenter{nullptr, nullptr};
    Owned<MpvBackend> m_backend{nullptr, nullptr};
    Owned<SeekPreview> m_seekPreview{nullptr, nullptr};
    Owned<SeekThumbnailBitmaps> m_seekThumbnailBitmaps{nullptr, nullptr};  // the hover card's view
    Owned<PlaylistPanelView> m_playlistPanel{nullptr, nullptr};
    Owned<SubtitleOverlay> m_subtitleOverlay{nullptr, nullptr};
    Owned<QuickGuideModal> m_quickGuide{nullptr, nullptr};
    Owned<AboutModal> m_about{nullptr, nullptr};
    Owned<SubtitleController> m_subtitles{nullptr, nullptr};  // tracks, selection, clock
    // The frame picked for this vsync: ring textures, valid until the next pick.
    unsigned m_pickedFrame = 0;
    // What the last full pass put on screen: a pass that would draw the same again
    // (same frame, view and targets, an overlay that did not change, nothing asked to
    // repaint) is skipped.
    struct PresentedKey {
        unsigned texture = 0;
        int slot = -1;
        uint64_t generation = 0;
        uint64_t targets = 0;
        float zoom = 1, panX = 0, panY = 0;
        bool compare = false;
        bool operator==(const PresentedKey&) const = default;
    };
    PresentedKey m_pickedKey, m_presentedKey;
    bool m_presentedOverlayEmpty = false;
    // Interface changes asked for (repaint), and how many of them the last presented pass
    // had seen when it drew: one asked for while a pass draws is not lost with it.
    uint64_t m_interfaceChanges = 1;
    uint64_t m_presentedChanges = 0;
    unsigned m_pickedCompare = 0;
    EndOfFileRules m_endRules;  // stops the folder walk when every file fails
    // The back end's track-list generation the subtitle tracks were built on.
    uint64_t m_embeddedTracksGeneration = 0;
    bool m_universalSmoothNoticeShown = false;

    // --- window state
    bool panelPointerEntered = false;
    bool dialogOpen = false;
    bool m_inMenuLoop = false;

    // --- interface state
    platform::RectF m_idleOpenButtonRect;
    bool m_idleOpenHovered = false;
    bool m_idleOpenPressed = false;
    float m_lastMouseX = -1, m_lastMouseY = -1;
    bool m_controlsVisible = true;
    float m_controlsOpacity = 1.0f;
    float m_controlsTargetOpacity = 1.0f;
    double m_lastFrameTime = 0;
    bool m_fadeActive = false;
    bool m_tuningTimerActive = false;
    platform::RectF m_controlBarRect;
    int m_hoveredButton = -1;
    ui::TooltipDismissal m_tooltipDismissal;  // a pressed button's tooltip waits for a leave
    bool m_seekDragging = false;
    double m_seekDragFraction = 0;  // 0..1 along the seek bar while dragging
    bool m_seekHovering = false;
    bool m_fineTuneVisible = false;
    // --- pointer and keys (main_window_input.cpp, main_window_keys.cpp)
    // As the last key, mouse or wheel message carried them; cleared when focus goes.
    bool m_ctrlHeld = false;
    bool m_shiftHeld = false;
    HorizontalWheelSeek m_horizontalWheel;
    bool m_panning = false;
    float m_panLast[2] = {0, 0};
    // What took the last press: where the double click it starts may go.
    PressTaker m_lastPressTaker = PressTaker::Video;
    bool m_caretTimerActive = false;
    std::array<platform::RectF, 21> m_buttonRects{};
    int m_pressedButton = -1;
    platform::RectF m_volumeSliderRect;
    bool m_volumeDragging = false;
    platform::RectF m_seekBarRect;
    double m_seekHoverFraction = 0;
    bool m_seekPreviewShown = false;
    float m_seekHoverX = 0;
    bool m_optionPopupPointerEntered = false;
    platform::RectF m_optionPopupRect;
    int m_hoveredOptionItem = -1;
    platform::RectF m_fineTunePanelRect, m_upscalingSwitchRect, m_perVideoSwitchRect;
    std::array<platform::RectF, 5> m_sliderRects{};
    int m_draggedSlider = -1;
    std::wstring m_toastText;
    std::wstring m_toastAfterModal;  // shown when the modal in front of it closes
    bool m_toastWithIcon = false;
    double m_toastExpiry = 0;
    // --- on-screen interface (main_window_ui.cpp)
    Owned<ui::OptionPopupModel> m_optionPopup{nullptr, nullptr};  // category and items
    Owned<ui::TuningOverlay> m_tuningOverlay{nullptr, nullptr};
    Owned<ui::PlaybackStats> m_playbackStats{nullptr, nullptr};
    // Set by the update checker once it is wired in; may stay null.
    ui::UpdateStatusSource* m_updateStatus = nullptr;
};
