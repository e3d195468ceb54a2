// The on-screen interface's members of the main window: gathering the state
// each overlay is drawn from, drawing it through player/ui and publishing the
// rectangles the pointer code hit-tests.

#include <algorithm>
#include <filesystem>

#include "app/control_button.h"
#include "app/main_window.h"
#include "app/player_command.h"
#include "app/seek_thumbnail_bitmaps.h"
#include "core/folders.h"
#include "core/localization.h"
#include "core/playback_options.h"
#include "core/settings.h"
#include "core/text_utils.h"
#include "motion/motion_engine.h"
#include "platform/desktop.h"
#include "playback/mpv_backend.h"
#include "playback/presenter.h"
#include "playlist/playlist_store.h"
#include "subtitles/subtitle_controller.h"
#include "ui/compare_labels.h"
#include "ui/control_bar.h"
#include "ui/fine_tune_panel.h"
#include "ui/idle_card.h"
#include "ui/modals.h"
#include "ui/option_popup.h"
#include "ui/playback_info.h"
#include "ui/seek_preview_card.h"
#include "ui/tooltip.h"
#include "ui/tuning_overlay.h"

using namespace platform;

// Wraps brush() in a callable that each ui draw function uses to fetch brushes by slot and colour.
// It captures this, so whatever keeps it must not outlive the window.
ui::BrushProvider MainWindow::brushProvider() {
    return [this](unsigned slot, ColorF color) { return brush(slot, color); };
}

// Snapshots backend, settings and pointer state into a ControlBarState, draws the bar, then stores
// the rectangles the pointer code hit-tests. Without a Direct2D context nothing is drawn and the
// previous rectangles stay.
void MainWindow::drawControlBar(float width, float height) {
    if (!m_d2dContext)
        return;
    const Settings& settings = Settings::instance();
    ui::ControlBarState s;
    s.alpha = m_controlsOpacity;
    s.hoveredButton = m_hoveredButton;
    // Without media, position and duration keep the state's defaults.
    s.hasMedia = backendHasMedia() && m_backend;
    if (s.hasMedia) {
        s.position = m_backend->timePos();
        s.duration = m_backend->duration();
    }
    s.seekHovering = m_seekHovering;
    s.seekDragging = m_seekDragging;
    s.seekHoverFraction = m_seekHoverFraction;
    s.seekDragFraction = m_seekDragFraction;
    s.playing = m_backend && backendIsPlaying();
    s.muted = settings.isMuted;
    s.volume = settings.volume;
    s.volumeBoost = settings.volumeBoost;
    s.speedChanged = settings.speedIndex != 2;
    s.repeatOn = settings.repeatMode != RepeatMode::Off;
    s.repeatOne = settings.repeatMode == RepeatMode::One;
    s.subtitleActive = m_subtitles && m_subtitles->hasActiveSubtitleTrack();
    s.motionOn = settings.motionTarget != MotionTarget::Off;
    s.clarityOn = settings.clarityPreset != ClarityPreset::Off;
    s.colorOn = settings.colorPreset != ColorPreset::Off;
    s.popupCategory = popupCategory();
    s.fineTuneVisible = m_fineTuneVisible;
    s.playlistVisible = playlistPanelVisible();
    // The queue is copied only while the panel is hidden (it decides nothing otherwise).
    s.queueHasItems = !s.playlistVisible && PlaylistStore::instance().itemCount() > 0;
    s.compareOn = m_presenter && m_presenter->compareMode();
    s.showPlaybackInfo = settings.showPlaybackInfo;
    s.fullScreen = m_fullScreen;
    const ui::ControlBarResources resources{m_timeFormat.get(), m_iconLabelFormat.get(),
                                            m_appIconBitmap.get()};
    const ui::ControlBarLayout layout = ui::drawControlBar(
        *m_d2dContext, brushProvider(), resources, s, width, height, m_seekHoverX);
    m_controlBarRect = layout.bar;
    // Compared before the stored rectangles are overwritten, so a new layout can be detected.
    const bool buttonsMoved = layout.buttons != m_buttonRects;
    m_buttonRects = layout.buttons;
    m_volumeSliderRect = layout.volumeSlider;
    m_seekBarRect = layout.seekBar;
    // Buttons laid out anew (the bar's first showing, a new window size) under a resting
    // pointer: the one under it is hovered now, not at the next move.
    if (buttonsMoved && m_mouseTracking && m_controlsVisible)
        updateButtonHover(m_lastMouseX, m_lastMouseY);
}

