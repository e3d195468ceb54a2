// The playlist file dialogs: adding videos, exporting one saved playlist to
// an archive and importing archives into the vault. An archive is outside
// input: whatever it holds is read as data, and a bad one is only skipped.

#include <filesystem>

#include "core/folders.h"
#include "core/localization.h"
#include "core/redaction_names.h"
#include "core/text_utils.h"
#include "platform/file_dialog.h"
#include "playlist/playlist_store.h"
#include "playlist/vault_file.h"

namespace {

constexpr wchar_t kArchiveLabel[] = L"Kirun Playlist Archive (*.vplist)";
constexpr wchar_t kArchivePattern[] = L"*.vplist";

// An empty callback is allowed, so callers without a modal state can pass none.
void callModal(const ModalCallback& modal, bool open) {
    if (modal)
        modal(open);
}

void report(const MessageCallback& message, const std::wstring& text) {
    if (message)
        message(text);
}

}  // namespace

// The dialog closes, and the modal callback is told, before addPaths walks folders. result runs
// every time, with an empty list on cancel or when no open dialog is set.
void PlaylistStore::addFilesWithDialog(
    bool folders, const ModalCallback& modal,
    const std::function<void(const std::vector<PlaylistItem>&)>& result) {
    callModal(modal, true);
    platform::OpenDialogRequest request;
    request.title = std::wstring(localizedText(115));
    request.folders = folders;
    // Folder picking uses no filters.
    if (!folders) {
        // Parity: the filter names 9 of the 11 videos; the rest come through "All Files".
        request.filters = {
            {L"Video Files (*.mp4;*.mov;*.m4v;*.mkv;*.webm;*.ts;*.mts;*.m2ts;*.avi)",
             L"*.mp4;*.mov;*.m4v;*.mkv;*.webm;*.ts;*.mts;*.m2ts;*.avi"},
            {L"All Files (*.*)", L"*.*"},
        };
    }
    std::vector<std::wstring> paths;
    // With no open dialog injected, nothing is chosen and nothing is added.
    if (m_dialogs.open)
        paths = m_dialogs.open(request);
    callModal(modal, false);
    std::vector<PlaylistItem> added;
    if (!paths.empty())
        added = addPaths(paths);
    if (result)
        result(added);
}

void PlaylistStore::exportSavedPlaylist(const SavedPlaylist& playlist, const ModalCallback& modal,
                                        const MessageCallback& message) {
    callModal(modal, true);
    platform::SaveDialogRequest request;
    request.title = std::wstring(localizedText(135));
    request.filter = {kArchiveLabel, kArchivePattern};
    request.defaultExtension = L"vplist";
    // A name that sanitizes to nothing gives the proposed name "playlist.vplist".
    std::wstring base = sanitizeFileName(playlist.name);
    if (base.empty())
        base = L"playlist";
    request.proposedName = base + L".vplist";
    const std::wstring chosen = m_dialogs.save ? m_dialogs.save(request) : std::wstring();
    if (!chosen.empty()) {
        noteOpenedPath(chosen);
        // The archive is written by the same writer as vault files, so an exported file can be
        // imported again.
        if (saveSavedPlaylistFile(playlist, pathFromWide(chosen)))
            report(message, formatLocalized(160, lastPathComponent(chosen).c_str()));
        else
            report(message, std::wstring(localizedText(159)));
    }
    callModal(modal, false);
}

void PlaylistStore::importPlaylistFiles(const ModalCallback& modal,
                                        const std::function<void(int32_t)>& count,
                                        const MessageCallback& message) {
    callModal(modal, true);
    int32_t imported = 0;
    bool writeFailed = false;  // a file was read but could not be put into the vault
    platform::OpenDialogRequest request;
    request.title = std::wstring(localizedText(137));
    request.filters = {{kArchiveLabel, kArchivePattern}, {L"All Files (*.*)", L"*.*"}};
    std::vector<std::wstring> chosen;
    if (m_dialogs.open)
        chosen = m_dialogs.open(request);
    if (!chosen.empty()) {
        // The order is seeded from the current listing, so playlists that had no recorded position
        // get fixed ones when it is written.
        std::vector<std::wstring> order;
        for (const SavedPlaylist& playlist : listSavedPlaylists())
            order.push_back(playlist.id);
        for (const std::wstring& file : chosen) {
            noteOpenedPath(file);
            auto playlist = loadSavedPlaylistFile(pathFromWide(file));
            if (!playlist)
                continue;
            // Each import gets a fresh id and creation time. Importing the same archive twice
            // makes two playlists, and an archive can never overwrite an existing vault file.
            const auto id = generateUuidString();
            const auto target = id ? vaultFileForId(*id) : std::nullopt;
            if (target) {
                playlist->id = *id;
                playlist->createdAt = nowSeconds();
            }
            if (!target || !saveSavedPlaylistFile(*playlist, *target)) {
                writeFailed = true;
                continue;
            }
            // Each import goes to the front, so choosing A then B leaves B first.
            order.insert(order.begin(), *id);
            ++imported;
        }
        if (imported > 0) {
            writeVaultOrder(order);
            notifyChanged();
            report(message, formatLocalized(161, static_cast<int>(imported)));
        } else {
            // The cause the user can act on: storage that refused the write, not the file.
            report(message, std::wstring(localizedText(writeFailed ? 170 : 162)));
        }
    }
    callModal(modal, false);
    if (count)
        count(imported);
}
