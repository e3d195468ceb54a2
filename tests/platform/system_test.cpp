/*
 * Tests the platform system helpers: the monotonic clock and local time, the process id and
 * executable path, the XDG data, config and pictures folders, and the private temporary folder.
 * EnvOverride sets or unsets an environment variable for one scope and then restores it. The
 * SystemTest fixture gives each test a fresh temporary base with a home holding .config, and
 * removes it afterwards. privateFolderState checks that a folder is a real, owner-only directory
 * directly under the expected base.
 */
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "player/platform/system.h"

namespace {

namespace fs = std::filesystem;
using namespace platform;

// Sets an environment variable for one scope; nullptr unsets it.
class EnvOverride {
public:
    // The old value is copied into m_old before setenv or unsetenv, because the pointer getenv
    // returns may not stay valid once the environment changes.
    EnvOverride(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            m_old = old;
        }
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    // Restores the copy, or unsets the variable if it had none; only the name pointer is kept, so
    // the name must outlive the object.
    ~EnvOverride() { m_old ? setenv(m_name, m_old->c_str(), 1) : unsetenv(m_name); }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

class SystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name into pattern, so it must be a writable array rather than
        // a literal.
        char pattern[] = "/tmp/platform-system-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_base = pattern;
        m_home = m_base / "home";
        // home/.config is made up front because the pictures test writes user-dirs.dirs there.
        fs::create_directories(m_home / ".config");
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload keeps teardown from throwing.
        fs::remove_all(m_base, ec);
    }
    fs::path m_base, m_home;
};

TEST(Clock, MonotonicAndLocalTime) {
    const double a = monotonicClockSeconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double b = monotonicClockSeconds();
    // Sleeping 20 ms must read as at least 15 ms, leaving slack for timer rounding, and as far
    // less than 5 s.
    EXPECT_GE(b - a, 0.015);
    EXPECT_LT(b - a, 5.0);

    const time_t before = time(nullptr);
    const LocalTime t = localTimeNow();
    tm ref{};
    localtime_r(&before, &ref);
    EXPECT_EQ(t.year, ref.tm_year + 1900);
    EXPECT_GE(t.month, 1);
    EXPECT_LE(t.month, 12);
    EXPECT_GE(t.day, 1);
    EXPECT_LE(t.day, 31);
    EXPECT_LE(t.hour, 23);
    EXPECT_LE(t.minute, 59);
    // Up to 60 allows for a leap second.
    EXPECT_LE(t.second, 60);
    EXPECT_GE(t.millisecond, 0);
    EXPECT_LE(t.millisecond, 999);
}

TEST(Process, IdAndExecutable) {
    EXPECT_EQ(currentProcessId(), static_cast<uint32_t>(getpid()));
    const auto exe = executablePath();
    ASSERT_TRUE(exe);
    EXPECT_TRUE(exe->is_absolute());
    // The name is the test binary's own, so the path must point at this running executable.
    EXPECT_EQ(exe->filename(), "platform_system_test");
    EXPECT_TRUE(fs::is_regular_file(*exe));
}

TEST_F(SystemTest, XdgBaseFolders) {
    EnvOverride home("HOME", m_home.c_str());
    {
        EnvOverride data("XDG_DATA_HOME", nullptr);
        EnvOverride config("XDG_CONFIG_HOME", nullptr);
        // With both variables unset, the defaults are HOME/.local/share and HOME/.config.
        EXPECT_EQ(localAppDataFolder(), m_home / ".local/share");
        EXPECT_EQ(configFolder(), m_home / ".config");
    }
    {
        EnvOverride data("XDG_DATA_HOME", "/srv/data");
        EnvOverride config("XDG_CONFIG_HOME", "/srv/config");
        EXPECT_EQ(localAppDataFolder(), fs::path("/srv/data"));
        EXPECT_EQ(configFolder(), fs::path("/srv/config"));
    }
    {
        // Relative or empty values are ignored, as the XDG rules say.
        EnvOverride data("XDG_DATA_HOME", "relative/data");
        // An empty value counts as unset, just like a relative one.
        EnvOverride config("XDG_CONFIG_HOME", "");
        EXPECT_EQ(localAppDataFolder(), m_home / ".local/share");
        EXPECT_EQ(configFolder(), m_home / ".config");
    }
}