// --- option popup

ui::OptionPopupModel& MainWindow::optionPopup() {
    // Built on first use and then kept. The host callbacks route popup actions back into the
    // window: choices go through runCommand, and subtitle items go to the controller, which may be
    // absent, so each callback checks for it. Every callback captures this.
    if (!m_optionPopup) {
        ui::OptionPopupHost host;
        host.showToast = [this](std::wstring_view text, double seconds) {
            showToast(text, seconds, false);
        };
        host.choose = [this](OptionPopupCategory category, int value) {
            runCommand(popupChoiceCommand(category, value));
        };
        // Copied at each call, so the popup always lists the current tracks. The list is empty
        // without a controller.
        host.subtitleTrackLabels = [this] {
            std::vector<std::wstring> labels;
            if (m_subtitles) {
                for (const SubtitleTrack& track : m_subtitles->tracks())
                    labels.push_back(track.label);
            }
            return labels;
        };
        host.subtitleIndex = [this] { return m_subtitles ? m_subtitles->selectedIndex() : -1; };
        host.selectSubtitleTrack = [this](int index) {
            if (m_subtitles)
                m_subtitles->selectSubtitleTrack(index, true);
        };
        host.openSubtitleFileDialog = [this] { openSubtitleFileDialog(); };
        host.cycleSubtitleSize = [this] { cycleSubtitleSize(); };
        host.cycleSubtitleBackground = [this] { cycleSubtitleBackground(); };
        host.shiftSubtitleDelay = [this](double delta) { shiftSubtitleDelay(delta); };
        host.resetSubtitleDelay = [this] { resetSubtitleDelay(); };
        host.repaint = [this] { repaint(); };
        auto* model = new ui::OptionPopupModel(Settings::instance(), std::move(host));
        // Clears the hover index and the pointer-entered flag, so a reopened popup starts without
        // stale hover.
        model->onClosed = [this] {
            m_hoveredOptionItem = -1;
            m_optionPopupPointerEntered = false;
            repaint();
        };
        m_optionPopup =
            Owned<ui::OptionPopupModel>(model, [](ui::OptionPopupModel* p) { delete p; });
    }
    return *m_optionPopup;
}

OptionPopupCategory MainWindow::popupCategory() const {
    // Reports None until the popup is first built, so asking for the category never creates the
    // model.
    return m_optionPopup ? m_optionPopup->category() : OptionPopupCategory::None;
}

void MainWindow::openOptionPopup(OptionPopupCategory category, int anchorButton) {
    ui::OptionPopupModel& popup = optionPopup();
    // Choosing the category that is already open closes it, which makes each button a toggle.
    if (category == popup.category()) {
        popup.close();
        return;
    }
    // Opening a popup hides the fine-tune panel and the playlist panel, so only one of them shows
    // at a time.
    m_fineTuneVisible = false;
    closePlaylistPanel();  // as its own close control does; clears the pointer-entered flag
    popup.open(category, anchorButton);
    m_optionPopupPointerEntered = false;
    m_hoveredOptionItem = -1;
    // The controls are shown because the popup is laid out against the control bar and its anchor
    // button.
    setControlsVisible(true, true);
    repaint();
}

void MainWindow::rebuildOptionPopupItems(OptionPopupCategory category) {
    // Goes through optionPopup(), so the model is built if it does not exist yet.
    optionPopup().rebuild(category);
}

