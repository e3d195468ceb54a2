#pragma once
// The store's state shared with its probe jobs, which may outlive a call and
// (for stores of tests) the store object itself. Inside the playlist folder only.

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "playlist/playlist_store.h"

struct PlaylistStore::Shared {
    // --- guarded by mutex; any thread
    mutable std::mutex mutex;
    std::vector<PlaylistItem> items;
    std::optional<int32_t> currentIndex;
    std::wstring activePlaylistId;
    std::function<void()> onChanged;
    MediaProbeFunction probe;
    int runningJobs = 0;
    std::condition_variable jobsDone;

    // Replaced or cleared queue (and store destruction) make a new generation.
    std::atomic<int64_t> generation{0};

    void notifyChanged();
    void saveActivePlaylist();
};

// Probes `entries` (id, path) on a new detached thread and applies the results
// when the generation is still `generation`.
void startMediaProbeJob(std::shared_ptr<PlaylistStore::Shared> shared,
                        std::vector<std::pair<std::wstring, std::wstring>> entries,
                        int64_t generation);
