#include "platform/file_dialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QStringList>
#include <QWidget>

namespace platform {

std::vector<std::wstring> showOpenDialog(const OpenDialogRequest& request) {
    std::vector<std::wstring> paths;
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return paths;
    QFileDialog dialog(QApplication::activeWindow(), QString::fromStdWString(request.title),
                       QString::fromStdWString(request.startFolder));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (request.folders) {
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
    } else {
        dialog.setFileMode(QFileDialog::ExistingFiles);
        QStringList filters;
        for (const auto& [label, patterns] : request.filters) {
            // Qt wants "Label (*.a *.b)"; the label already names the patterns.
            QString spaced = QString::fromStdWString(patterns);
            spaced.replace(';', ' ');
            QString text = QString::fromStdWString(label);
            const qsizetype open = text.lastIndexOf('(');
            if (open > 0)
                text = text.left(open).trimmed();
            filters << text + " (" + spaced + ")";
        }
        if (!filters.isEmpty())
            dialog.setNameFilters(filters);
    }
    if (dialog.exec() != QDialog::Accepted)
        return paths;
    for (const QString& file : dialog.selectedFiles()) {
        if (!file.isEmpty())
            paths.push_back(file.toStdWString());
    }
    return paths;
}

}  // namespace platform