void MainWindow::drawOptionPopup(float width, float /*height*/) {
    if (!m_d2dContext || !m_optionPopup || !m_optionPopup->isOpen())
        return;
    const int anchor = m_optionPopup->anchorButton();
    // An anchor outside the button range gets an empty rectangle instead of an out-of-range read
    // of m_buttonRects.
    const RectF anchorRect =
        anchor >= 0 && anchor < kControlButtonCount ? m_buttonRects[anchor] : RectF{};
    const ui::OptionPopupResources resources{m_popupFormat.get(), m_popupItemFormat.get(),
                                             m_popupCheckedItemFormat.get()};
    const RectF card = ui::drawOptionPopup(*m_d2dContext, brushProvider(), resources,
                                           m_optionPopup->category(), m_optionPopup->items(),
                                           m_hoveredOptionItem, Settings::instance().subtitleDelay,
                                           m_controlBarRect, anchorRect, width);
    // Only a non-empty card replaces the stored hit rectangle; an empty one leaves the previous
    // one in place.
    if (card.right > card.left)
        m_optionPopupRect = card;
}

// --- tooltip

int MainWindow::tooltipButton() const {
    // A tooltip shows only for an in-range hovered button, while the controls are visible, no
    // popup is open and the dismissal rule does not hide that button. Otherwise the result is -1.
    const bool shown =
        m_controlsVisible && m_hoveredButton >= 0 && m_hoveredButton < kControlButtonCount &&
        popupCategory() == OptionPopupCategory::None && !m_tooltipDismissal.hides(m_hoveredButton);
    return shown ? m_hoveredButton : -1;
}

// Picks one tooltip source, builds its text and anchor point, and draws nothing when the text is
// empty.
void MainWindow::drawTooltip(float width) {
    if (!m_d2dContext)
        return;
    std::wstring text;
    float centre = 0, top = 0;
    // The idle open button takes precedence while there is no media. Its tip is centred on the
    // button, 8 DIPs below it.
    if (!backendHasMedia() && m_idleOpenHovered) {
        text = ui::idleOpenTooltip();
        centre = (m_idleOpenButtonRect.left + m_idleOpenButtonRect.right) / 2;
        top = m_idleOpenButtonRect.bottom + 8;
    } else if (const int button = tooltipButton(); button >= 0) {
        const Settings& settings = Settings::instance();
        ui::TooltipState s;
        s.playing = m_backend && backendIsPlaying();
        s.muted = settings.isMuted;
        s.volume = settings.volume;
        s.volumeBoost = settings.volumeBoost;
        s.speedIndex = settings.speedIndex;
        s.repeatMode = settings.repeatMode;
        s.motionTarget = settings.motionTarget;
        s.clarityPreset = settings.clarityPreset;
        s.colorPreset = settings.colorPreset;
        s.subtitleEnabled = settings.subtitleEnabled;
        if (m_subtitles) {
            for (const SubtitleTrack& track : m_subtitles->tracks())
                s.subtitleTrackLabels.push_back(track.label);
            s.subtitleIndex = m_subtitles->selectedIndex();
        }
        s.subtitleDelay = settings.subtitleDelay;
        // The queue's item count is narrowed to int for the tooltip state.
        s.queueCount = static_cast<int>(PlaylistStore::instance().itemCount());
        s.fullScreen = m_fullScreen;
        text = ui::controlButtonTooltip(button, s);
        const RectF& r = m_buttonRects[button];
        centre = (r.left + r.right) / 2;
        // Control-button tips are centred on the button and placed 32 DIPs above the top of the
        // bar.
        top = m_controlBarRect.top - 32;
    }
    if (text.empty())
        return;
    ui::drawTooltipBox(*m_d2dContext, brushProvider(), m_tooltipFormat.get(), text, centre, top,
                       width);
}

// --- seek preview