TEST_F(SystemTest, PicturesFolderFromUserDirs) {
    EnvOverride home("HOME", m_home.c_str());
    EnvOverride config("XDG_CONFIG_HOME", nullptr);
    // The cases cover commented and indented lines, a key with an extra suffix, escaped quotes,
    // $HOME only when followed by a slash, a relative value falling back to the default, and the
    // last of several assignments winning.
    const struct {
        const char* file;  // nullptr: no user-dirs.dirs
        fs::path expected;
    } cases[] = {
        {nullptr, m_home / "Pictures"},
        {"XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", m_home / "Bilder"},
        {"# XDG_PICTURES_DIR=\"$HOME/no\"\n  XDG_PICTURES_DIR=\"/srv/pics\"\n", "/srv/pics"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\nXDG_PICTURES_DIRX=\"$HOME/no\"\n", m_home / "Pictures"},
        {"XDG_PICTURES_DIR=\"$HOME/My \\\"Shots\\\"\"\n", m_home / "My \"Shots\""},
        {"XDG_PICTURES_DIR=\"$HOME/\"\n", m_home},
        {"XDG_PICTURES_DIR=\"relative\"\n", m_home / "Pictures"},
        {"XDG_PICTURES_DIR=\"$HOMEX/a\"\n", m_home / "Pictures"},
        {"XDG_PICTURES_DIR=\"$HOME/a\"\nXDG_PICTURES_DIR=\"$HOME/b\"\n", m_home / "b"},
    };
    // Each case rewrites the file from scratch; a null entry only removes it, so the default
    // HOME/Pictures is expected.
    const fs::path file = m_home / ".config" / "user-dirs.dirs";
    for (const auto& c : cases) {
        fs::remove(file);
        if (c.file) {
            std::ofstream(file) << c.file;
        }
        EXPECT_EQ(picturesFolder(), c.expected) << (c.file ? c.file : "(no file)");
    }
}

struct FolderState {
    bool ok;
    std::string why;
};

FolderState privateFolderState(const fs::path& p, const fs::path& base) {
    struct stat st {};
    // The folder must be a direct child of base, so a path reached some other way fails.
    if (p.empty() || p.parent_path() != base) {
        return {false, "not below the temp base: " + p.string()};
    }
    // lstat looks at the entry itself, so a symbolic link to a folder fails S_ISDIR.
    if (lstat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return {false, "not a real folder"};
    }
    // Only the 0777 bits are compared, and only owner read, write and execute may be set.
    if (st.st_uid != geteuid() || (st.st_mode & 0777) != 0700) {
        return {false, "wrong owner or mode"};
    }
    return {true, ""};
}

TEST_F(SystemTest, PrivateTempFolderIsOwnedAndClosed) {
    const fs::path tmp = m_base / "tmp";
    fs::create_directories(tmp);
    EnvOverride tmpdir("TMPDIR", tmp.c_str());
    // The usual folder sits under TMPDIR and ends in the effective user id.
    const fs::path usual = tmp / ("kirun-" + std::to_string(geteuid()));

    const fs::path first = privateTempFolder();
    EXPECT_EQ(first, usual);
    auto state = privateFolderState(first, tmp);
    EXPECT_TRUE(state.ok) << state.why;
    // A second call returns the same folder rather than making a new one.
    EXPECT_EQ(privateTempFolder(), first);

    // A folder of ours left open to others is narrowed.
    chmod(usual.c_str(), 0777);
    // An opened-up folder of ours is not abandoned: the same name comes back, narrowed to 0700
    // again.
    EXPECT_EQ(privateTempFolder(), usual);
    state = privateFolderState(usual, tmp);
    EXPECT_TRUE(state.ok) << state.why;

    // A link or a file in its place is never used or followed.
    fs::remove(usual);
    const fs::path target = m_base / "elsewhere";
    fs::create_directories(target);
    chmod(target.c_str(), 0755);
    fs::create_directory_symlink(target, usual);
    // A link at the usual name makes the function pick another folder beside it, and the link's
    // target must keep its 0755.
    const fs::path viaLink = privateTempFolder();
    EXPECT_NE(viaLink, usual);
    state = privateFolderState(viaLink, tmp);
    EXPECT_TRUE(state.ok) << state.why;
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u) << "link target was changed";

    fs::remove(usual);
    std::ofstream(usual) << "x";
    // A plain file in that place is skipped in the same way.
    const fs::path besideFile = privateTempFolder();
    EXPECT_NE(besideFile, usual);
    state = privateFolderState(besideFile, tmp);
    EXPECT_TRUE(state.ok) << state.why;

    // Someone else's folder under the name (needs the power to give it away).
    if (geteuid() == 0) {
        fs::remove(usual);
        ASSERT_EQ(mkdir(usual.c_str(), 0700), 0);
        // Giving the folder to another id needs root, hence the check above.
        ASSERT_EQ(chown(usual.c_str(), 65534, 65534), 0);
        const fs::path foreign = privateTempFolder();
        EXPECT_NE(foreign, usual);
        state = privateFolderState(foreign, tmp);
        EXPECT_TRUE(state.ok) << state.why;
    }
}

TEST_F(SystemTest, PrivateTempFolderIgnoresUnusableTmpdir) {
    // TMPDIR names a folder that does not exist, so the helper must fall back to /tmp and make its
    // private folder there.
    EnvOverride tmpdir("TMPDIR", (m_base / "missing").c_str());
    const fs::path p = privateTempFolder();
    EXPECT_EQ(p.parent_path(), fs::path("/tmp"));
    // The result is a folder inside /tmp, never /tmp itself.
    EXPECT_NE(p, fs::path("/tmp"));
    const auto state = privateFolderState(p, "/tmp");
    EXPECT_TRUE(state.ok) << state.why;
}

}  // namespace
