// The open dialog in folder mode under a virtual display: the user marks two folders
// and confirms, and both come back.

#include "platform/file_dialog.h"

#include "platform/text.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

TEST(OpenDialog, FolderModeReturnsEveryMarkedFolder) {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    int argc = 1;
    char name[] = "file_dialog_test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    const fs::path root =
        fs::temp_directory_path() / ("kirun_folder_dialog_" + std::to_string(::getpid()));
    for (const char* folder : {"a", "b", "c"})
        fs::create_directories(root / folder);

    // Marks a, then c with Ctrl held, once the dialog has listed the folder.
    bool marked = false;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        auto* view = dialog ? dialog->findChild<QAbstractItemView*>("listView") : nullptr;
        if (!view || !view->model())
            return;
        const QModelIndex parent = view->rootIndex();
        QModelIndexList wanted;
        for (int row = 0; row < view->model()->rowCount(parent); ++row) {
            const QModelIndex index = view->model()->index(row, 0, parent);
            const QString text = index.data().toString();
            if (text == "a" || text == "c")
                wanted.push_back(index);
        }
        if (wanted.size() < 2)
            return;
        timer.stop();
        // Clicks as the user makes them: the view's selection mode decides what stays marked.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                          view->visualRect(wanted[0]).center());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          view->visualRect(wanted[1]).center());
        marked = view->selectionModel()->selectedRows().size() == 2;
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    });
    timer.start(20);

    std::vector<std::wstring> paths =
        platform::showOpenDialog({L"Select Video Files or Folders", {}, root.wstring(), true});
    std::sort(paths.begin(), paths.end());
    EXPECT_TRUE(marked);
    EXPECT_EQ(paths, (std::vector<std::wstring>{(root / "a").wstring(), (root / "c").wstring()}));
    std::error_code error;
    fs::remove_all(root, error);
}

// Qt hands names back decoded, with U+FFFD for bytes that are not UTF-8 (its own
// dialog lists no such file; the desktop's does). The names it gives come back with
// their exact bytes, as the open dialog returns them.
TEST(OpenDialog, QtDecodedNamesRecoverTheirBytes) {
    const fs::path root =
        fs::temp_directory_path() / ("kirun_name_dialog_" + std::to_string(::getpid()));
    for (const std::string name : {"caf\xE9.mp4", "\xBE\xC8\xB3\xE7.mkv"}) {
        fs::create_directories(root / "d\xE9j\xE0");
        const fs::path exact = root / "d\xE9j\xE0" / name;
        std::ofstream(exact) << "x";
        const QString shown = QFile::decodeName(QByteArray::fromStdString(exact.string()));
        ASSERT_TRUE(shown.contains(QChar(0xFFFD))) << name;
        EXPECT_EQ(platform::encodeFileName(platform::exactFileName(shown.toStdWString())),
                  exact.string());
    }
    std::error_code error;
    fs::remove_all(root, error);
}

}  // namespace
