/*
 * The play queue's state lives in one Shared object that the store owns through a shared pointer.
 * Each queue operation changes items, currentIndex or the binding under Shared's mutex and lets go
 * of it before it rewrites the bound vault file and runs the change callback. addPaths resolves
 * files and walks folders before it takes the lock, appends under it, and then hands the new ids
 * and paths, with the generation it read, to a probe job. Replacing or clearing the queue bumps
 * the generation, so results from older jobs can be told apart. next, previous and select all go
 * through moveCurrent with a picker.
 */
#include "playlist/playlist_store.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <tuple>

#include "core/debug_log.h"
#include "core/folders.h"
#include "core/localization.h"
#include "core/settings.h"
#include "core/text_utils.h"
#include "platform/file_dialog.h"
#include "platform/registry.h"
#include "playback/media_probe.h"
#include "playlist/playlist_store_shared.h"
#include "playlist/vault_file.h"

namespace fs = std::filesystem;

namespace {

constexpr wchar_t kLastSessionValue[] = L"kirun.playlist.lastSession.v1";

// A dropped folder is walked on the interface thread: a whole disk ("/") must
// not hold it, so the walk stops at these bounds (the queue holds far fewer items).
constexpr int kMaxFolderDepth = 8;
constexpr std::size_t kMaxFolderEntries = 100000;

// The videos below `folder` in natural order of their full paths. Links to
// folders are not followed and unreadable folders are skipped.
std::vector<std::wstring> collectFolderVideos(const fs::path& folder) {
    std::vector<std::wstring> files;
    std::error_code error;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied,
                                        error);
    const fs::recursive_directory_iterator end;
    std::size_t visited = 0;
    while (!error && it != end) {
        // Counts every entry seen, folders and non-videos included, so the 100001st entry ends the
        // walk even if few videos were found.
        if (++visited > kMaxFolderEntries) {
            debugLog("[Playlist] folder walk stopped after " + std::to_string(kMaxFolderEntries) +
                     " entries");
            break;
        }
        // Entries at this depth are still listed, but a folder found here is not entered. Depth 0
        // is the folder's direct children.
        if (it.depth() >= kMaxFolderDepth)
            it.disable_recursion_pending();
        std::error_code statusError;
        // directory_entry::status follows symbolic links, so a link to a video file is listed
        // under the link's own path.
        const fs::file_status status = it->status(statusError);
        if (!statusError && fs::is_regular_file(status)) {
            const std::wstring path = wideFromPath(it->path());
            if (isVideoFile(path))
                files.push_back(path);
        }
        it.increment(error);
        if (error) {
            // A folder that cannot be read any further ends its own walk only.
            debugLog("[Playlist] folder walk stopped early: " + error.message());
            break;
        }
    }
    std::sort(files.begin(), files.end(), [](const std::wstring& a, const std::wstring& b) {
        return naturalCompare(a, b) < 0;
    });
    return files;
}

}  // namespace

// --- shared state

void PlaylistStore::Shared::notifyChanged() {
    // The callback is copied under the lock and run after it is released. A callback that reads
    // the store then does not wait on this lock, and a concurrent setOnChanged cannot swap the
    // function while it runs.
    std::function<void()> callback;
    {
        std::lock_guard lock(mutex);
        callback = onChanged;
    }
    if (callback)
        callback();
}

// The binding is read once. A missing vault path for it, for example no bound playlist, writes
// nothing.
void PlaylistStore::Shared::saveActivePlaylist() {
    std::wstring id;
    {
        std::lock_guard lock(mutex);
        id = activePlaylistId;
    }
    const auto path = vaultFileForId(id);
    if (!path)
        return;
    // Rewrites of one playlist follow each other; the last one holds the newest queue.
    static std::mutex rewriteMutex;
    // The lock is function-static, so it orders rewrites across every store in the process.
    std::lock_guard rewrite(rewriteMutex);
    std::vector<PlaylistItem> queue;
    {
        std::lock_guard lock(mutex);
        // The binding may have changed while this call waited for the rewrite lock. Skipping then
        // keeps one playlist's file from being filled with another queue.
        if (activePlaylistId != id)
            return;
        // The queue is copied only after the rewrite lock is held. Of two waiting rewrites, the
        // later one therefore writes the newer queue.
        queue = items;
    }
    // The existing file is read so that its name, id and other fields survive and only the items
    // are replaced. An unreadable file is left untouched.
    auto playlist = loadSavedPlaylistFile(*path);
    if (!playlist)
        return;
    playlist->items = std::move(queue);
    if (!saveSavedPlaylistFile(*playlist, *path))
        debugLog("[Playlist] the bound saved playlist could not be rewritten");
}

