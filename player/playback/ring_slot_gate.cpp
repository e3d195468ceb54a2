/*
 * Default gate: every slot may be made, whatever its index or size.
 */
#include "playback/ring_slot_gate.h"

namespace playback {

bool ringSlotAllowed(size_t, int, int) {
    return true;
}

}  // namespace playback
