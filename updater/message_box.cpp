#include "message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>

#include <cstdio>
#include <cstdlib>

namespace updater {
namespace {

bool dialogsWanted() {
    if (std::getenv("KIRUN_UPDATER_NO_DIALOGS"))
        return false;
    return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
}

}  // namespace

void showErrorMessage(const std::string& message) {
    std::fprintf(stderr, "KirunUpdater: %s\n", message.c_str());
    if (!dialogsWanted())
        return;
    int argc = 1;
    char name[] = "KirunUpdater";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    QMessageBox box(QMessageBox::Critical, QStringLiteral("kirun velvo player updater"),
                    QString::fromStdString(message), QMessageBox::Ok);
    box.exec();
}

}  // namespace updater
