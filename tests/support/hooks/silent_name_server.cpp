#include "tests/support/hooks/silent_name_server.h"

#include <dlfcn.h>
#include <netdb.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr std::string_view kSilentSuffix = ".silent.test";

struct Held {
    std::string host;
    uint64_t round;  // released once the round moves past it
};

// Never destroyed: a look-up may still be held in a thread the library left behind when the
// program ends.
struct Lookups {
    // --- guarded by mutex; any thread
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Held> held;
    uint64_t round = 0;
};

Lookups& lookups() {
    static Lookups* const state = new Lookups;
    return *state;
}

bool isSilent(const char* name) {
    return name && std::string_view(name).ends_with(kSilentSuffix);
}

}  // namespace

namespace test_support {

bool waitForSilentLookup(std::string_view host, std::chrono::milliseconds guard,
                         const std::function<bool()>& stop) {
    Lookups& state = lookups();
    const auto giveUp = std::chrono::steady_clock::now() + guard;
    std::unique_lock lock(state.mutex);
    for (;;) {
        // Stopping is asked first, so that a look-up that began with it still counts.
        const bool stopping = (stop && stop()) || std::chrono::steady_clock::now() > giveUp;
        for (const Held& held : state.held)
            if (held.host == host)
                return true;
        if (stopping)
            return false;
        // Woken by each new look-up; the slice is for `stop`.
        state.changed.wait_for(lock, std::chrono::milliseconds(5));
    }
}

int heldSilentLookups() {
    Lookups& state = lookups();
    std::lock_guard lock(state.mutex);
    return static_cast<int>(state.held.size());
}

void releaseSilentLookups() {
    Lookups& state = lookups();
    std::lock_guard lock(state.mutex);
    ++state.round;
    state.changed.notify_all();
}

}  // namespace test_support

int getaddrinfo(const char* __restrict name, const char* __restrict service,
                const addrinfo* __restrict hints, addrinfo** __restrict result) {
    if (isSilent(name)) {
        Lookups& state = lookups();
        std::unique_lock lock(state.mutex);
        const uint64_t round = state.round;
        state.held.push_back({name, round});
        state.changed.notify_all();
        state.changed.wait(lock, [&] { return state.round != round; });
        for (auto it = state.held.begin(); it != state.held.end(); ++it) {
            if (it->round == round && it->host == name) {
                state.held.erase(it);
                break;
            }
        }
        *result = nullptr;
        return EAI_AGAIN;  // what the resolver says when no server answered
    }
    using Lookup = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    static const Lookup system = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "getaddrinfo"));
    return system(name, service, hints, result);
}
