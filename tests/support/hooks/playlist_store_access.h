#pragma once
// Reaches inside PlaylistStore as its friend: waits that only tests need.

#include "playlist/playlist_store.h"
#include "playlist/playlist_store_shared.h"

class PlaylistStoreTestAccess {
public:
    // Blocks until no probe job of `store` runs.
    static void waitForProbeJobs(PlaylistStore& store) {
        PlaylistStore::Shared& shared = *store.m_shared;
        std::unique_lock<std::mutex> held{shared.mutex};
        shared.jobsDone.wait(held, [&] { return shared.runningJobs == 0; });
    }
};