void MainWindow::drawSeekPreview() {
    // Drawn only while media is open. A drag shows its own fraction; otherwise the hover fraction
    // is shown.
    if (!m_d2dContext || !m_backend || !backendHasMedia())
        return;
    ui::SeekPreviewInputs in;
    in.duration = m_backend->duration();
    in.dragging = m_seekDragging;
    in.fraction = m_seekDragging ? m_seekDragFraction : m_seekHoverFraction;
    in.markerX = m_seekHoverX;
    in.displayWidth = m_backend->displayWidth();
    in.displayHeight = m_backend->displayHeight();
    in.videoWidth = m_backend->videoWidth();
    in.videoHeight = m_backend->videoHeight();
    // The thumbnail worker's bitmaps seen through the card's interface.
    class Thumbnails : public ui::SeekThumbnailSource {
    public:
        explicit Thumbnails(SeekThumbnailBitmaps* bitmaps) : m_bitmaps(bitmaps) {}
        // Without bitmaps the adapter is never ready and returns no thumbnail. It lives on the
        // stack only for the single drawSeekPreview call below.
        bool ready() const override { return m_bitmaps && m_bitmaps->ready(); }
        const Bitmap* thumbnail(double seconds, bool dragging) override {
            return m_bitmaps ? m_bitmaps->thumbnail(seconds, dragging) : nullptr;
        }

    private:
        SeekThumbnailBitmaps* m_bitmaps;
    } thumbnails(m_seekThumbnailBitmaps.get());
    // The adapter is passed only when the bitmaps exist; otherwise the card gets no thumbnail
    // source.
    ui::drawSeekPreview(*m_d2dContext, brushProvider(), m_seekTimeFormat.get(),
                        m_seekThumbnailBitmaps ? &thumbnails : nullptr, in, m_controlBarRect);
}

// --- fine-tune panel

void MainWindow::drawFineTunePanel(float width, float /*height*/) {
    // Draws the panel from the current settings and stores its switch, slider and panel rectangles
    // for hit-testing. Nothing is drawn or stored while the panel is hidden.
    if (!m_d2dContext || !m_fineTuneVisible)
        return;
    const Settings& s = Settings::instance();
    ui::FineTuneValues values;
    values.upscaling = s.clarityEnabled;
    // The five strengths in the order the panel receives them.
    values.values = {s.sharpenStrength, s.denoiseStrength, s.vibranceStrength, s.contrastStrength,
                     s.brightnessBoost};
    values.perVideo = s.perMediaProfileEnabled;
    const ui::FineTuneResources resources{m_panelTitleFormat.get(), m_panelTextFormat.get(),
                                          m_panelValueFormat.get()};
    const ui::FineTuneLayout layout = ui::drawFineTunePanel(
        *m_d2dContext, brushProvider(), resources, values, width, m_controlBarRect);
    m_fineTunePanelRect = layout.panel;
    m_upscalingSwitchRect = layout.upscalingRow;
    m_perVideoSwitchRect = layout.perVideoRow;
    m_sliderRects = layout.sliders;
}

// --- playback statistics, information panel and compare labels

void MainWindow::refreshPlaybackStats(double fallbackFps) {
    // The statistics object is created on first use. The backend pointer and a has-backend flag go
    // in together; without a backend the measured rate is passed as 0.
    if (!m_playbackStats)
        m_playbackStats = Owned<ui::PlaybackStats>(new ui::PlaybackStats(),
                                                   [](ui::PlaybackStats* p) { delete p; });
    MpvBackend* backend = m_backend.get();
    m_playbackStats->refresh(
        monotonicSeconds(), backend != nullptr, backend ? backend->measuredFps() : 0.0, fallbackFps,
        [backend] { return backend->motionEngineName(); },
        [backend] { return backend->engineLineStatus(); });
}

