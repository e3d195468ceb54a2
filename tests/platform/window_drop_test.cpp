// A drop and a window title with file names that are not UTF-8: the drop hands
// over the names' exact bytes, the title shows replacement characters.

#include <gtest/gtest.h>

#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QWindow>
#include <chrono>
#include <cstdlib>

#include "platform/text.h"
#include "platform/window.h"

namespace {

using namespace platform;

TEST(WindowDrop, NamesThatAreNotUtf8ArriveExactly) {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    int argc = 1;
    char arg0[] = "window_drop_test";
    char* argv[] = {arg0, nullptr};
    GuiApplication app(argc, argv);
    Window window;
    ASSERT_TRUE(window.create(L"drop test", 0, 0, 320, 240));
    DroppedPaths dropped;
    MessageDispatcher::instance().setHandler(
        [&](uint32_t message, uintptr_t wParam, intptr_t) -> intptr_t {
            if (message == WM_DROPFILES)
                dropped = *reinterpret_cast<const DroppedPaths*>(wParam);
            return 0;
        });
    window.show();
    window.setTitle(decodeFileName("caf\xE9.mp4"));

    // The frame is the top-level window; the video surface is the OpenGL one inside it.
    QWindow* surface = nullptr;
    QWindow* frame = nullptr;
    for (QWindow* w : QGuiApplication::topLevelWindows()) {
        if (w->isVisible() && w->surfaceType() != QSurface::OpenGLSurface)
            frame = w;
    }
    for (QWindow* w : QGuiApplication::allWindows()) {
        if (w->surfaceType() == QSurface::OpenGLSurface)
            surface = w;
    }
    ASSERT_NE(surface, nullptr);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->title(), QString::fromUtf8("caf\xEF\xBF\xBD.mp4"));

    QMimeData mime;
    mime.setData("text/uri-list", "file:///srv/caf%E9.mp4\r\nfile:///srv/%BE%C8%B3%E7.mkv\r\n");
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(surface, &drop);
    ASSERT_EQ(dropped.size(), 2u);
    EXPECT_EQ(encodeFileName(dropped[0]), "/srv/caf\xE9.mp4");
    EXPECT_EQ(encodeFileName(dropped[1]), "/srv/\xBE\xC8\xB3\xE7.mkv");
    MessageDispatcher::instance().setHandler({});
    window.destroy();
}

}  // namespace
