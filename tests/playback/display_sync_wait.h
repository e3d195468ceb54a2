#pragma once
// Entering libmpv's display-synchronised mode, as the frame loop lets it.

#include <mpv/client.h>

#include <chrono>

#include "playback/mpv_backend.h"
#include "tests/support/give_up.h"

// Plays the part of a frame loop that keeps the refresh and affords a presenter pass on
// each swap (a small clip, a 1 ms pass) until the blending's display-synchronised mode is
// entered; false when it is not within the (stretched) limit.
inline bool driveUntilDisplaySync(MpvBackend& backend) {
    return test_support::waitFor(
        [&] {
            backend.presenterPassCost(0.001);
            backend.frameSwapped();
            int active = 0;
            mpv_get_property(backend.mpvHandle(), "display-sync-active", MPV_FORMAT_FLAG, &active);
            return active != 0;
        },
        std::chrono::seconds(10));
}
