/*
 * Default write gate that lets every registry write go ahead.
 */
#include "player/platform/registry_write_gate.h"

namespace platform::registry {

bool writeAllowed(std::wstring_view, std::wstring_view) {
    return true;
}

}  // namespace platform::registry
