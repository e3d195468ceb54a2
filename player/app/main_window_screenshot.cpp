// Screenshots: the newest decoded frame as a JPEG in the Pictures folder,
// drawn as the screen shows it when overlays that belong to the picture are up.

#include <algorithm>
#include <filesystem>

#include "app/main_window.h"
#include "app/screenshot_naming.h"
#include "core/folders.h"
#include "core/localization.h"
#include "core/playback_options.h"
#include "core/redaction_names.h"
#include "core/settings.h"
#include "platform/system.h"
#include "playback/mpv_backend.h"
#include "playback/presenter.h"
#include "subtitles/subtitle_overlay.h"

using namespace platform;
namespace fs = std::filesystem;

// Saves the newest decoded frame as a JPEG and reports the result in a toast. Every failure ends
// in a toast with no file written. The backend must have media and the window's context must
// become current, because the capture draws and reads back through it.
void MainWindow::saveScreenshot() {
    if (!m_backend || !backendHasMedia() || !m_presenter || !m_window->makeCurrent()) {
        showToast(localizedText(288), 1.4, false);
        return;
    }
    const VideoFrame frame = m_backend->latestFrame();
    // The ring keeps the slot for the capture until this function returns.
    struct Unpin {
        MpvBackend* backend;
        // Runs on every return below, including the empty-frame one, so each latestFrame call is
        // paired with releaseLatestFrame.
        ~Unpin() { backend->releaseLatestFrame(); }
    } unpin{m_backend.get()};
    if (!frame) {
        showToast(localizedText(288), 1.4, false);
        return;
    }
    const fs::path folder = screenshotFolder(picturesFolder());
    std::error_code error;
    fs::create_directories(folder, error);  // a failure shows when the file cannot be made

    // Clamped to 64 so a minimised or tiny window still gives a usable geometry: a 0×0 client is
    // treated as 64×64.
    const int clientW = std::max(m_window->clientWidth(), 64);
    const int clientH = std::max(m_window->clientHeight(), 64);
    // Overlay sizes are in DIPs. Without a Direct2D context the pixel size is used, which amounts
    // to a scale of 1.
    const float viewW = m_d2dContext ? m_d2dContext->widthDips() : static_cast<float>(clientW);
    const float viewH = m_d2dContext ? m_d2dContext->heightDips() : static_cast<float>(clientH);
    // The display size is used only when it is positive, otherwise the video size, and neither
    // drops below 1. For example, display 0 with video 1920×1080 gives 1920×1080.
    const int srcW = std::max(
        m_backend->displayWidth() > 0 ? m_backend->displayWidth() : m_backend->videoWidth(), 1);
    const int srcH = std::max(
        m_backend->displayHeight() > 0 ? m_backend->displayHeight() : m_backend->videoHeight(), 1);
    // The geometry's output size names the file and sizes the JPEG. On the overlay path its x0 and
    // y0 also place the crop box.
    const ScreenshotGeometry geometry = screenshotGeometry(clientW, clientH, srcW, srcH);

    const Settings& settings = Settings::instance();
    ScreenshotLabels labels;
    labels.motion = motionTargetLabel(settings.motionTarget);
    labels.clarity = clarityPresetLabel(settings.clarityPreset);
    labels.color = colorPresetLabel(settings.colorPreset);
    labels.compare = m_presenter->compareMode();
    labels.playbackInfo = settings.showPlaybackInfo;
    const std::wstring name = screenshotFileName(m_backend->currentPath(), m_backend->timePos(),
                                                 geometry.outWidth, geometry.outHeight, labels);
    const auto target = uniqueScreenshotPath(folder, name);
    // With no usable path nothing is written. A folder that could not be created above shows up
    // here or at the capture.
    if (!target) {
        showToast(localizedText(294), 1.5, false);
        return;
    }
    const std::wstring path = wideFromPath(*target);
    noteOpenedPath(path);

    // Subtitles count only when the overlay exists, they are enabled and a line is showing now.
    const bool subtitlesShown =
        m_subtitleOverlay && settings.subtitleEnabled && !m_subtitleOverlay->text().empty();
    const bool overlays = subtitlesShown || labels.compare || labels.playbackInfo;
    bool ok = false;
    // The overlay path needs back-buffer targets that match the clamped client size. Otherwise the
    // raw frame is saved without overlays, even when some are up.
    const bool screenTargets = m_frameTargets && m_frameTargets->valid() && m_d2dContext &&
                               m_frameTargets->width() == clientW &&
                               m_frameTargets->height() == clientH;
    if (overlays && screenTargets) {
        // The picture as the screen shows it, with the overlays that belong to
        // it (not the controls, popups, panels or toasts).
        std::lock_guard lock(m_presenter->mutex());
        // The presenter's mutex is held through both the draw and the capture. The back buffer is
        // cleared to opaque black, the frame is drawn at scale 1, and then the overlays are drawn.
        // If endDraw fails they are not composited, but the picture is still captured.
        m_frameTargets->clear({0, 0, 0, 1});
        m_presenter->draw(frame.texture, frame.texture, m_frameTargets->backBufferFramebuffer(),
                          clientW, clientH, srcW, srcH, 1.0f);
        m_d2dContext->beginDraw();
        if (subtitlesShown)
            m_subtitleOverlay->draw(m_d2dContext.get(), 0, 0, viewW, viewH, false, 0);
        const float width = m_d2dContext->widthDips(), height = m_d2dContext->heightDips();
        float labelsBottom = 0;
        if (labels.compare)
            drawCompareLabels(width, height, clientW, clientH, &labelsBottom);
        // The info panel sits 12 DIPs under the compare labels, or at 48 when none were drawn: a
        // labels bottom of 120 puts it at 132.
        if (labels.playbackInfo)
            drawPlaybackInfoPanel(width, height, clientW, clientH,
                                  labelsBottom > 0 ? labelsBottom + 12 : 48);
        if (m_d2dContext->endDraw() == DrawResult::Ok)
            m_frameTargets->compositeOverlay(*m_d2dContext);
        // Crops the composed back buffer to the picture area the geometry placed inside the
        // client.
        const Presenter::CaptureBox box{geometry.x0, geometry.y0, geometry.x0 + geometry.outWidth,
                                        geometry.y0 + geometry.outHeight};
        ok = m_presenter->captureToJpeg(m_frameTargets->copyBackBuffer(), true, geometry.outWidth,
                                        geometry.outHeight, geometry.outWidth, geometry.outHeight,
                                        path, &box);
    } else {
        ok = m_presenter->captureToJpeg(frame.texture, false, srcW, srcH, geometry.outWidth,
                                        geometry.outHeight, path, nullptr);
    }
    // The same test as the branch above, so only the path that drew into the back buffer repaints.
    if (overlays && screenTargets)
        renderFrame();  // a normal frame over the back buffer before anything is shown
    if (ok) {
        showToast(formatLocalized(295, wideFromPath(target->filename()).c_str()), 2.2, false);
    } else {
        showToast(localizedText(294), 1.5, false);
    }
}
