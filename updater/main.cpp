// KirunUpdater: started by the player with the downloaded package; see updater.h.

#include <cstdlib>
#include <string>
#include <vector>

#include "message_box.h"
#include "updater.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    updater::Timing timing;
    // Tests shorten every wait; the player never sets this.
    if (const char* scale = std::getenv("KIRUN_UPDATER_TIME_SCALE"))
        timing = updater::scaledTiming(std::strtod(scale, nullptr));
    return updater::runUpdater(arguments, updater::showErrorMessage, timing);
}