// --- the store

PlaylistStore& PlaylistStore::instance() {
    // A function-local static initializes once even under concurrent first calls, so the legacy
    // value is deleted once per process. Its result is ignored.
    static PlaylistStore* store = [] {
        std::ignore = platform::registry::deleteValue(kLegacySettingsKeyPath, kLastSessionValue);
        static PlaylistStore instance;
        return &instance;
    }();
    return *store;
}

// The defaults are the real media probe and the platform dialogs. setProbeFunction and setDialogs
// replace them.
PlaylistStore::PlaylistStore() : m_shared(std::make_shared<Shared>()) {
    m_shared->probe = [](const std::wstring& path, int& w, int& h, double& fps) {
        return probeMedia(path, w, h, fps);
    };
    m_dialogs.open = [](const platform::OpenDialogRequest& r) {
        return platform::showOpenDialog(r);
    };
    m_dialogs.save = [](const platform::SaveDialogRequest& r) {
        return platform::showSaveDialog(r);
    };
}

PlaylistStore::~PlaylistStore() {
    // Bumping the generation first lets jobs still holding the shared state see that their results
    // are stale. Clearing onChanged stops later notifications through that state from calling
    // anything.
    m_shared->generation.fetch_add(1);
    std::lock_guard lock(m_shared->mutex);
    m_shared->onChanged = nullptr;
}

// Returns a copy taken under the lock, so the caller can iterate it while other threads change the
// queue.
std::vector<PlaylistItem> PlaylistStore::getItems() const {
    std::lock_guard lock(m_shared->mutex);
    return m_shared->items;
}

size_t PlaylistStore::itemCount() const {
    std::lock_guard lock(m_shared->mutex);
    return m_shared->items.size();
}

std::optional<int32_t> PlaylistStore::getCurrentIndex() const {
    std::lock_guard lock(m_shared->mutex);
    return m_shared->currentIndex;
}

std::wstring PlaylistStore::getActivePlaylistId() const {
    std::lock_guard lock(m_shared->mutex);
    return m_shared->activePlaylistId;
}

void PlaylistStore::setOnChanged(std::function<void()> callback) {
    std::lock_guard lock(m_shared->mutex);
    m_shared->onChanged = std::move(callback);
}

void PlaylistStore::notifyChanged() {
    m_shared->notifyChanged();
}

int64_t PlaylistStore::generation() const {
    return m_shared->generation.load();
}

void PlaylistStore::saveActivePlaylist() {
    m_shared->saveActivePlaylist();
}

void PlaylistStore::setProbeFunction(MediaProbeFunction probe) {
    std::lock_guard lock(m_shared->mutex);
    m_shared->probe = std::move(probe);
}

void PlaylistStore::setDialogs(PlaylistDialogs dialogs) {
    m_dialogs = std::move(dialogs);
}

void PlaylistStore::setClock(std::function<int64_t()> nowSeconds) {
    m_clock = std::move(nowSeconds);
}