namespace {

// Upscaling counts as on when the presenter reports it upscaled, or when a clarity preset is
// chosen with clarity enabled. For example, preset Off with a presenter that did not upscale gives
// false even when clarityEnabled is set.
bool upscalingNow(const Presenter* presenter, const Settings& s) {
    return (presenter && presenter->upscaled()) ||
           (s.clarityPreset != ClarityPreset::Off && s.clarityEnabled);
}

// Both the info panel's and the compare labels' inputs pass through this as PresentationInputs, so
// both show the same settings-derived values.
void fillPresentationInputs(ui::PresentationInputs& in, const Settings& s,
                            const Presenter* presenter, double displayHz, int pixelWidth,
                            int pixelHeight) {
    in.speedIndex = s.speedIndex;
    in.motionTarget = s.motionTarget;
    in.displayHz = displayHz;
    in.upscaling = upscalingNow(presenter, s);
    in.clarityPreset = s.clarityPreset;
    in.sharpen = s.sharpenStrength;
    in.denoise = s.denoiseStrength;
    in.colorPreset = s.colorPreset;
    in.vibrance = s.vibranceStrength;
    in.contrast = s.contrastStrength;
    in.brightness = s.brightnessBoost;
    in.pixelWidth = pixelWidth;
    in.pixelHeight = pixelHeight;
}

}  // namespace

void MainWindow::drawPlaybackInfoPanel(float width, float /*height*/, int pixelWidth,
                                       int pixelHeight, float top) {
    if (!m_d2dContext)
        return;
    const Settings& s = Settings::instance();
    ui::PlaybackInfoInputs in;
    in.haveBackend = m_backend != nullptr;
    // Without a backend the source rate falls back to 24, which also becomes the statistics'
    // fallback.
    in.sourceFps = m_backend ? m_backend->sourceFps() : 24.0;
    // Refreshed before shownFps and the engine status are read further down, so the panel shows
    // this call's values.
    refreshPlaybackStats(in.sourceFps);
    if (m_backend) {
        in.hasMedia = m_backend->hasMedia();
        in.fileName = m_backend->fileName();
        in.sizeText = m_backend->sizeText();
        in.formatLabel = m_backend->formatLabel();
        in.videoLabel = m_backend->videoLabel();
        in.audioLabel = m_backend->audioLabel();
        in.videoWidth = m_backend->videoWidth();
        in.videoHeight = m_backend->videoHeight();
        // Named by what runs: the blending only while it is on, the AI only while it
        // keeps up, and a start-up verdict before either.
        in.universal = mpvBlendingShown();
        in.aiReady = m_backend->aiShowing();
    }
    fillPresentationInputs(in, s, m_presenter.get(), m_displayRefreshHz, pixelWidth, pixelHeight);
    in.shownFps = m_playbackStats->shownFps;
    in.engineStatusText = m_playbackStats->engineStatusText;
    in.engineStatusId = m_playbackStats->engineStatusId;
    in.motionGuard = s.motionGuardEnabled;
    in.spout = s.spoutSenderEnabled;
    const ui::PlaybackInfoResources resources{m_infoHeadingFormat.get(), m_infoValueFormat.get(),
                                              m_infoLabelFormat.get()};
    ui::drawPlaybackInfoPanel(*m_d2dContext, brushProvider(), resources, ui::playbackInfoTexts(in),
                              width, top);
}

// labelsBottom is written only when the labels were drawn and the pointer is non-null. Otherwise
// the caller's value stays, so saveScreenshot's 0 leads it to place the panel at 48.
void MainWindow::drawCompareLabels(float width, float /*height*/, int pixelWidth, int pixelHeight,
                                   float* labelsBottom) {
    if (!m_d2dContext)
        return;
    const Settings& s = Settings::instance();
    ui::CompareInputs in;
    if (m_backend) {
        in.sourceFps = m_backend->sourceFps();
        in.videoWidth = m_backend->videoWidth();
        in.videoHeight = m_backend->videoHeight();
        in.measuredFps = m_backend->measuredFps();
    }
    fillPresentationInputs(in, s, m_presenter.get(), m_displayRefreshHz, pixelWidth, pixelHeight);
    const ui::CompareResources resources{m_compareTitleFormat.get(), m_compareStatsFormat.get()};
    if (ui::drawCompareLabels(*m_d2dContext, brushProvider(), resources, ui::compareTexts(in),
                              width) &&
        labelsBottom)
        *labelsBottom = ui::layoutCompareLabels(width).labelsBottom;
}

