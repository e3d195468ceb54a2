/*
 * Exercises UpdateChecker's package download, first against a loopback HTTPS server shared by the
 * whole suite, then against a FakeHttp injected through hooks.perform. Each test configures the
 * checker's hooks (CA bundle, download folder, log, speed floor, size bound) and info (digest,
 * fallback URL). It then calls startDownload or startCheck and joins the checker's worker thread
 * before reading anything, so every callback has finished. The served files are written once in
 * SetUpTestSuite and fetched under path prefixes such as plain/, cut/, no-length/ or trickle/,
 * which select the server's behaviour. Tests check the outcome, callback counts, downloadState,
 * file permissions and that rejected packages leave no file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "fake_http.h"
#include "tests/support/file_bytes.h"
#include "tests/support/give_up.h"
#include "tests/support/https_server.h"
#include "tests/support/sha256_hex.h"
#include "tests/support/test_environment.h"
#include "update/update_checker.h"

namespace fs = std::filesystem;

using test_support::readFile;

namespace {

// Each char becomes one wchar_t unchanged, so this matches the checker's wide strings only for
// ASCII text, which the loopback URLs and temporary paths here are.
std::wstring wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

// Small enough that a trickle of one byte every 0.5 s would deliver them whole.
constexpr char kSmallPackage[] = "a small package";
// Served as version.json; the trickling test points the check endpoint at it under a trickle
// prefix.
constexpr char kManifest[] = R"({"latest_version":"1.0.6","download_url":"https://x/p"})";

using test_support::kEventGuard;

// Gathers what one download() call observed: the progress values, and both how often the done
// callback ran and its last arguments.
struct DownloadResult {
    std::vector<float> progress;  // every onProgress value, in order
    // Lets tests require that the done callback runs exactly once, on success and on failure
    // alike.
    int doneCalls = 0;
    bool ok = false;
    std::wstring path;
};

class UpdateDownloadTest : public ::testing::Test {
protected:
    // Runs once for all tests: writes the served files and starts the one server they share
    // through s_server. An ASSERT here only returns from this function on failure.
    static void SetUpTestSuite() {
        s_root = test_support::makeTemporaryFolder("update_download_root");
        // 300,000 bytes, filled from each index by a fixed multiply and shift, so every run serves
        // the same varied content.
        s_package.resize(300000);
        for (std::size_t i = 0; i < s_package.size(); ++i)
            s_package[i] = static_cast<char>((i * 2654435761u) >> 13);
        std::ofstream(s_root / "package.bin", std::ios::binary) << s_package;
        // Different bytes from package.bin, so downloading it fails the digest that SetUp sets.
        std::ofstream(s_root / "other.bin", std::ios::binary) << "not the package";
        std::ofstream(s_root / "small.bin", std::ios::binary) << kSmallPackage;
        std::ofstream(s_root / "version.json", std::ios::binary) << kManifest;
        fs::create_directories(s_root / "mirror");
        // Byte-identical to package.bin, so as a fallback it passes the same digest.
        std::ofstream(s_root / "mirror" / "copy.bin", std::ios::binary) << s_package;
        s_server = new test_support::HttpsTestServer;
        ASSERT_TRUE(s_server->start(s_root));
    }
    // The server is deleted before the folder it serves is removed.
    static void TearDownTestSuite() {
        delete s_server;
        s_server = nullptr;
        fs::remove_all(s_root);
    }

    // Each test gets its own temporary folder. The package folder below it is not made here: the
    // checker creates it, unless a test creates it first to set its permissions.
    void SetUp() override {
        m_folder = test_support::makeTemporaryFolder("update_download");
        checker.hooks.caBundlePath = s_server->caFile();
        checker.hooks.downloadFolder = m_folder / "KirunPlayerUpdate";
        // Discards log lines; the stop test replaces this to inspect them.
        checker.hooks.log = [](const std::string&) {};
        // Later tests pass false, so both spellings of the digest are exercised.
        checker.info.sha256 = test_support::sha256Hex(s_package, true);  // either case matches
    }
    void TearDown() override { fs::remove_all(m_folder); }

    // Builds the server URL for a path and widens it for the checker's API.
    static std::wstring url(const std::string& path) { return wide(s_server->url(path)); }

    // Blocks until the worker ends by joining downloadThread, so result is complete when it is
    // returned. The progress callback takes the mutex because it runs off the test thread. The
    // done callback's writes are ordered before the read by the join.
    DownloadResult download(const std::wstring& primary) {
        DownloadResult result;
        std::mutex mutex;
        checker.startDownload(
            primary,
            [&](float p) {
                std::lock_guard lock(mutex);
                result.progress.push_back(p);
            },
            [&](bool ok, const std::wstring& path) {
                ++result.doneCalls;
                result.ok = ok;
                result.path = path;
            });
        // Without this join, the lambdas would still refer to result and mutex after they go out
        // of scope.
        checker.downloadThread.join();
        return result;
    }

    fs::path packageFolder() const { return m_folder / "KirunPlayerUpdate"; }

    static inline fs::path s_root;
    static inline std::string s_package;
    static inline test_support::HttpsTestServer* s_server = nullptr;
    fs::path m_folder;
    // Built from a value-initialized argument; every test sets what it needs through hooks and
    // info.
    UpdateChecker checker{{}};
};

// The complete path: the file is saved under the package folder by the URL's last segment and
// state is Completed. Progress rises to exactly 1.0, the folder is mode 0700 and the file has no
// group or other bits.
TEST_F(UpdateDownloadTest, PackageMatchingTheDigestCompletesWithProgress) {
    const DownloadResult result = download(url("plain/package.bin"));
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.doneCalls, 1);
    const fs::path expected = packageFolder() / "package.bin";
    EXPECT_EQ(result.path, wide(expected.string()));
    EXPECT_EQ(checker.downloadedPackagePath, wide(expected.string()));
    EXPECT_EQ(checker.downloadState.load(), UpdateDownloadState::Completed);
    EXPECT_EQ(checker.downloadProgress.load(), 1.0f);
    EXPECT_EQ(readFile(expected), s_package);
    ASSERT_FALSE(result.progress.empty());
    EXPECT_TRUE(std::is_sorted(result.progress.begin(), result.progress.end()));
    EXPECT_GT(result.progress.front(), 0.0f);
    EXPECT_EQ(result.progress.back(), 1.0f);

    // lstat rather than stat, so a symlink would be judged as itself and not as its target.
    struct stat folder {
    }, file{};
    ASSERT_EQ(::lstat(packageFolder().c_str(), &folder), 0);
    // Only the permission bits are compared, and the folder must be exactly owner rwx.
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    ASSERT_EQ(::lstat(expected.c_str(), &file), 0);
    // The owner bits may be anything, but no group or other bit may be set.
    EXPECT_EQ(file.st_mode & 077, 0u);
}

// Each failure of the primary runs twice. With the mirror as fallback it must succeed; alone it
// must fail with exactly one done call. Either way the primary's rejected or partial file must be
// gone.
TEST_F(UpdateDownloadTest, RejectedPackagesAreDeletedAndTheFallbackIsTried) {
    struct Case {
        const char* primary;
        const char* leftover;  // the primary's file, which must be gone
    };
    const Case cases[] = {
        {"plain/other.bin", "other.bin"},    // digest mismatch
        {"cut/package.bin", "package.bin"},  // shorter than announced
        {"status-404/package.bin", "package.bin"},
        {"to-http/package.bin", "package.bin"},  // redirect off https
    };
    for (const Case& c : cases) {
        // Set again each round because the second half of the loop clears it.
        checker.info.fallbackDownloadUrl = url("plain/mirror/copy.bin");
        const DownloadResult result = download(url(c.primary));
        EXPECT_TRUE(result.ok) << c.primary;
        // The saved name comes from the fallback URL's last segment, copy.bin.
        EXPECT_EQ(result.path, wide((packageFolder() / "copy.bin").string())) << c.primary;
        EXPECT_FALSE(fs::exists(packageFolder() / c.leftover)) << c.primary;

        checker.info.fallbackDownloadUrl.clear();
        const DownloadResult alone = download(url(c.primary));
        EXPECT_FALSE(alone.ok) << c.primary;
        EXPECT_EQ(alone.doneCalls, 1);
        EXPECT_TRUE(alone.path.empty());
        EXPECT_EQ(checker.downloadState.load(), UpdateDownloadState::Failed) << c.primary;
        EXPECT_FALSE(fs::exists(packageFolder() / c.leftover)) << c.primary;
        // Each case then starts without the previous round's fallback file.
        fs::remove(packageFolder() / "copy.bin");
    }
}

// to-plain redirects to the same file under plain/ on the same https server.
TEST_F(UpdateDownloadTest, RedirectWithinHttpsIsFollowed) {
    const DownloadResult result = download(url("to-plain/package.bin"));
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(readFile(packageFolder() / "package.bin"), s_package);
}

// Without a Content-Length no fraction can be computed, so no progress callback runs, yet
// downloadProgress still ends at 1.0.
TEST_F(UpdateDownloadTest, WithoutLengthProgressJumpsToOneAtTheEnd) {
    const DownloadResult result = download(url("no-length/package.bin"));
    ASSERT_TRUE(result.ok);
    EXPECT_TRUE(result.progress.empty());
    EXPECT_EQ(checker.downloadProgress.load(), 1.0f);
}

// fs::is_empty throws when the folder is missing, so these cases also require the checker to have
// created the folder before refusing.
TEST_F(UpdateDownloadTest, NoDigestOrPlainHttpIsRefusedBeforeAnyFileExists) {
    struct Case {
        std::string sha256;
        std::wstring url;
    };
    const Case cases[] = {
        {"", url("plain/package.bin")},
        {"abc", url("plain/package.bin")},
        {test_support::sha256Hex(s_package, false),
         L"http://127.0.0.1:" + std::to_wstring(s_server->port()) + L"/plain/package.bin"},
        {test_support::sha256Hex(s_package, false), url("plain/..")},
    };
    for (const Case& c : cases) {
        checker.info.sha256 = c.sha256;
        const DownloadResult result = download(c.url);
        EXPECT_FALSE(result.ok) << c.sha256;
        EXPECT_EQ(checker.downloadState.load(), UpdateDownloadState::Failed);
        EXPECT_TRUE(fs::is_empty(packageFolder())) << c.sha256;
    }
}

// A symlink at the package's name points outside the folder. The download must replace the link
// instead of writing through it, so the target keeps "keep".
TEST_F(UpdateDownloadTest, PackageIsMadeAfreshNeverThroughALink) {
    fs::create_directories(packageFolder());
    // Owner-only, so the folder passes the checker's check on who can reach it and this test
    // reaches the link case.
    fs::permissions(packageFolder(), fs::perms::owner_all, fs::perm_options::replace);
    const fs::path elsewhere = m_folder / "elsewhere.txt";
    std::ofstream(elsewhere) << "keep";
    fs::create_symlink(elsewhere, packageFolder() / "package.bin");
    ASSERT_TRUE(download(url("plain/package.bin")).ok);
    EXPECT_EQ(readFile(elsewhere), "keep");
    EXPECT_FALSE(fs::is_symlink(packageFolder() / "package.bin"));
    EXPECT_EQ(readFile(packageFolder() / "package.bin"), s_package);
}

// A folder with all permission bits (0777) is refused, and nothing is written into it.
TEST_F(UpdateDownloadTest, FolderOthersCanReachIsNotUsed) {
    fs::create_directories(packageFolder());
    fs::permissions(packageFolder(), fs::perms::all, fs::perm_options::replace);
    const DownloadResult result = download(url("plain/package.bin"));
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(fs::is_empty(packageFolder()));
}

// With the folder hook cleared, downloadFolder() derives its place from TMPDIR. The variable is
// restored right after the call so later tests see the original value. The result is an owner-only
// folder inside an owner-only folder below tmp.
TEST_F(UpdateDownloadTest, DefaultFolderIsPrivateBelowTheUsersTemporaryFolder) {
    const fs::path tmp = m_folder / "tmp";
    fs::create_directories(tmp);
    const char* old = std::getenv("TMPDIR");
    // The value is copied because setenv may invalidate the pointer getenv returned.
    const std::string saved = old ? old : "";
    ::setenv("TMPDIR", tmp.c_str(), 1);
    checker.hooks.downloadFolder.clear();
    const fs::path folder = checker.downloadFolder();
    if (old)
        ::setenv("TMPDIR", saved.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.filename(), "KirunPlayerUpdate");
    // Two levels below tmp: an intermediate folder sits between TMPDIR and the package folder.
    EXPECT_EQ(folder.parent_path().parent_path(), tmp);
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(folder.parent_path()).permissions(), fs::perms::owner_all);
}

// The server's trickling modes send one byte every 0.5 s, of the head or of the body; the
// floor and the manifest deadline are made short so the test takes seconds.
TEST_F(UpdateDownloadTest, ATricklingPeerFailsTheCheckAndTheDownload) {
    // 1024 bytes within 2 s; a trickle of one byte every 0.5 s delivers about 4 bytes in that
    // time.
    const platform::http::SpeedFloor shortFloor{1024, std::chrono::seconds(2)};
    struct Case {
        const char* mode;
        platform::http::SpeedFloor floor;
        std::chrono::milliseconds manifestDeadline;
    };
    // The first two cases fail on the floor. The third has a zero floor, so only the 2 s manifest
    // deadline can end it.
    const Case checks[] = {
        {"trickle", shortFloor, std::chrono::seconds(30)},
        {"trickle-head", shortFloor, std::chrono::seconds(30)},
        {"trickle", {0, {}}, std::chrono::seconds(2)},  // above any floor, past the deadline
    };
    for (const Case& c : checks) {
        checker.hooks.speedFloor = c.floor;
        checker.hooks.manifestDeadline = c.manifestDeadline;
        checker.endpointOverride = url(std::string(c.mode) + "/version.json");
        // Counted so that each mode must report Failed exactly once.
        std::atomic<int> calls{0};
        checker.startCheck([&](UpdateCheckState state, const UpdateInfo&) {
            EXPECT_EQ(state, UpdateCheckState::Failed) << c.mode;
            ++calls;
        });
        // Joined before the count is read, so the callback has run.
        checker.checkThread.join();
        EXPECT_EQ(calls.load(), 1) << c.mode;
        EXPECT_EQ(checker.checkState.load(), UpdateCheckState::Failed) << c.mode;
    }

    checker.hooks.speedFloor = shortFloor;
    // The digest matches small.bin, so a failure here comes from the speed floor and not from the
    // digest.
    checker.info.sha256 = test_support::sha256Hex(kSmallPackage, false);
    for (const char* mode : {"trickle", "trickle-head"}) {
        const DownloadResult result = download(url(std::string(mode) + "/small.bin"));
        EXPECT_FALSE(result.ok) << mode;
        EXPECT_EQ(checker.downloadState.load(), UpdateDownloadState::Failed) << mode;
        EXPECT_TRUE(fs::is_empty(packageFolder())) << mode;
    }
}

// The manifest gives no size: a package announced larger than the bound, or a body without
// a length that grows past it, fails and leaves no file.
TEST_F(UpdateDownloadTest, APackageBeyondTheBoundFailsAndLeavesNoFile) {
    // plain/ announces 300,000 bytes up front; no-length/ must be stopped once the running count
    // passes the bound.
    checker.hooks.packageMaxBytes = 100000;  // the package has 300,000
    for (const char* path : {"plain/package.bin", "no-length/package.bin"}) {
        const DownloadResult result = download(url(path));
        EXPECT_FALSE(result.ok) << path;
        EXPECT_EQ(checker.downloadState.load(), UpdateDownloadState::Failed) << path;
        EXPECT_TRUE(fs::is_empty(packageFolder())) << path;
    }
    // A bound equal to the size, 300,000 of 300,000, succeeds, so the bound is inclusive.
    checker.hooks.packageMaxBytes = s_package.size();
    EXPECT_TRUE(download(url("no-length/package.bin")).ok);
}

// Peers that send a head or 1xx answers without end, above the speed floor: the player's
// end, once the server reports that phase, stops the download within it. (The peers give up
// after a minute.)
TEST_F(UpdateDownloadTest, ThePlayersEndStopsADownloadWhateverThePeerSends) {
    // Log lines are written from the worker thread, so they are collected under a lock.
    std::mutex mutex;
    std::vector<std::string> lines;
    checker.hooks.log = [&](const std::string& line) {
        std::lock_guard lock(mutex);
        lines.push_back(line);
    };
    struct Case {
        const char* mode;
        const char* phase;  // as the server names it
    };
    for (const Case& c : {Case{"endless-head", "head"}, Case{"endless-1xx", "1xx"}}) {
        SCOPED_TRACE(c.mode);
        {
            std::lock_guard lock(mutex);
            lines.clear();
        }
        // Clears the server's event record so the exact sequence checked at the end holds only
        // this request.
        s_server->forgetEvents();
        const std::string path = std::string("/") + c.mode + "/package.bin";
        // For example "head GET /endless-head/package.bin", the phase as the server reports it.
        const std::string phase = std::string(c.phase) + " GET " + path;
        std::atomic<int> done{0};
        std::atomic<bool> doneOk{true};
        // No progress callback; only the done report matters here.
        checker.startDownload(url(path), {}, [&](bool ok, const std::wstring&) {
            doneOk = ok;
            ++done;
        });
        // Waits, bounded by kEventGuard, until the server reports entering the endless phase, so
        // the stop lands inside it.
        ASSERT_TRUE(
            s_server->waitForEvent("enter " + phase, kEventGuard, [&] { return done.load() > 0; }));
        // The next lines read done without waiting, so the done callback must have run by the time
        // stopDownload returns.
        checker.stopDownload();
        EXPECT_EQ(done.load(), 1);
        EXPECT_FALSE(doneOk.load());
        EXPECT_EQ(checker.downloadState.load(), UpdateDownloadState::Failed);
        EXPECT_TRUE(fs::is_empty(packageFolder()));
        {
            std::lock_guard lock(mutex);
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
                // rfind at position 0 is a prefix test, so any detail after "cancelled" is
                // allowed.
                return line.rfind("[UpdateChecker] Package download failed: cancelled", 0) == 0;
            }));
        }
        // The server sees the connection closed inside the phase. The exact three-event list
        // proves that no retry or second request followed.
        EXPECT_TRUE(s_server->waitForEvent("leave " + phase + " closed", kEventGuard));
        EXPECT_EQ(s_server->events(),
                  (std::vector<std::string>{"request GET " + path, "enter " + phase,
                                            "leave " + phase + " closed"}));
    }
}

// hooks.perform routes every request to FakeHttp, so no network is used. The digest is a
// well-formed 64-character value, so downloads get past the digest check.
class UpdateDownloadFakeTest : public ::testing::Test {
protected:
    UpdateDownloadFakeTest() {
        m_folder = test_support::makeTemporaryFolder("update_download_fake");
        // Captures this. The lambda stays valid while the checker lives, because checker is
        // destroyed before http.
        checker.hooks.perform = [this](const auto& request, const auto& check, const auto& sink) {
            return http.perform(request, check, sink);
        };
        checker.hooks.downloadFolder = m_folder / "pkg";
        checker.hooks.log = [](const std::string&) {};
        checker.info.sha256 = std::string(64, 'a');
    }
    ~UpdateDownloadFakeTest() override { fs::remove_all(m_folder); }

    update_test::FakeHttp http;
    // Declared after http, so it is destroyed first while the FakeHttp its perform hook uses still
    // exists.
    UpdateChecker checker{{}};
    fs::path m_folder;
};

// A fallback identical to the primary is not asked again: one request is recorded, and the
// download still ends Failed.
TEST_F(UpdateDownloadFakeTest, FallbackEqualToThePrimaryIsAskedOnce) {
    checker.info.fallbackDownloadUrl = L"https://d.test/p.bin";
    checker.startDownload(L"https://d.test/p.bin", {}, {});
    checker.downloadThread.join();
    EXPECT_EQ(http.requested(), std::vector<std::string>{"https://d.test/p.bin"});
    EXPECT_EQ(checker.downloadState.load(), UpdateDownloadState::Failed);
}

// hold keeps the first request pending, so the second start arrives while the state is
// Downloading. The second call must be ignored entirely: no request, no progress, no done call.
TEST_F(UpdateDownloadFakeTest, StartWhileDownloadingIsDroppedAndNeverCalledBack) {
    http.hold();
    std::atomic<int> firstDone{0}, secondDone{0}, secondProgress{0};
    checker.startDownload(L"https://d.test/p.bin", {},
                          [&](bool, const std::wstring&) { ++firstDone; });
    EXPECT_EQ(checker.downloadState.load(), UpdateDownloadState::Downloading);
    checker.startDownload(
        L"https://d.test/q.bin", [&](float) { ++secondProgress; },
        [&](bool, const std::wstring&) { ++secondDone; });
    http.release();
    checker.downloadThread.join();
    EXPECT_EQ(firstDone.load(), 1);
    EXPECT_EQ(secondDone.load(), 0);
    EXPECT_EQ(secondProgress.load(), 0);
    EXPECT_EQ(http.requested(), std::vector<std::string>{"https://d.test/p.bin"});
}

// The checker lives in an inner scope so that its destructor runs mid-download. The wait for fed
// ensures the sink has accepted at least one byte before that, so there is a partial file to drop.
TEST(UpdateDownloadCancel, ClosingTheCheckerStopsADownloadAndDropsItsFile) {
    const fs::path folder = test_support::makeTemporaryFolder("update_download_cancel");
    std::atomic<bool> fed{false};
    std::atomic<int> done{0};
    std::atomic<bool> doneOk{true};
    {
        UpdateChecker checker({});
        checker.hooks.downloadFolder = folder / "pkg";
        checker.hooks.log = [](const std::string&) {};
        checker.info.sha256 = std::string(64, 'a');
        // Feeds a byte every few milliseconds until the sink refuses.
        checker.hooks.perform = [&](const platform::http::Request&,
                                    const platform::http::ResponseCheck& check,
                                    const platform::http::BodySink& sink) {
            platform::http::Result result;
            result.response.status = 200;
            // 1u << 20 announces 1,048,576 bytes, far more than the 20,000 the loop can send.
            result.response.contentLength = 1u << 20;
            // The announced head goes through check as a real transport would; a refusal is
            // reported as Error::Status.
            if (!check(result.response)) {
                result.error = platform::http::Error::Status;
                return result;
            }
            const uint8_t byte = 0;
            for (int i = 0; i < 20000; ++i) {
                // The sink returning false is how a stop reaches the transport, reported as
                // Error::Aborted.
                if (!sink({&byte, 1})) {
                    result.error = platform::http::Error::Aborted;
                    return result;
                }
                fed = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return result;
        };
        checker.startDownload(L"https://d.test/p.bin", {}, [&](bool ok, const std::wstring&) {
            doneOk = ok;
            ++done;
        });
        // Busy-waits in 1 ms steps until the first byte has been accepted.
        while (!fed)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }  // the destructor cancels and joins
    // Even when the download is ended by destruction, the done callback runs once, with false.
    EXPECT_EQ(done.load(), 1);
    EXPECT_FALSE(doneOk.load());
    EXPECT_FALSE(fs::exists(folder / "pkg" / "p.bin"));
    fs::remove_all(folder);
}

// An empty primary with no fallback fails without any request.
TEST_F(UpdateDownloadFakeTest, EmptyUrlListFails) {
    checker.startDownload(L"", {}, {});
    checker.downloadThread.join();
    EXPECT_EQ(checker.downloadState.load(), UpdateDownloadState::Failed);
    EXPECT_TRUE(http.requested().empty());
}

}  // namespace