// An injected clock wins. Otherwise this gives whole seconds since the system clock's epoch.
int64_t PlaylistStore::nowSeconds() const {
    if (m_clock)
        return m_clock();
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void PlaylistStore::stopProbeJobs(int limitMs) {
    // The bump comes before the wait so that running jobs can stop. wait_for returns as soon as
    // runningJobs is 0 or limitMs has passed, and a limit of 0 checks once.
    m_shared->generation.fetch_add(1);
    std::unique_lock lock(m_shared->mutex);
    m_shared->jobsDone.wait_for(lock, std::chrono::milliseconds(limitMs),
                                [this] { return m_shared->runningJobs == 0; });
}

// Paths are handled in the given order, and each folder's videos are kept together in the walk's
// order. Nothing checks for duplicates, so a file given twice becomes two items.
std::vector<PlaylistItem> PlaylistStore::addPaths(const std::vector<std::wstring>& paths) {
    std::vector<std::wstring> files;
    for (const std::wstring& path : paths) {
        std::error_code error;
        const fs::file_status status = fs::status(pathFromWide(path), error);
        // A path that is missing or whose status fails is skipped without a message.
        if (error || !fs::exists(status))
            continue;
        if (fs::is_directory(status)) {
            for (std::wstring& file : collectFolderVideos(pathFromWide(path)))
                files.push_back(std::move(file));
        } else if (fs::is_regular_file(status) && isVideoFile(path)) {
            files.push_back(path);
        }
    }
    std::vector<PlaylistItem> added;
    std::vector<std::pair<std::wstring, std::wstring>> probeList;
    int64_t generation = 0;
    {
        // The disk work above runs before the lock is taken, so a long folder walk does not block
        // readers of the queue.
        std::lock_guard lock(m_shared->mutex);
        for (const std::wstring& file : files) {
            auto item = makePlaylistItem(file);
            if (!item)
                continue;  // no id without a random source; logged there
            m_shared->items.push_back(*item);
            added.push_back(std::move(*item));
        }
        for (const PlaylistItem& item : added)
            probeList.emplace_back(item.id, item.path);
        // The generation is read under the same lock as the append. A clear or load after this
        // point bumps it, and the job can then see that its results belong to an older queue.
        generation = m_shared->generation.load();
    }
    // Nothing added means no rewrite, no notification and no probe job.
    if (added.empty())
        return added;
    // The vault file and the listeners get the new items before the probe starts filling in sizes.
    saveActivePlaylist();
    notifyChanged();
    if (!probeList.empty())
        startMediaProbeJob(m_shared, std::move(probeList), generation);
    return added;
}

std::optional<PlaylistItem> PlaylistStore::addFromText(std::wstring_view text,
                                                       const LinkResultCallback& callback) {
    // Every outcome goes through here, so the callback runs exactly once per call with the item,
    // or nothing, and a localized message.
    auto answer = [&callback](std::optional<PlaylistItem> item, int stringId) {
        if (callback)
            callback(item, std::wstring(localizedText(stringId)));
        return item;
    };
    const std::wstring t = trimWhitespace(text);
    if (t.empty())
        return answer(std::nullopt, 158);
    const bool local = t.front() == L'/' || t.starts_with(L"file://");
    if (local) {
        // Only the local form file:///path is decoded; the path itself is plain data.
        std::wstring path = t.starts_with(L"file:///") ? t.substr(7) : t;
        // A folder adds all of its videos, but only the first added item is returned and reported.
        const auto added = addPaths({path});
        if (added.empty())
            return answer(std::nullopt, 171);
        return answer(added.front(), 166);
    }
    // Web links get their own message rather than the generic one for unrecognized text.
    if (t.starts_with(L"http://") || t.starts_with(L"https://"))
        return answer(std::nullopt, 311);
    return answer(std::nullopt, 164);
}

// Matches by pathKey and updates only the first non-stream item with that key. A width or height
// of 0 or less, or a frame rate of 1 or less, is ignored.
void PlaylistStore::updateMediaInfo(const std::wstring& path, int32_t width, int32_t height,
                                    double fps) {
    const std::wstring key = pathKey(path);
    bool changed = false;
    {
        std::lock_guard lock(m_shared->mutex);
        for (PlaylistItem& item : m_shared->items) {
            if (item.isStream || pathKey(item.path) != key)
                continue;
            if (height > 0 && height != item.height) {
                item.height = height;
                changed = true;
            }
            if (width > 0 && width != item.width) {
                item.width = width;
                changed = true;
            }
            // Small drifts are not stored. An item at 29.97 probed as 30.0 differs by 0.03 and
            // keeps its value.
            if (fps > 1 && std::abs(fps - item.fps) > 0.05) {
                item.fps = fps;
                changed = true;
            }
            break;
        }
    }
    if (!changed)
        return;
    saveActivePlaylist();
    notifyChanged();
}

// `to` is the position after the removal. Moving 0 to 2 in [A,B,C] erases A to give [B,C], then
// inserts at 2 to give [B,C,A].
void PlaylistStore::moveItem(int32_t from, int32_t to) {
    {
        std::lock_guard lock(m_shared->mutex);
        auto& items = m_shared->items;
        const auto n = static_cast<int32_t>(items.size());
        if (from == to || from < 0 || to < 0 || from >= n || to >= n)
            return;
        auto& current = m_shared->currentIndex;
        std::wstring currentId;
        // The current item is remembered by id and not by index, so it stays current wherever the
        // move shifts it.
        if (current && *current >= 0 && *current < n)
            currentId = items[*current].id;
        PlaylistItem moved = std::move(items[from]);
        items.erase(items.begin() + from);
        items.insert(items.begin() + to, std::move(moved));
        if (!currentId.empty()) {
            for (int32_t i = 0; i < n; ++i) {
                if (items[i].id == currentId) {
                    current = i;
                    break;
                }
            }
        }
    }
    saveActivePlaylist();
    notifyChanged();
}

// The current index follows the remaining items. With current 3, removing 1 makes it 2, and
// removing the current row leaves nothing current.
void PlaylistStore::removeItem(int32_t index) {
    {
        std::lock_guard lock(m_shared->mutex);
        auto& items = m_shared->items;
        if (index < 0 || index >= static_cast<int32_t>(items.size()))
            return;
        items.erase(items.begin() + index);
        auto& current = m_shared->currentIndex;
        if (current) {
            if (*current == index)
                current.reset();
            else if (*current > index)
                --*current;
        }
    }
    saveActivePlaylist();
    notifyChanged();
}

void PlaylistStore::clearQueue() {
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->items.clear();
        m_shared->currentIndex.reset();
        // Jobs probing the cleared items will find the generation changed and drop their results.
        m_shared->generation.fetch_add(1);
    }
    // This runs before the binding is dropped, so the bound saved playlist is rewritten with the
    // now empty queue.
    saveActivePlaylist();
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->activePlaylistId.clear();
    }
    notifyChanged();
}

