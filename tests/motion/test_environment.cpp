// Points HOME and the XDG folders at a private temporary folder before any
// test (and before Settings first reads its store), and asks for the CPU
// pseudo-device so the whole engine runs here.

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct TestEnvironment {
    TestEnvironment() {
        char pattern[] = "/tmp/motion_tests_XXXXXX";
        const char* dir = mkdtemp(pattern);
        if (!dir) {
            std::abort();
        }
        root = dir;
        for (const char* sub : {"home", "config", "data", "cache", "runtime"}) {
            std::filesystem::create_directories(root + "/" + sub);
        }
        setenv("HOME", (root + "/home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (root + "/runtime").c_str(), 1);
        setenv("KIRUN_CPU_PSEUDO_DEVICE", "1", 1);
    }
    ~TestEnvironment() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    std::string root;
};

const TestEnvironment g_environment;

}  // namespace
