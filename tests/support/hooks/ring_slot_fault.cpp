/*
 * Gives the history-ring slot gate a fault predicate that any thread may set or clear.
 * ringSlotAllowed refuses a slot whenever the predicate accepts its index, width and height.
 */
#include "tests/support/hooks/ring_slot_fault.h"

#include <mutex>
#include <utility>

#include "player/playback/ring_slot_gate.h"

namespace {

// --- guarded by g_mutex; any thread
std::mutex g_mutex;
std::function<bool(size_t, int, int)> g_fault;

}  // namespace

namespace test_support {

void setRingSlotFault(std::function<bool(size_t index, int width, int height)> fault) {
    std::lock_guard lock(g_mutex);
    g_fault = std::move(fault);
}

}  // namespace test_support

namespace playback {

bool ringSlotAllowed(size_t index, int width, int height) {
    std::function<bool(size_t, int, int)> fault;
    {
        std::lock_guard lock(g_mutex);
        fault = g_fault;
    }
    // An empty copy means no fault is set, so the slot is allowed; the predicate runs outside the
    // lock.
    return !fault || !fault(index, width, height);
}

}  // namespace playback