// `pick` runs under the lock, so it must not call back into the store. items[*index] is read
// without a check, so it must return a value in 0..n-1. Only listeners are notified; the vault
// file is not rewritten.
std::optional<PlaylistItem> PlaylistStore::moveCurrent(
    const std::function<std::optional<int32_t>(std::optional<int32_t>, int32_t)>& pick) {
    std::optional<PlaylistItem> result;
    {
        std::lock_guard lock(m_shared->mutex);
        const auto& items = m_shared->items;
        if (items.empty())
            return std::nullopt;
        const std::optional<int32_t> index =
            pick(m_shared->currentIndex, static_cast<int32_t>(items.size()));
        if (!index)
            return std::nullopt;
        m_shared->currentIndex = *index;
        result = items[*index];
    }
    notifyChanged();
    return result;
}

std::optional<PlaylistItem> PlaylistStore::next(bool wrap) {
    // No current row starts at 0. With n=3 and current 2, the following index is 3. wrap then
    // gives 0; otherwise nothing changes.
    return moveCurrent([wrap](std::optional<int32_t> current, int32_t n) -> std::optional<int32_t> {
        if (!current)
            return 0;
        const int32_t following = *current + 1;
        if (following >= 0 && following < n)
            return following;
        if (!wrap)
            return std::nullopt;
        return 0;
    });
}

std::optional<PlaylistItem> PlaylistStore::previous() {
    // Always wraps: current 0 gives n-1, and so does a stale index at or past n.
    return moveCurrent([](std::optional<int32_t> current, int32_t n) -> std::optional<int32_t> {
        if (!current)
            return 0;
        const int32_t index = *current - 1;
        return index < 0 || index >= n ? n - 1 : index;
    });
}

std::optional<PlaylistItem> PlaylistStore::select(int32_t index) {
    return moveCurrent([index](std::optional<int32_t>, int32_t n) -> std::optional<int32_t> {
        if (index < 0 || index >= n)
            return std::nullopt;
        return index;
    });
}

// Streams match their primary or alternate path by exact text, and files match by pathKey. The
// first match wins, and no notification is sent when it is already current or nothing matches.
void PlaylistStore::selectByPath(const std::wstring& path) {
    const std::wstring key = pathKey(path);
    bool changed = false;
    {
        std::lock_guard lock(m_shared->mutex);
        const auto& items = m_shared->items;
        for (int32_t i = 0; i < static_cast<int32_t>(items.size()); ++i) {
            const PlaylistItem& item = items[i];
            const bool match = item.isStream ? (path == item.path || path == item.alternatePath)
                                             : pathKey(item.path) == key;
            if (!match)
                continue;
            if (m_shared->currentIndex != i) {
                m_shared->currentIndex = i;
                changed = true;
            }
            break;
        }
    }
    if (changed)
        notifyChanged();
}
