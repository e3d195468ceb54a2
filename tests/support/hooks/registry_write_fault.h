#pragma once
// Registry writes that fail on purpose. A test program gets this by linking
// player_test_registry_fault, whose gate takes the place of the player's.

#include <functional>
#include <string_view>

namespace test_support {

// While set, every registry write whose key path and value name `fault` accepts fails
// and writes nothing, as on a full disk. Empty restores normal writes. Any thread.
void setRegistryWriteFault(
    std::function<bool(std::wstring_view keyPath, std::wstring_view name)> fault);

}  // namespace test_support
