// Saved playlists: saving the queue, listing in display order, loading,
// reordering, renaming, deleting and duplicating vault files.

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "core/debug_log.h"
#include "core/folders.h"
#include "core/localization.h"
#include "core/text_utils.h"
#include "platform/registry.h"
#include "playlist/playlist_store.h"
#include "playlist/playlist_store_shared.h"
#include "playlist/vault_file.h"

namespace fs = std::filesystem;

namespace {

// An empty callback is allowed; the text is then dropped.
void report(const MessageCallback& message, const std::wstring& text) {
    if (message)
        message(text);
}

// Case-insensitive, so "list.VPLIST" also counts as a vault file.
bool hasVaultExtension(const fs::path& path) {
    return toLowerWide(wideFromPath(path.extension())) == L".vplist";
}

}  // namespace

// The queue is copied under the lock and written outside it. On success the queue is bound to the
// new file, so later queue changes rewrite it. The new playlist is also moved to the front of the
// order.
bool PlaylistStore::saveQueueAs(std::wstring_view name, const MessageCallback& message) {
    SavedPlaylist playlist;
    {
        std::lock_guard lock(m_shared->mutex);
        playlist.items = m_shared->items;
    }
    if (playlist.items.empty()) {
        report(message, std::wstring(localizedText(157)));
        return false;
    }
    const auto id = generateUuidString();
    const auto path = id ? vaultFileForId(*id) : std::nullopt;
    // Without a UUID the id stays empty, and the path is already missing, so the write below is
    // skipped.
    playlist.id = id.value_or(L"");
    playlist.name = trimWhitespace(name);
    // A name that is blank after trimming is replaced by the local time text.
    if (playlist.name.empty())
        playlist.name = localTimeText();
    playlist.createdAt = nowSeconds();
    // Too many items for the reader, no id or a failed write: nothing is bound.
    if (!path || !saveSavedPlaylistFile(playlist, *path)) {
        report(message, std::wstring(localizedText(168)));
        return false;
    }
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->activePlaylistId = playlist.id;
    }
    std::vector<std::wstring> order = readVaultOrder();
    std::erase(order, playlist.id);
    order.insert(order.begin(), playlist.id);
    writeVaultOrder(order);
    report(message, formatLocalized(169, static_cast<int>(playlist.items.size())));
    notifyChanged();
    return true;
}

// Playlists are keyed by the id stored inside each file, not by the file name. Two files with one
// id keep only the one read later.
std::vector<SavedPlaylist> PlaylistStore::listSavedPlaylists() const {
    std::map<std::wstring, SavedPlaylist> byId;
    const fs::path folder = vaultDirectory();
    std::error_code error;
    fs::directory_iterator it(folder, error);
    const fs::directory_iterator end;
    // An entry that cannot be read, or a failed step, ends the listing with what was read.
    while (!error && it != end) {
        std::error_code statusError;
        if (it->is_regular_file(statusError) && !statusError && hasVaultExtension(it->path())) {
            if (auto playlist = loadSavedPlaylistFile(it->path());
                playlist && isPlaylistId(playlist->id)) {
                std::wstring id = playlist->id;
                byId[id] = std::move(*playlist);
            }
        }
        it.increment(error);
    }
    std::vector<SavedPlaylist> result;
    std::set<std::wstring> placed;
    // The stored order comes first. Ids it repeats, or ids whose files are gone, are skipped.
    for (const std::wstring& id : readVaultOrder()) {
        const auto found = byId.find(id);
        if (found == byId.end() || placed.count(id))
            continue;
        placed.insert(id);
        result.push_back(found->second);
    }
    std::vector<SavedPlaylist> rest;
    for (auto& [id, playlist] : byId) {
        if (!placed.count(id))
            rest.push_back(playlist);
    }
    // Playlists with no stored position follow, newest createdAt first. The sort is stable, so
    // equal times keep the map's id order.
    std::stable_sort(rest.begin(), rest.end(), [](const SavedPlaylist& a, const SavedPlaylist& b) {
        return a.createdAt > b.createdAt;
    });
    for (SavedPlaylist& playlist : rest)
        result.push_back(std::move(playlist));
    return result;
}

// Stream items are dropped, and the reported count includes only the kept ones. The queue is
// replaced and bound to the playlist. The generation bump makes probes of the old queue discard
// their results; no new probe or rewrite starts here.
void PlaylistStore::loadSavedPlaylist(const SavedPlaylist& playlist,
                                      const MessageCallback& message) {
    std::vector<PlaylistItem> kept;
    for (const PlaylistItem& item : playlist.items) {
        if (!item.isStream)
            kept.push_back(item);
    }
    const size_t count = kept.size();
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->items = std::move(kept);
        m_shared->currentIndex.reset();
        m_shared->activePlaylistId = playlist.id;
        m_shared->generation.fetch_add(1);
    }
    notifyChanged();
    report(message, formatLocalized(165, static_cast<int>(count)));
}

void PlaylistStore::moveSavedPlaylist(int32_t from, int32_t to) {
    std::vector<SavedPlaylist> list = listSavedPlaylists();
    const auto n = static_cast<int32_t>(list.size());
    // The indices refer to the listing order.
    if (from == to || from < 0 || to < 0 || from >= n || to >= n)
        return;
    SavedPlaylist moved = std::move(list[from]);
    list.erase(list.begin() + from);
    list.insert(list.begin() + to, std::move(moved));
    // The whole listing is written, so playlists that had no stored position get one here.
    std::vector<std::wstring> order;
    for (const SavedPlaylist& playlist : list)
        order.push_back(playlist.id);
    writeVaultOrder(order);
    notifyChanged();
}

