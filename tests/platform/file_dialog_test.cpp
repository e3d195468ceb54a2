// The open dialog in folder mode under a virtual display: the user marks two folders
// and confirms, and both come back. Where dialogs open, through stand-ins.

#include "platform/file_dialog.h"

#include "platform/text.h"
#include "tests/support/hooks/dialog_stand_ins.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

// Each dialog opens in the folder its request names, else the shown file's, else that
// of the last choice (open or save), else home; cancelling leaves the last choice.
TEST(DialogStartFolder, FollowsTheShownFileThenTheLastChoice) {
    const fs::path root =
        fs::temp_directory_path() / ("kirun_dialog_start_" + std::to_string(::getpid()));
    for (const char* folder : {"a", "b", "c", "named"})
        fs::create_directories(root / folder);
    auto in = [&](const char* name) { return (root / name).wstring(); };

    std::wstring current;  // the file the player shows
    platform::setDialogCurrentFileSource([&] { return current; });
    std::vector<std::wstring> seen;
    std::vector<std::wstring> openAnswer;
    std::wstring saveAnswer;
    test_support::setDialogStandIns({[&](const platform::OpenDialogRequest& r) {
                                         seen.push_back(r.startFolder);
                                         return openAnswer;
                                     },
                                     [&](const platform::SaveDialogRequest& r) {
                                         seen.push_back(r.startFolder);
                                         return saveAnswer;
                                     }});
    const std::wstring home = QDir::homePath().toStdWString();

    struct Step {
        const char* what;
        bool save;
        std::wstring shownFile, requested, answer, expected;
    };
    const Step steps[] = {
        {"nothing shown, nothing chosen yet", false, L"", L"", L"", home},
        {"an open choice is remembered", false, L"", L"", in("a") + L"/x.mp4", home},
        {"the next open", false, L"", L"", L"", in("a")},
        {"the save dialog too", true, L"", L"", in("b") + L"/logs.zip", in("a")},
        {"after a save", false, L"", L"", L"", in("b")},
        {"a shown file comes first", true, in("c") + L"/clip.mp4", L"", L"", in("c")},
        {"a named folder comes before it", false, in("c") + L"/clip.mp4", in("named"), L"",
         in("named")},
        {"a shown file whose folder is gone", false, in("gone") + L"/clip.mp4", L"", L"", in("b")},
        {"a named folder that is gone", false, L"", in("gone"), L"", in("b")},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        current = step.shownFile;
        seen.clear();
        if (step.save) {
            saveAnswer = step.answer;
            platform::SaveDialogRequest request;
            request.startFolder = step.requested;
            EXPECT_EQ(platform::showSaveDialog(request), step.answer);
        } else {
            openAnswer = step.answer.empty() ? std::vector<std::wstring>{}
                                             : std::vector<std::wstring>{step.answer};
            platform::OpenDialogRequest request;
            request.startFolder = step.requested;
            EXPECT_EQ(platform::showOpenDialog(request), openAnswer);
        }
        EXPECT_EQ(seen, std::vector<std::wstring>{step.expected});
    }
    test_support::setDialogStandIns({});
    platform::setDialogCurrentFileSource({});
    std::error_code error;
    fs::remove_all(root, error);
}

}  // namespace
