#pragma once
// The player's one play queue: items in play order, an optional current item,
// a binding to at most one saved playlist (every queue change is then written
// into its vault file), and one change callback. Also the saved-playlist
// operations and the playlist file dialogs. Any thread may call the queue
// operations; the saved-playlist and dialog operations belong to the GUI
// thread. One lock guards the queue and the binding; it is never held while
// callbacks run, files are read or written, folders are walked or media probed.
// Each addPaths that added files starts a detached probe thread
// ("playlist/probe") that fills in sizes and frame rates; a replaced or
// cleared queue (a new generation) makes it throw its results away.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "playlist/playlist_item.h"

namespace platform {
struct OpenDialogRequest;
struct SaveDialogRequest;
}  // namespace platform

using MessageCallback = std::function<void(const std::wstring&)>;
using ModalCallback = std::function<void(bool open)>;
using LinkResultCallback =
    std::function<void(const std::optional<PlaylistItem>&, const std::wstring&)>;
// Video size and frame rate of a file; true when a height was read.
using MediaProbeFunction =
    std::function<bool(const std::wstring& path, int& width, int& height, double& fps)>;

// The dialogs the store opens; the system's by default.
struct PlaylistDialogs {
    std::function<std::vector<std::wstring>(const platform::OpenDialogRequest&)> open;
    std::function<std::wstring(const platform::SaveDialogRequest&)> save;
};

class PlaylistStore {
public:
    // The process-wide store, made on first use (thread-safe). The first call
    // deletes the stale last-session value of the legacy key.
    static PlaylistStore& instance();

    // A store of its own (tests); probes with the real media probe.
    PlaylistStore();
    // Running probe jobs discard their results.
    ~PlaylistStore();
    PlaylistStore(const PlaylistStore&) = delete;
    PlaylistStore& operator=(const PlaylistStore&) = delete;

    // --- queue (any thread)
    std::vector<PlaylistItem> getItems() const;
    // The number of items, without copying them (read on every frame).
    size_t itemCount() const;
    std::optional<int32_t> getCurrentIndex() const;
    std::wstring getActivePlaylistId() const;
    void setOnChanged(std::function<void()> callback);
    void notifyChanged();
    int64_t generation() const;

    // Appends the videos among files and folders (folders walked in full, each in
    // natural order); returns the items added. Skips what is not a video.
    std::vector<PlaylistItem> addPaths(const std::vector<std::wstring>& paths);
    // One local file or folder typed or pasted: an absolute path or a file:// URL.
    std::optional<PlaylistItem> addFromText(std::wstring_view text,
                                            const LinkResultCallback& callback);
    void updateMediaInfo(const std::wstring& path, int32_t width, int32_t height, double fps);
    void moveItem(int32_t from, int32_t to);
    void removeItem(int32_t index);
    void clearQueue();
    std::optional<PlaylistItem> next(bool wrap);
    std::optional<PlaylistItem> previous();
    std::optional<PlaylistItem> select(int32_t index);
    void selectByPath(const std::wstring& path);
    // Rewrites the bound saved playlist with the queue; failures are logged only.
    void saveActivePlaylist();

    // --- saved playlists (GUI thread)
    bool saveQueueAs(std::wstring_view name, const MessageCallback& message);
    std::vector<SavedPlaylist> listSavedPlaylists() const;
    void loadSavedPlaylist(const SavedPlaylist& playlist, const MessageCallback& message);
    void moveSavedPlaylist(int32_t from, int32_t to);
    // True when the new name was written.
    bool renameSavedPlaylist(const std::wstring& id, std::wstring_view name);
    // True when the playlist's file is gone afterwards (also when it already was).
    bool deleteSavedPlaylist(const std::wstring& id);
    // True when every playlist file and the order value are gone afterwards.
    bool clearSavedPlaylists();
    std::optional<SavedPlaylist> duplicateSavedPlaylist(const std::wstring& id,
                                                        const MessageCallback& message);

    // --- file dialogs (GUI thread); the modal callback brackets each dialog
    void addFilesWithDialog(bool folders, const ModalCallback& modal,
                            const std::function<void(const std::vector<PlaylistItem>&)>& result);
    void exportSavedPlaylist(const SavedPlaylist& playlist, const ModalCallback& modal,
                             const MessageCallback& message);
    void importPlaylistFiles(const ModalCallback& modal, const std::function<void(int32_t)>& count,
                             const MessageCallback& message);

    // --- injection (set before use)
    void setProbeFunction(MediaProbeFunction probe);
    void setDialogs(PlaylistDialogs dialogs);
    void setClock(std::function<int64_t()> nowSeconds);
    // Shut-down: running jobs stop after their current file and discard their results;
    // waits at most `limitMs` for them, so no probe instance outlives the program.
    void stopProbeJobs(int limitMs);

    struct Shared;

private:
    friend class PlaylistStoreTestAccess;
    int64_t nowSeconds() const;
    // Makes the row `pick(current, count)` chooses current and returns it; nothing, and no
    // change, when the queue is empty or `pick` declines.
    std::optional<PlaylistItem> moveCurrent(
        const std::function<std::optional<int32_t>(std::optional<int32_t>, int32_t)>& pick);

    std::shared_ptr<Shared> m_shared;
    PlaylistDialogs m_dialogs;
    std::function<int64_t()> m_clock;
};
