// The updater as the tests run it whole, from the player or from another user: the same
// run with every wait a quarter as long, and its messages on stderr only, with no user
// there to close a message box.

#include <cstdio>
#include <string>
#include <vector>

#include "updater.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return updater::runUpdater(
        arguments,
        [](const std::string& message) {
            std::fprintf(stderr, "KirunUpdater: %s\n", message.c_str());
        },
        updater::scaledTiming(0.25));
}
