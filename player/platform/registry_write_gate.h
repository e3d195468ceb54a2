#pragma once
// The one question every registry write asks before it touches the store. The player
// links registry_write_gate.cpp, which lets every write go ahead; test programs link a
// gate of their own in its place (tests/support/hooks/registry_write_fault.cpp) to fail
// chosen writes as a full disk would. Keep the default alone in its file: the linker
// skips it only when nothing else there is needed.

#include <string_view>

namespace platform::registry {

// True when the value `name` of `keyPath` may be written. Any thread.
bool writeAllowed(std::wstring_view keyPath, std::wstring_view name);

}  // namespace platform::registry
