// The media probe job: sizes and frame rates of newly added files, found on a
// thread of their own and written into the queue in one hold of its lock.

#include <pthread.h>

#include <thread>

#include "core/debug_log.h"
#include "playlist/playlist_store_shared.h"

namespace {

// One probed entry, matched back to its queue item by id; a zero size or rate means the probe did
// not report it.
struct ProbeResult {
    std::wstring id;
    int width = 0;
    int height = 0;
    double fps = 0;
};

void runMediaProbeJob(const std::shared_ptr<PlaylistStore::Shared>& shared,
                      const std::vector<std::pair<std::wstring, std::wstring>>& entries,
                      int64_t generation) {
    // The probe function is copied under the lock, so the slow probing below runs without holding
    // the queue's lock.
    MediaProbeFunction probe;
    {
        std::lock_guard lock(shared->mutex);
        probe = shared->probe;
    }
    std::vector<ProbeResult> results;
    for (const auto& [id, path] : entries) {
        // Stops probing as soon as the shared generation differs from the one this batch was
        // started with, since its results would then be discarded.
        if (shared->generation.load() != generation)
            break;
        ProbeResult r;
        r.id = id;
        // Only entries for which the probe reports success are kept; with no probe installed
        // nothing is kept.
        if (probe && probe(path, r.width, r.height, r.fps))
            results.push_back(std::move(r));
    }
    if (shared->generation.load() != generation || results.empty())
        return;
    bool changed = false;
    {
        std::lock_guard lock(shared->mutex);
        // Checked again under the lock, because the generation can change between the unlocked
        // check and taking the lock.
        if (shared->generation.load() != generation)
            return;
        for (const ProbeResult& r : results) {
            for (PlaylistItem& item : shared->items) {
                if (item.id != r.id)
                    continue;
                // Each value replaces the stored one only when usable: a size must be positive and
                // a rate above 1, so a partial probe keeps what was known.
                if (r.height > 0)
                    item.height = r.height;
                if (r.width > 0)
                    item.width = r.width;
                if (r.fps > 1)
                    item.fps = r.fps;
                // Set whenever the id is still queued, even if every probed value was rejected, so
                // that case still saves and notifies.
                changed = true;
                break;
            }
        }
    }
    if (!changed)
        return;
    // Saving and notifying happen after the lock is released.
    shared->saveActivePlaylist();
    shared->notifyChanged();
}

}  // namespace

void startMediaProbeJob(std::shared_ptr<PlaylistStore::Shared> shared,
                        std::vector<std::pair<std::wstring, std::wstring>> entries,
                        int64_t generation) {
    {
        std::lock_guard lock(shared->mutex);
        // Counted before the thread exists, so anyone waiting on jobsDone sees this job from the
        // start; finish undoes the count and wakes the waiters.
        ++shared->runningJobs;
    }
    auto finish = [](const std::shared_ptr<PlaylistStore::Shared>& s) {
        std::lock_guard lock(s->mutex);
        --s->runningJobs;
        s->jobsDone.notify_all();
    };
    try {
        std::thread([shared, entries = std::move(entries), generation, finish] {
            pthread_setname_np(pthread_self(), "playlist/probe");
            runMediaProbeJob(shared, entries, generation);
            finish(shared);
        }).detach();
    } catch (const std::system_error& error) {
        // The items stay in the queue without their sizes.
        debugLog(std::string("[Playlist] probe thread not started: ") + error.what());
        // The thread never started, so the count is balanced here instead.
        finish(shared);
    }
}