// Reads the whole file and writes it back with only the name changed. A blank name becomes the
// local time text, and the order is untouched.
bool PlaylistStore::renameSavedPlaylist(const std::wstring& id, std::wstring_view name) {
    const auto path = vaultFileForId(id);
    if (!path)
        return false;
    auto playlist = loadSavedPlaylistFile(*path);
    if (!playlist)
        return false;
    playlist->name = trimWhitespace(name);
    if (playlist->name.empty())
        playlist->name = localTimeText();
    if (!saveSavedPlaylistFile(*playlist, *path))
        return false;
    notifyChanged();
    return true;
}

bool PlaylistStore::deleteSavedPlaylist(const std::wstring& id) {
    const auto path = vaultFileForId(id);
    if (!path)
        return false;
    std::error_code error;
    fs::remove(*path, error);
    // fs::remove reports a missing file as false without an error, so an already deleted playlist
    // counts as gone.
    const bool gone = !error || !fs::exists(*path);
    if (!gone)
        debugLog("[Playlist] a saved playlist could not be deleted: " + error.message());
    // The order and the binding are cleaned even when the file stayed. A bound queue then stops
    // rewriting it.
    std::vector<std::wstring> order = readVaultOrder();
    std::erase(order, id);
    writeVaultOrder(order);
    {
        std::lock_guard lock(m_shared->mutex);
        if (m_shared->activePlaylistId == id)
            m_shared->activePlaylistId.clear();
    }
    notifyChanged();
    return gone;
}

bool PlaylistStore::clearSavedPlaylists() {
    bool allGone = true;
    const fs::path folder = vaultDirectory();
    std::error_code error;
    fs::directory_iterator it(folder, error);
    const fs::directory_iterator end;
    // Paths are collected first and removed after the walk ends, so the directory is not changed
    // while it is being iterated.
    std::vector<fs::path> doomed;
    while (!error && it != end) {
        std::error_code statusError;
        if (it->is_regular_file(statusError) && !statusError && hasVaultExtension(it->path()))
            doomed.push_back(it->path());
        it.increment(error);
    }
    // A missing vault folder means nothing was left to clear.
    if (error && error != std::errc::no_such_file_or_directory)
        allGone = false;  // the folder could not be read to its end
    for (const fs::path& path : doomed) {
        std::error_code removeError;
        if (!fs::remove(path, removeError) && removeError)
            allGone = false;
    }
    // The order value is deleted only when it exists, so a missing value does not count as a
    // failure.
    if (platform::registry::queryValue(kVaultOrderKey, kVaultOrderValue) &&
        !platform::registry::deleteValue(kVaultOrderKey, kVaultOrderValue))
        allGone = false;
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->activePlaylistId.clear();
    }
    notifyChanged();
    if (!allGone)
        debugLog("[Playlist] clearing the saved playlists left some behind");
    return allGone;
}

std::optional<SavedPlaylist> PlaylistStore::duplicateSavedPlaylist(const std::wstring& id,
                                                                   const MessageCallback& message) {
    const std::vector<SavedPlaylist> list = listSavedPlaylists();
    const auto source = std::find_if(list.begin(), list.end(),
                                     [&id](const SavedPlaylist& p) { return p.id == id; });
    if (source == list.end())
        return std::nullopt;
    std::set<std::wstring> names;
    for (const SavedPlaylist& playlist : list)
        names.insert(playlist.name);
    // The base copy name is tried first. While it is taken, numbered forms are tried from 2
    // upward, so if the base and the 2 form both exist, the name with 3 is used.
    std::wstring candidate = formatLocalized(124, source->name.c_str());
    for (int n = 2; names.count(candidate); ++n)
        candidate = formatLocalized(125, source->name.c_str(), n);

    SavedPlaylist copy;
    const auto copyId = generateUuidString();
    copy.id = copyId.value_or(L"");
    copy.name = candidate;
    copy.createdAt = nowSeconds();
    bool idsMade = copyId.has_value();
    // Items get new ids too, so the copy shares no item ids with its source. A single missing UUID
    // fails the whole duplicate.
    for (const PlaylistItem& item : source->items) {
        PlaylistItem dup = item;
        const auto itemId = generateUuidString();
        idsMade = idsMade && itemId.has_value();
        dup.id = itemId.value_or(L"");
        copy.items.push_back(std::move(dup));
    }
    const auto path = vaultFileForId(copy.id);
    if (!idsMade || !path || !saveSavedPlaylistFile(copy, *path)) {
        report(message, std::wstring(localizedText(155)));
        return std::nullopt;
    }
    std::vector<std::wstring> order;
    // The copy is placed right after its source in the listing order.
    for (const SavedPlaylist& playlist : list) {
        order.push_back(playlist.id);
        if (playlist.id == id)
            order.push_back(copy.id);
    }
    writeVaultOrder(order);
    report(message, formatLocalized(156, copy.name.c_str()));
    notifyChanged();
    return copy;
}
