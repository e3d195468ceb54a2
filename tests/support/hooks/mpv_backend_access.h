#pragma once
// Reaches inside MpvBackend as its friend: states libmpv would bring about, set without it.

#include "playback/mpv_backend.h"

class MpvBackendTestAccess {
public:
    // Marks a file as open (and still loading) without libmpv: tests of the event rules.
    // A loading file counts as a new open.
    static void assumeMediaOpen(MpvBackend& backend, bool open, bool loading) {
        backend.m_hasMedia.store(open);
        backend.m_awaitingFileLoaded.store(loading);
        if (open && loading)
            backend.m_openId.fetch_add(1);
    }

    // Asks for libmpv's display-synchronised mode, or leaves it, as the display-sync rule
    // would: tests of what the interface says while the blending runs.
    static void assumeDisplaySync(MpvBackend& backend, bool active) {
        backend.m_displaySyncWanted.store(active);
        backend.wakeEventThread();
    }
};
