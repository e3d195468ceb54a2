#pragma once
// Name look-ups that never get an answer, as from a name server that stays silent. A test
// program gets this by linking player_test_silent_name_server, whose getaddrinfo takes the
// place of the C library's: a look-up of a name ending in ".silent.test" waits until the
// test releases it, then fails as unanswered; other names go to the system's resolver.

#include <chrono>
#include <functional>
#include <string_view>

namespace test_support {

// Waits until a look-up of `host` is held; false once `stop` (when given) returns true
// first, or past `guard`, which only guards against a hang. Any thread.
bool waitForSilentLookup(std::string_view host, std::chrono::milliseconds guard,
                         const std::function<bool()>& stop = {});
// How many look-ups are held now. Any thread.
int heldSilentLookups();
// Ends every look-up held now; later ones are held again. Any thread.
void releaseSilentLookups();

}  // namespace test_support
