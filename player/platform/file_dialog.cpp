/*
 * Opens the system's file dialogs through Qt and chooses the folder each one starts in.
 * showOpenDialog and showSaveDialog fill in the start folder with dialogStartFolder, hand the
 * request to answerOpenDialog or answerSaveDialog, and remember the parent folder of the first
 * chosen path in g_lastFolder. The default answers go to systemOpenDialog or systemSaveDialog,
 * which build a QFileDialog, run it modally and pass each chosen path through exactFileName. The
 * current file takes part in the choice of start folder only once setDialogCurrentFileSource has
 * set g_currentFile.
 */
#include "platform/file_dialog.h"

#include <filesystem>
#include <system_error>

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QStringList>
#include <QWidget>

#include "platform/file_dialog_gate.h"
#include "platform/file_names.h"
#include "platform/text.h"

namespace platform {

namespace {

// Qt wants "Label (*.a *.b)"; the label already names the patterns.
QString qtFilter(const std::wstring& label, const std::wstring& patterns) {
    // Requests separate patterns with ';' and Qt separates them with spaces, so "*.mp4;*.mkv"
    // becomes "*.mp4 *.mkv".
    QString spaced = QString::fromStdWString(patterns);
    spaced.replace(';', ' ');
    QString text = QString::fromStdWString(label);
    // The label's own "(...)" is dropped so the patterns are not named twice: "Video Files
    // (*.mp4)" with "*.mp4" gives "Video Files (*.mp4)". A '(' at index 0 is kept, because open
    // must be above 0.
    const qsizetype open = text.lastIndexOf('(');
    if (open > 0)
        text = text.left(open).trimmed();
    return text + " (" + spaced + ")";
}

// --- GUI thread
std::function<std::wstring()> g_currentFile;
std::wstring g_lastFolder;  // of the last choice this run

// An empty path is never a folder. With the error_code overload, a missing or unreadable path
// counts as "not a folder" instead of throwing.
bool isFolder(const std::wstring& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_directory(encodeFileName(path), error) && !error;
}

// The path is split on its encoded bytes, so the parent keeps the file's exact bytes, and is then
// turned back into the escaped wide form.
std::wstring parentFolder(const std::wstring& path) {
    return decodeFileName(std::filesystem::path(encodeFileName(path)).parent_path().native());
}

// A confirmed choice names the folder the next dialog opens in: the one it was made in.
void rememberChoice(const std::wstring& chosen) {
    // An empty choice, as from a cancel, leaves the remembered folder unchanged.
    if (!chosen.empty())
        g_lastFolder = parentFolder(chosen);
}

}  // namespace

void setDialogCurrentFileSource(std::function<std::wstring()> source) {
    g_currentFile = std::move(source);
}

// Each candidate is checked with isFolder when the dialog opens, so a folder that has been removed
// since it was remembered falls through to the next candidate.
std::wstring dialogStartFolder(const std::wstring& requested) {
    if (isFolder(requested))
        return requested;
    // The source is asked again for each dialog, so a file opened since the last dialog is taken
    // into account.
    if (g_currentFile) {
        const std::wstring current = g_currentFile();
        if (!current.empty() && isFolder(parentFolder(current)))
            return parentFolder(current);
    }
    if (isFolder(g_lastFolder))
        return g_lastFolder;
    return QDir::homePath().toStdWString();
}

// The decoder handed to recoverFileName is Qt's own, so a directory entry matches only if Qt would
// have shown it as the same text.
std::wstring exactFileName(std::wstring_view qtDecoded) {
    return recoverFileName(qtDecoded, [](std::string_view bytes) {
        return QFile::decodeName(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())))
            .toStdWString();
    });
}

std::vector<std::wstring> systemOpenDialog(const OpenDialogRequest& request) {
    std::vector<std::wstring> paths;
    // Without a QApplication no widget can be shown, and the empty result looks the same as a
    // cancel.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return paths;
    QFileDialog dialog(QApplication::activeWindow(), QString::fromStdWString(request.title),
                       QString::fromStdWString(request.startFolder));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (request.folders) {
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        // Qt picks one folder in this mode, from its own dialog or the desktop's; its own
        // views can hold several, and the dialog then returns them all.
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        // A view that is not found by these names keeps its default selection mode.
        for (const char* name : {"listView", "treeView"}) {
            if (auto* view = dialog.findChild<QAbstractItemView*>(name))
                view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        }
    } else {
        dialog.setFileMode(QFileDialog::ExistingFiles);
        QStringList filters;
        for (const auto& [label, patterns] : request.filters)
            filters << qtFilter(label, patterns);
        if (!filters.isEmpty())
            dialog.setNameFilters(filters);
    }
    // A rejected dialog returns no paths.
    if (dialog.exec() != QDialog::Accepted)
        return paths;
    // Empty entries are skipped, so the result can be shorter than Qt's list.
    for (const QString& file : dialog.selectedFiles()) {
        if (!file.isEmpty())
            paths.push_back(exactFileName(file.toStdWString()));
    }
    return paths;
}

std::wstring systemSaveDialog(const SaveDialogRequest& request) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return {};
    QFileDialog dialog(QApplication::activeWindow(), QString::fromStdWString(request.title),
                       QString::fromStdWString(request.startFolder));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    QStringList filters;
    if (!request.filter.first.empty())
        filters << qtFilter(request.filter.first, request.filter.second);
    for (const auto& [label, patterns] : request.moreFilters)
        filters << qtFilter(label, patterns);
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);
    // An empty extension sets no suffix, so a name typed without an extension stays as typed.
    if (!request.defaultExtension.empty())
        dialog.setDefaultSuffix(QString::fromStdWString(request.defaultExtension));
    if (!request.proposedName.empty())
        dialog.selectFile(QString::fromStdWString(request.proposedName));
    if (dialog.exec() != QDialog::Accepted)
        return {};
    // Only the first selected file is used.
    const QStringList files = dialog.selectedFiles();
    return files.isEmpty() ? std::wstring() : exactFileName(files.front().toStdWString());
}

std::vector<std::wstring> showOpenDialog(const OpenDialogRequest& request) {
    // The caller's request is copied, so its startFolder stays as the caller gave it.
    OpenDialogRequest started = request;
    started.startFolder = dialogStartFolder(request.startFolder);
    std::vector<std::wstring> paths = answerOpenDialog(started);
    // Only the first path names the remembered folder, and an empty answer keeps the old one.
    if (!paths.empty())
        rememberChoice(paths.front());
    return paths;
}

std::wstring showSaveDialog(const SaveDialogRequest& request) {
    SaveDialogRequest started = request;
    started.startFolder = dialogStartFolder(request.startFolder);
    std::wstring chosen = answerSaveDialog(started);
    rememberChoice(chosen);
    return chosen;
}

}  // namespace platform