// --- engine preparation overlay

void MainWindow::drawMotionTuningOverlay(float width, float height) {
    // Shows while the engine's snapshot is visible or a build is running, and needs rows unless
    // building. The overlay counts as finished only when it is visible, has rows and the snapshot
    // is finished.
    if (!m_d2dContext || !m_backend)
        return;
    motion::MotionEngine* engine = m_backend->motionEngine();
    const motion::EngineProgressSnapshot snapshot =
        engine ? engine->progressSnapshot() : motion::EngineProgressSnapshot{};
    const bool building = engine && engine->m_building.load();
    if (!snapshot.visible && !building)
        return;
    if (snapshot.rows.empty() && !building)
        return;
    const bool finished = snapshot.visible && !snapshot.rows.empty() && snapshot.finished;
    if (!m_tuningOverlay)
        m_tuningOverlay = Owned<ui::TuningOverlay>(new ui::TuningOverlay(),
                                                   [](ui::TuningOverlay* p) { delete p; });
    // The 16 ms animation timer is armed once. The flag stops this method from re-arming it on
    // every frame.
    if (!m_tuningTimerActive && m_window && m_window->exists()) {
        m_window->setTimer(IDT_TUNING_ANIMATION, 16);
        m_tuningTimerActive = true;
    }
    m_tuningOverlay->advance(monotonicSeconds(), finished);
    // Media counts as open when the duration is positive or a path is set.
    const bool mediaOpen = m_backend->duration() > 0 || !m_backend->currentPath().empty();
    ui::drawTuningOverlay(*m_d2dContext, brushProvider(),
                          {m_panelTitleFormat.get(), m_panelValueFormat.get()}, *m_tuningOverlay,
                          finished, mediaOpen, effectiveUiLanguage() == UiLanguage::Korean, width,
                          height);
}

// --- modals

void MainWindow::ensureModals() {
    // Each modal is built once. Both route their close to onModalClosed. The About modal can also
    // open a browser, read the update status, quit the program by posting a quit message, and
    // start a 100 ms progress timer when a download begins.
    if (!m_quickGuide) {
        auto* guide = new QuickGuideModal();
        guide->setOnClose([this] { onModalClosed(); });
        m_quickGuide = Owned<QuickGuideModal>(guide, [](QuickGuideModal* p) { delete p; });
    }
    if (!m_about) {
        auto* about =
            new AboutModal([](std::string_view url) { platform::openUrlInBrowser(url); },
                           m_updateStatus, [] { MessageDispatcher::instance().postQuit(0); });
        about->setOnClose([this] { onModalClosed(); });
        about->onUpdateCheckResult = [] { MessageDispatcher::instance().invalidate(); };
        about->onDownloadStarted = [this] {
            if (m_window)
                m_window->setTimer(IDT_UPDATE_PROGRESS, 100);
        };
        m_about = Owned<AboutModal>(about, [](AboutModal* p) { delete p; });
    }
}

// Makes sure the modals exist and closes the About modal first, so only one modal shows.
void MainWindow::showQuickGuideModal() {
    showCursorIfHidden();
    ensureModals();
    if (m_about->visible)
        m_about->close();
    m_quickGuide->visible = true;
    repaint();
}

// The mirror of showQuickGuideModal; stale hover is cleared so no About button starts highlighted.
void MainWindow::showAboutModal() {
    showCursorIfHidden();
    ensureModals();
    if (m_quickGuide->visible)
        m_quickGuide->close();
    m_about->visible = true;
    m_about->clearHover();
    repaint();
}

