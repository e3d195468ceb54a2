#pragma once
// History-ring slots that fail to be made on purpose. A test program gets this by linking
// player_test_ring_slot_fault, whose gate takes the place of the player's.

#include <cstddef>
#include <functional>

namespace test_support {

// While set, it is asked before each ring slot is made, and a slot it refuses is not made,
// as when the driver is out of video memory. Empty lets every slot be made. Any thread.
void setRingSlotFault(std::function<bool(size_t index, int width, int height)> fault);

}  // namespace test_support
