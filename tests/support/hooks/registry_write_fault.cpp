/*
 * Gives the registry write gate a fault predicate that any thread may set or clear. writeAllowed
 * refuses a write whenever the predicate accepts its key path and value name, and allows every
 * write while none is set.
 */
#include "tests/support/hooks/registry_write_fault.h"

#include <mutex>

#include "player/platform/registry_write_gate.h"

namespace {

// --- guarded by g_mutex; any thread
std::mutex g_mutex;
std::function<bool(std::wstring_view, std::wstring_view)> g_fault;

}  // namespace

namespace test_support {

void setRegistryWriteFault(
    std::function<bool(std::wstring_view keyPath, std::wstring_view name)> fault) {
    std::lock_guard lock(g_mutex);
    g_fault = std::move(fault);
}

}  // namespace test_support

namespace platform::registry {

bool writeAllowed(std::wstring_view keyPath, std::wstring_view name) {
    std::function<bool(std::wstring_view, std::wstring_view)> fault;
    {
        std::lock_guard lock(g_mutex);
        // The predicate is copied under the lock and called after it is released, so g_mutex is
        // not held while test code runs; a predicate that calls setRegistryWriteFault therefore
        // cannot deadlock on it.
        fault = g_fault;
    }
    return !fault || !fault(keyPath, name);
}

}  // namespace platform::registry
