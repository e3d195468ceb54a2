// The on-screen interface's members of the main window: gathering the state
// each overlay is drawn from, drawing it through player/ui and publishing the
// rectangles the pointer code hit-tests.

#include <algorithm>

#include "app/main_window.h"
#include "core/playback_options.h"
#include "core/settings.h"
#include "playback/mpv_backend.h"
#include "playback/presenter.h"
#include "subtitles/subtitle_controller.h"
#include "ui/control_bar.h"
#include "ui/idle_card.h"
#include "ui/option_popup.h"
#include "ui/tooltip.h"

using namespace platform;

ui::BrushProvider MainWindow::brushProvider() {
    return [this](unsigned slot, ColorF color) { return brush(slot, color); };
}

void MainWindow::drawControlBar(float width, float height) {
    if (!m_d2dContext)
        return;
    const Settings& settings = Settings::instance();
    ui::ControlBarState s;
    s.alpha = m_controlsOpacity;
    s.hoveredButton = m_hoveredButton;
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
    s.compareOn = m_presenter && m_presenter->compareMode();
    s.showPlaybackInfo = settings.showPlaybackInfo;
    s.fullScreen = m_fullScreen;
    const ui::ControlBarResources resources{m_timeFormat.get(), m_iconLabelFormat.get(),
                                            m_appIconBitmap.get()};
    const ui::ControlBarLayout layout = ui::drawControlBar(
        *m_d2dContext, brushProvider(), resources, s, width, height, m_seekHoverX);
    m_controlBarRect = layout.bar;
    m_buttonRects = layout.buttons;
    m_volumeSliderRect = layout.volumeSlider;
    m_seekBarRect = layout.seekBar;
}

// --- option popup

ui::OptionPopupModel& MainWindow::optionPopup() {
    if (!m_optionPopup) {
        ui::OptionPopupHost host;
        host.showToast = [this](std::wstring_view text, double seconds) {
            showToast(text, seconds, false);
        };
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
        model->onClosed = [this] {
            m_optionPopupOpen = false;
            m_optionPopupAnchor = -1;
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
    return m_optionPopup ? m_optionPopup->category() : OptionPopupCategory::None;
}

void MainWindow::openOptionPopup(OptionPopupCategory category, int anchorButton) {
    ui::OptionPopupModel& popup = optionPopup();
    if (category == popup.category()) {
        popup.close();
        return;
    }
    m_fineTuneVisible = false;
    if (panelPointerEntered)
        panelPointerEntered = false;
    popup.open(category, anchorButton);
    m_optionPopupOpen = popup.isOpen();
    m_optionPopupAnchor = anchorButton;
    m_optionPopupPointerEntered = false;
    m_hoveredOptionItem = -1;
    setControlsVisible(true, true);
    repaint();
}

void MainWindow::rebuildOptionPopupItems(OptionPopupCategory category) {
    optionPopup().rebuild(category);
}

void MainWindow::drawOptionPopup(float width, float /*height*/) {
    if (!m_d2dContext || !m_optionPopup || !m_optionPopup->isOpen())
        return;
    const int anchor = m_optionPopup->anchorButton();
    const RectF anchorRect = anchor >= 0 && anchor < 21 ? m_buttonRects[anchor] : RectF{};
    const ui::OptionPopupResources resources{m_popupFormat.get(), m_popupItemFormat.get(),
                                             m_popupCheckedItemFormat.get()};
    const RectF card = ui::drawOptionPopup(*m_d2dContext, brushProvider(), resources,
                                           m_optionPopup->category(), m_optionPopup->items(),
                                           m_hoveredOptionItem, Settings::instance().subtitleDelay,
                                           m_controlBarRect, anchorRect, width);
    if (card.right > card.left)
        m_optionPopupRect = card;
}

// --- tooltip

void MainWindow::drawTooltip(float width) {
    if (!m_d2dContext)
        return;
    std::wstring text;
    float centre = 0, top = 0;
    if (!backendHasMedia() && m_idleOpenHovered) {
        text = ui::idleOpenTooltip();
        centre = (m_idleOpenButtonRect.left + m_idleOpenButtonRect.right) / 2;
        top = m_idleOpenButtonRect.bottom + 8;
    } else if (m_controlsVisible && m_hoveredButton >= 0 && m_hoveredButton < 21 &&
               popupCategory() == OptionPopupCategory::None) {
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
        s.fullScreen = m_fullScreen;
        text = ui::controlButtonTooltip(m_hoveredButton, s);
        const RectF& r = m_buttonRects[m_hoveredButton];
        centre = (r.left + r.right) / 2;
        top = m_controlBarRect.top - 32;
    }
    if (text.empty())
        return;
    ui::drawTooltipBox(*m_d2dContext, brushProvider(), m_tooltipFormat.get(), text, centre, top,
                       width);
}

// --- not drawn yet
void MainWindow::drawSeekPreview() {}
void MainWindow::drawFineTunePanel(float, float) {}
void MainWindow::drawPlaybackInfoPanel(float, float, int, int, float) {}
void MainWindow::drawCompareLabels(float, float, int, int, float*) {}
