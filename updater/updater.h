#pragma once
// The updater's run: wait for the player to end, then start the package as an installer, or
// put it in place of the player's executable (keeping its mode and, until that succeeded, a
// backup) and start the player again. Exit code 0 on success, 1 after a reported error.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace updater {

struct Timing {
    std::chrono::milliseconds playerWait{12000};  // for the player to end by itself
    std::chrono::milliseconds afterKill{3000};
    std::chrono::milliseconds settle{400};      // before the package is touched
    std::chrono::milliseconds retryPause{500};  // between copy tries
    int copyTries = 10;
    // The pauses after the wait (settle, then between tries); empty: the thread sleeps.
    std::function<void(std::chrono::milliseconds)> sleep;
};

// Every duration multiplied by `scale` (tests run with short waits).
Timing scaledTiming(double scale);

// Shows one error message to the user.
using Reporter = std::function<void(const std::string& message)>;

// `arguments` excludes the program's own name.
int runUpdater(const std::vector<std::string>& arguments, const Reporter& report,
               const Timing& timing = {});

}  // namespace updater
