/*
 * Reports an updater error as a line on stderr and, when DISPLAY or WAYLAND_DISPLAY is set, also
 * as a modal Qt message box. A QApplication is built only for that one dialog.
 */
#include "message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>

#include <cstdio>
#include <cstdlib>

namespace updater {
namespace {

bool displayThere() {
    return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
}

}  // namespace

void showErrorMessage(const std::string& message) {
    std::fprintf(stderr, "KirunUpdater: %s\n", message.c_str());
    if (!displayThere())
        return;
    // QApplication keeps references to argc and argv, so both must live until it is destroyed at
    // the end of this function.
    int argc = 1;
    char name[] = "KirunUpdater";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    QMessageBox box(QMessageBox::Critical, QStringLiteral("kirun velvo player updater"),
                    QString::fromStdString(message), QMessageBox::Ok);
    box.exec();
}

}  // namespace updater