bool MainWindow::modalVisible() const {
    return (m_quickGuide && m_quickGuide->visible) || (m_about && m_about->visible);
}

// Reads the cursor now and converts pixels to DIPs by dividing by the DPI scale, which counts as 1
// when unset. For example, x 300 at scale 1.5 becomes 200. Hover is updated, which may repaint,
// and then read. When the guide is not visible, modalVisible means About is, so m_about is set.
bool MainWindow::modalWantsHand() {
    if (!modalVisible() || !m_window)
        return false;
    // The cursor is asked for before the move arrives: hover where the pointer is now.
    int px = 0, py = 0;
    if (!m_window->cursorClientPos(px, py))
        return false;
    const float scale = m_dpiScale > 0 ? m_dpiScale : 1.0f;
    modalMouseMove(static_cast<float>(px) / scale, static_cast<float>(py) / scale);
    if (m_quickGuide && m_quickGuide->visible)
        return m_quickGuide->buttonHover;
    return m_about->websiteHover || m_about->supportHover || m_about->donateHover ||
           m_about->closeHover || m_about->updateHover;
}

// The quick guide is checked first. While a modal shows, every move is consumed, but a repaint
// happens only when hover changed.
bool MainWindow::modalMouseMove(float x, float y) {
    if (m_quickGuide && m_quickGuide->visible) {
        if (m_quickGuide->mouseMove(x, y))
            repaint();
        return true;
    }
    if (m_about && m_about->visible) {
        if (m_about->mouseMove(x, y))
            repaint();
        return true;
    }
    return false;
}

// While a modal shows, every click is consumed and always repaints.
bool MainWindow::modalMouseDown(float x, float y) {
    if (m_quickGuide && m_quickGuide->visible) {
        m_quickGuide->mouseDown(x, y);
        repaint();
        return true;
    }
    if (m_about && m_about->visible) {
        m_about->handleMouseDown(x, y);
        repaint();
        return true;
    }
    return false;
}

bool MainWindow::modalKeyDown(uint32_t key) {
    if (!modalVisible())
        return false;
    // A close key closes whichever modal is open; any other key only repaints.
    if (isModalCloseKey(key)) {
        if (m_quickGuide && m_quickGuide->visible)
            m_quickGuide->close();
        if (m_about && m_about->visible)
            m_about->close();
    }
    repaint();
    return true;  // every key is swallowed while a modal shows
}

void MainWindow::drawModals(float width, float height) {
    if (!m_d2dContext)
        return;
    // Both are drawn every time, the guide first, so the About modal draws over it.
    if (m_quickGuide)
        m_quickGuide->draw(*m_d2dContext, width, height);
    if (m_about)
        m_about->draw(*m_d2dContext, width, height);
}

// --- Qt's own dialogs in the interface language

void MainWindow::applyQtTranslations() {
    // Loading a catalogue is not free; settings change far more often than the language.
    static std::string applied = "?";
    // applied is static, so it is shared by all windows and kept between calls. Starting at "?",
    // the first call applies its language unless the code is "?".
    const std::string code = uiLanguageCode(effectiveUiLanguage());
    if (code == applied)
        return;
    applied = code;
    platform::setToolkitLanguage(code);
}

// --- the program's icon

std::filesystem::path MainWindow::appIconSvgPath() const {
    // Beside the program when installed, else the source tree's copy.
    std::error_code error;
    // exists() with an error code never throws; an error counts as absent. The fallback path is
    // returned without checking that it exists.
    const std::filesystem::path beside =
        pathFromWide(exeDirectory()) / "resources" / "app_icon.svg";
    if (std::filesystem::exists(beside, error))
        return beside;
    return std::filesystem::path(PLAYER_RESOURCE_DIR) / "app_icon.svg";
}
