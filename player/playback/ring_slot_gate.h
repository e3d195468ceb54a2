#pragma once
// The one question every history-ring slot asks before its texture is made. The player links
// ring_slot_gate.cpp, which lets every slot be made; test programs link a gate of their own in
// its place (tests/support/hooks/ring_slot_fault.cpp) to fail chosen slots as a driver out of
// video memory would. Keep the default alone in its file: the linker skips it only when
// nothing else there is needed.

#include <cstddef>

namespace playback {

// True when slot `index` (0..3) of a `width` x `height` ring may be made. Renderer's thread.
bool ringSlotAllowed(size_t index, int width, int height);

}  // namespace playback
