// The main window's subtitle members: the controller owns the tracks, the
// selection and the clock; the window forwards its commands and draws the
// overlay.

#include <algorithm>

#include "app/main_window.h"
#include "core/settings.h"
#include "platform/file_dialog.h"
#include "playback/mpv_backend.h"
#include "subtitles/subtitle_controller.h"
#include "subtitles/subtitle_overlay.h"

void MainWindow::updateSubtitleText(double t) {
    if (m_subtitles)
        m_subtitles->updateSubtitleText(t);
}

void MainWindow::refreshSubtitleNow() {
    if (m_subtitles)
        m_subtitles->refreshSubtitleNow();
}

void MainWindow::rebuildSubtitleTracks(const std::wstring& mediaPath) {
    if (!m_subtitles)
        return;
    // Taken before the controller reads the list: a change meanwhile rebuilds again.
    if (m_backend)
        m_embeddedTracksGeneration = m_backend->subtitleTracksGeneration();
    m_subtitles->rebuildSubtitleTracks(mediaPath);
}

void MainWindow::syncEmbeddedSubtitleTracks() {
    if (!m_subtitles || !m_backend || !m_backend->hasMedia())
        return;
    // libmpv reports the track list once the file is loaded, usually after the open.
    if (m_backend->subtitleTracksGeneration() == m_embeddedTracksGeneration)
        return;
    const std::wstring path = m_backend->currentPath();
    if (!path.empty())
        rebuildSubtitleTracks(path);
}

void MainWindow::addExternalSubtitleFiles(const std::vector<std::wstring>& paths, bool announce) {
    if (m_subtitles)
        m_subtitles->addExternalSubtitleFiles(paths, announce);
}

void MainWindow::toggleSubtitles() {
    if (m_subtitles)
        m_subtitles->toggleSubtitles();
}

void MainWindow::cycleSubtitleTrack() {
    if (m_subtitles)
        m_subtitles->cycleSubtitleTrack();
}

void MainWindow::openSubtitleFileDialog() {
    if (m_subtitles)
        m_subtitles->openSubtitleFileDialog();
}

void MainWindow::shiftSubtitleDelay(double deltaSec) {
    if (m_subtitles)
        m_subtitles->shiftSubtitleDelay(deltaSec);
}

void MainWindow::resetSubtitleDelay() {
    if (m_subtitles)
        m_subtitles->resetSubtitleDelay();
}

void MainWindow::cycleSubtitleSize() {
    if (m_subtitles)
        m_subtitles->cycleSubtitleSize();
}

void MainWindow::cycleSubtitleBackground() {
    if (m_subtitles)
        m_subtitles->cycleSubtitleBackground();
}

void MainWindow::drawSubtitles(float width, float height) {
    if (!m_subtitleOverlay || !m_d2dContext || m_subtitleOverlay->hidden())
        return;
    const bool controlsShown = m_controlsVisible || m_controlsOpacity > 0.01f;
    m_subtitleOverlay->draw(m_d2dContext.get(), 0, 0, std::max(width, 1.0f), std::max(height, 1.0f),
                            controlsShown, m_controlBarRect.top);
}
