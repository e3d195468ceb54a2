// The frame-sharing sender: set-up with the window's graphics, the toggle, and the copy of
// each presented frame (the back buffer with the whole interface over the video).

#include "app/main_window.h"
#include "core/debug_log.h"
#include "core/settings.h"
#include "platform/gl_readback.h"
#include "playback/spout_sender.h"

void MainWindow::initSpoutSender() {
    const Settings& settings = Settings::instance();
    SpoutSender& sender = SpoutSender::instance();
    if (!sender.init(settings.spoutSenderName))
        debugLog("[MainWindow] Spout sender name refused: it names one of the shared lists");
    sender.setEnabled(settings.spoutSenderEnabled);
}

void MainWindow::setSpoutSending(bool on) {
    SpoutSender::instance().setEnabled(on);
}

void MainWindow::sendSpoutFrame() {
    SpoutSender& sender = SpoutSender::instance();
    if (!sender.enabled() || !m_frameTargets || !m_frameTargets->valid())
        return;
    const unsigned framebuffer = m_frameTargets->backBufferFramebuffer();
    const int width = m_frameTargets->width();
    const int height = m_frameTargets->height();
    sender.sendFrame(width, height, spout::PixelFormat::Bgra8, [&](std::span<uint8_t> pixels) {
        return platform::readFramebufferBgra8(framebuffer, width, height, pixels);
    });
}

void MainWindow::shutdownSpoutSender() {
    // Shared objects outlive the process here: withdraw the name before the window goes.
    SpoutSender::instance().shutdown();
}
