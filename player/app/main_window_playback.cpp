// Hooks between the main window and the playback back end. They are inert
// (no back end, no media) until the back end, presenter and the subsystems
// built on them are wired in here.

#include "app/main_window.h"
#include "core/debug_log.h"

bool MainWindow::backendHasMedia() const {
    return false;
}
bool MainWindow::backendIsPlaying() const {
    return false;
}
bool MainWindow::motionEngineBusy() const {
    return false;
}
bool MainWindow::pickVideoFrame() {
    return false;
}
bool MainWindow::drawPickedFrame(int /*viewportWidth*/, int /*viewportHeight*/) {
    return false;
}
void MainWindow::releasePickedFrame() {}
void MainWindow::lockPresenter() {}
void MainWindow::unlockPresenter() {}
void MainWindow::stopPlayback() {}
void MainWindow::shutdownPlayback() {}

bool MainWindow::openMedia(const std::wstring& /*path*/, bool /*keepCurrentForNew*/) {
    debugLog("[MainWindow] open request kept for the playback back end");
    return false;
}

void MainWindow::showOpenDialog(bool /*folders*/) {}
