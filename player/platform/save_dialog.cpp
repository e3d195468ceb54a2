/*
 * Shows a Qt save dialog built from a SaveDialogRequest and returns the chosen path as a
 * native-separator wide string. Returns empty when the dialog is cancelled or no widget
 * application is running.
 */
#include "platform/save_dialog.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QStringList>
#include <QWidget>

namespace platform {

std::wstring showSaveDialog(const SaveDialogRequest& request) {
    // Widgets need a QApplication, so with only a QCoreApplication (or none at all) this returns
    // empty, just as a cancel does.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return {};
    QFileDialog dialog(QApplication::activeWindow(), QString::fromStdWString(request.title));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    QStringList filters;
    for (const auto& [label, pattern] : request.filters) {
        // Qt wants "Label (*.a)"; the label already names the pattern.
        QString text = QString::fromStdWString(label);
        // Drops a trailing "(...)" from the label before the pattern is appended, e.g. "ZIP
        // Archive (*.zip)" becomes "ZIP Archive (*.zip)" rather than doubling it; a '(' at index
        // 0, or none, keeps the whole label.
        const qsizetype open = text.lastIndexOf('(');
        if (open > 0)
            text = text.left(open).trimmed();
        filters << text + " (" + QString::fromStdWString(pattern) + ")";
    }
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);
    if (!request.defaultExtension.empty())
        dialog.setDefaultSuffix(QString::fromStdWString(request.defaultExtension));
    if (!request.suggestedName.empty())
        dialog.selectFile(QString::fromStdWString(request.suggestedName));
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty() || files.front().isEmpty())
        return {};
    // Only the first selection is used, since AnyFile in save mode picks a single name.
    return QDir::toNativeSeparators(files.front()).toStdWString();
}

}  // namespace platform
