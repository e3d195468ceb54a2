#include "setup_test_support.h"

#include <cstdlib>

#include "tests/support/process.h"
#include "tests/support/test_environment.h"

namespace {

// Settings, the runtime folder and the model key read the user's folders:
// private ones for every setup test program.
struct PrivateFolders {
    PrivateFolders() { root = test_support::usePrivateUserFolders("setup_tests"); }
    ~PrivateFolders() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    std::filesystem::path root;
};
const PrivateFolders g_folders;

}  // namespace

namespace setup_test {

const std::filesystem::path& archives() {
    static const std::filesystem::path folder = [] {
        const auto dir = test_support::makeTemporaryFolder("setup_archives");
        if (!test_support::runProcess(
                {"python3", std::string(SETUP_TEST_DIR) + "/make_archives.py", dir.string()})) {
            std::abort();
        }
        return dir;
    }();
    return folder;
}

}  // namespace setup_test
