// The seek-bar thumbnail worker: made with the window's graphics, pointed at every file
// that starts playing, stopped with the window.

#include "app/main_window.h"
#include "app/seek_thumbnail_bitmaps.h"
#include "playback/seek_preview.h"

void MainWindow::initSeekPreview() {
    // The worker only posts: the dispatcher outlives the window.
    m_seekPreview = Owned<SeekPreview>(
        new SeekPreview(
            [] { platform::MessageDispatcher::instance().post(WM_APP_SEEK_PREVIEW_READY); }),
        [](SeekPreview* p) { delete p; });
    m_seekThumbnailBitmaps = Owned<SeekThumbnailBitmaps>(
        new SeekThumbnailBitmaps(m_seekPreview.get()), [](SeekThumbnailBitmaps* p) { delete p; });
}

void MainWindow::pointSeekPreviewAt(const std::wstring& path) {
    if (m_seekPreview)
        m_seekPreview->setSource(path);
}

void MainWindow::stopSeekPreview() {
    if (m_seekPreview)
        m_seekPreview->stop();
}
