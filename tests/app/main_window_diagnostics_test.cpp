// The Help menu's diagnostics export in the real window under a virtual display: the
// save dialog is answered from a timer, as a user would answer it, and the archive it
// leaves is checked with unzip and Python's zipfile.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "app/main_window.h"
#include "core/folders.h"
#include "core/localization.h"
#include "core/settings.h"
#include "tests/app/window_suite.h"
#include "tests/support/process.h"
#include "tests/support/test_environment.h"

namespace fs = std::filesystem;

class MainWindowTestAccess {
public:
    static void command(MainWindow& w, int id) { w.handleCommand(id); }
    static intptr_t send(MainWindow& w, uint32_t message) { return w.handleMessage(message, 0, 0); }
    static const std::wstring& toastText(MainWindow& w) { return w.m_toastText; }
    static void clearToast(MainWindow& w) { w.m_toastText.clear(); }
};
using Access = MainWindowTestAccess;

namespace {

const fs::path g_root = test_support::usePrivateUserFolders("kirun_diagnostics_window");

// Answers the next save dialog: `file` chosen, or cancelled when empty.
void answerSaveDialog(const fs::path& file) {
    auto* timer = new QTimer();
    QObject::connect(timer, &QTimer::timeout, [timer, file] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        timer->stop();
        timer->deleteLater();
        if (file.empty()) {
            dialog->reject();
        } else {
            // selectFile leaves the name field alone once it has focus, which a
            // window manager may give it before this timer fires: type the name.
            dialog->setDirectory(QString::fromStdString(file.parent_path().string()));
            if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit"))
                name->setText(QString::fromStdString(file.filename().string()));
            else
                dialog->selectFile(QString::fromStdString(file.string()));
            QMetaObject::invokeMethod(dialog, "accept");
        }
    });
    timer->start(20);
}

TEST(MainWindowDiagnostics, MenuCommandWritesAnArchiveThatOpens) {
    if (!test_support::hasDisplay())
        GTEST_SKIP() << test_support::kNeedsDisplay;
    Settings::instance().setLanguage(UiLanguage::English);
    const auto suite = test_support::openSuiteWindow("main_window_diagnostics_test");
    ASSERT_TRUE(suite.created);
    MainWindow& w = *suite.window;
    const fs::path log = fs::path(logsDirectory()) / "kirun_debug_test.log";
    std::ofstream(log) << "GET https://h/v?sig=SECRET\n";

    // Cancelled: nothing written, nothing said.
    const fs::path zip = g_root / "out" / "diag.zip";
    fs::create_directories(zip.parent_path());
    Access::clearToast(w);
    answerSaveDialog({});
    Access::command(w, 901);
    EXPECT_TRUE(Access::toastText(w).empty());
    EXPECT_FALSE(fs::exists(zip));

    answerSaveDialog(zip);
    Access::command(w, 901);
    EXPECT_EQ(Access::toastText(w), L"Diagnostic logs saved: diag.zip");
    ASSERT_TRUE(fs::exists(zip));
    EXPECT_TRUE(test_support::runProcess({"unzip", "-tq", zip.string()}));
    const std::string script =
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "names = [n[2:] if n.startswith('./') else n for n in z.namelist()]\n"
        "assert 'system_info.txt' in names and 'kirun_debug_test.log' in names, names\n"
        "report = z.read([n for n in z.namelist() if n.endswith('system_info.txt')][0])\n"
        "assert report.startswith(b'\\xef\\xbb\\xbf=') and b'CPU Logical Cores: ' in report\n"
        "log = z.read([n for n in z.namelist() if n.endswith('kirun_debug_test.log')][0])\n"
        "assert b'SECRET' not in log and b'sig=***' in log, log\n";
    EXPECT_TRUE(test_support::runProcess({"/usr/bin/python3", "-c", script, zip.string()}));

    fs::remove(log);
    Access::send(w, platform::WM_CLOSE);
    std::error_code error;
    fs::remove_all(g_root, error);
}

}  // namespace
