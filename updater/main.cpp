// KirunUpdater: started by the player with the downloaded package; see updater.h.

#include <string>
#include <vector>

#include "message_box.h"
#include "updater.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return updater::runUpdater(arguments, updater::showErrorMessage);
}
