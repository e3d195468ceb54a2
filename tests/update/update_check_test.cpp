/*
 * Runs UpdateChecker end to end through its hooks. FakeHttp serves requests, and tickCount is
 * fixed so the cache-busting query is always "t=42". Sleeps are recorded instead of waited, and
 * log lines are captured. Each test scripts answers, runs check(), which starts the background
 * check and joins its thread, and then inspects the reported state and info, the requests made,
 * the sleeps and the log. A mutex guards the recorded sleeps and log lines because the hooks run
 * on the check thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>

#include "fake_http.h"
#include "update/update_checker.h"

namespace {

using update_test::FakeAnswer;
using update_test::FakeHttp;
using namespace std::chrono_literals;

constexpr char kEndpointA[] = "https://a.test/version.json";
constexpr char kEndpointB[] = "https://b.test/latest/version.json";

// A minimal manifest carries a version, a download URL and notes, which is enough for a check to
// succeed.
std::string manifest(const std::string& version, const std::string& url = "https://d.test/p.bin") {
    return R"({"latest_version": ")" + version + R"(", "download_url": ")" + url +
           R"(", "release_notes": "notes"})";
}

struct CheckResult {
    // This counts callback invocations, so tests can require exactly one report per check.
    int calls = 0;
    UpdateCheckState state = UpdateCheckState::Idle;
    UpdateInfo info;
};

class UpdateCheckTest : public ::testing::Test {
protected:
    UpdateCheckTest()
        : checker({L"https://a.test/version.json", L"https://b.test/latest/version.json"}) {
        checker.hooks.perform = [this](const auto& request, const auto& check, const auto& sink) {
            return http.perform(request, check, sink);
        };
        // A fixed tick makes every request URL end in "?t=42" or "&t=42".
        checker.hooks.tickCount = [] { return uint64_t{42}; };
        checker.hooks.sleep = [this](std::chrono::milliseconds ms) {
            std::lock_guard lock(mutex);
            sleeps.push_back(ms);
        };
        checker.hooks.log = [this](const std::string& line) {
            std::lock_guard lock(mutex);
            logLines.push_back(line);
        };
        // Every request must carry this path, as RequestsAreFreshHttpsWithTheCheckTimeouts checks.
        checker.hooks.caBundlePath = "/test/ca.pem";
    }

    // Runs one check to its end.
    CheckResult check() {
        CheckResult result;
        checker.startCheck([&result](UpdateCheckState state, const UpdateInfo& info) {
            ++result.calls;
            result.state = state;
            result.info = info;
        });
        // The callback writes result on the check thread, and joining makes those writes visible
        // here before result is returned.
        checker.checkThread.join();
        return result;
    }

    bool logged(const std::string& line) {
        std::lock_guard lock(mutex);
        // The checker prefixes each line, so callers pass only the message.
        return std::find(logLines.begin(), logLines.end(), "[UpdateChecker] " + line) !=
               logLines.end();
    }

    FakeHttp http;
    UpdateChecker checker;
    std::mutex mutex;
    std::vector<std::chrono::milliseconds> sleeps;
    std::vector<std::string> logLines;
};

TEST_F(UpdateCheckTest, SecondEndpointAnswersAfterTheFirstFailsTwice) {
    // The trace runs as follows. A answers 404, the checker sleeps 200 ms and retries A, which
    // answers 404 again. It then moves to B without sleeping, and B answers 1.0.6. That gives
    // three requests and one recorded sleep.
    http.script(kEndpointA, {{404, ""}, {404, ""}});
    http.script(kEndpointB, {{200, manifest("1.0.6")}});
    const CheckResult result = check();
    EXPECT_EQ(http.requested(),
              (std::vector<std::string>{"https://a.test/version.json?t=42",
                                        "https://a.test/version.json?t=42",
                                        "https://b.test/latest/version.json?t=42"}));
    EXPECT_EQ(sleeps, std::vector<std::chrono::milliseconds>{200ms});
    EXPECT_EQ(result.calls, 1);
    EXPECT_EQ(result.state, UpdateCheckState::UpdateAvailable);
    EXPECT_EQ(result.info.latestVersion, L"1.0.6");
    EXPECT_TRUE(result.info.updateAvailable);
    EXPECT_EQ(checker.checkState.load(), UpdateCheckState::UpdateAvailable);
    EXPECT_EQ(checker.info.downloadUrl, L"https://d.test/p.bin");
    EXPECT_TRUE(logged("  HTTP status code: 404 (expected 200)"));
    EXPECT_TRUE(logged("  Retry attempt 2 for https://a.test/version.json?t=42"));
}

TEST_F(UpdateCheckTest, RequestsAreFreshHttpsWithTheCheckTimeouts) {
    // 1.0.5 equals the current version, so the check reports UpToDate and no update.
    http.script(kEndpointA, {{200, manifest("1.0.5")}});
    EXPECT_EQ(check().state, UpdateCheckState::UpToDate);
    const auto requests = http.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].noCache);
    EXPECT_EQ(requests[0].connectTimeout, 8000ms);
    EXPECT_EQ(requests[0].stallTimeout, 8000ms);
    EXPECT_EQ(requests[0].deadline, 30000ms);
    EXPECT_EQ(requests[0].speedFloor.bytesPerSecond, 1024u);
    EXPECT_EQ(requests[0].speedFloor.window, 30s);
    EXPECT_EQ(requests[0].caBundlePath, "/test/ca.pem");
    EXPECT_NE(requests[0].userAgent.find("KirunVelvoPlayer/1.0"), std::string::npos);
    EXPECT_FALSE(checker.info.updateAvailable);
    EXPECT_EQ(checker.info.latestVersion, L"1.0.5");
}

TEST_F(UpdateCheckTest, CacheBustingQueryJoinsAnExistingOne) {
    // The override already has a query, so the tick joins it with '&'. The fake still matches
    // kEndpointA after stripping the query.
    checker.endpointOverride = L"https://a.test/version.json?channel=stable";
    http.script(kEndpointA, {{200, manifest("1.0.6")}});
    check();
    EXPECT_EQ(http.requested(),
              std::vector<std::string>{"https://a.test/version.json?channel=stable&t=42"});
}

TEST_F(UpdateCheckTest, ManifestWithoutDownloadUrlFailsWithoutAskingFurther) {
    // A manifest without a download URL ends the whole check at once. There is no retry, endpoint
    // B is not asked, and no info is kept.
    http.script(kEndpointA, {{200, R"({"latest_version": "2.0"})"}});
    http.script(kEndpointB, {{200, manifest("2.0")}});
    const CheckResult result = check();
    EXPECT_EQ(result.state, UpdateCheckState::Failed);
    EXPECT_EQ(result.calls, 1);
    EXPECT_EQ(http.requested().size(), 1u);
    EXPECT_TRUE(logged("Update check failed: parsed latestVersion or downloadUrl is empty"));
    EXPECT_TRUE(checker.info.latestVersion.empty());
}

TEST_F(UpdateCheckTest, AnswersThatAreNotManifestsAreFailedAttempts) {
    // A body without latest_version counts as a failed attempt, and so does a full manifest whose
    // transfer then fails. Both A attempts are used up before B's answer wins.
    http.script(kEndpointA, {{200, R"({"version": "9.9"})"},
                             {200, manifest("9.9"), platform::http::Error::Transfer}});
    http.script(kEndpointB, {{200, manifest("1.0.4")}});
    const CheckResult result = check();
    EXPECT_EQ(http.requested().size(), 3u);
    EXPECT_TRUE(logged("  Received data does not contain 'latest_version'"));
    EXPECT_EQ(result.state, UpdateCheckState::UpToDate);  // a body cut short is not believed
    EXPECT_EQ(result.info.latestVersion, L"1.0.4");
}

TEST_F(UpdateCheckTest, FailedCheckReportsTheEarlierManifest) {
    http.script(kEndpointA, {{200, manifest("1.0.6")}});
    ASSERT_EQ(check().state, UpdateCheckState::UpdateAvailable);
    // Nothing is scripted for this run, so both endpoints fail twice: 4 requests plus the earlier
    // 1 gives 5. The report still carries the last good manifest.
    const CheckResult result = check();  // every answer is 404 now
    EXPECT_EQ(result.state, UpdateCheckState::Failed);
    EXPECT_EQ(result.info.latestVersion, L"1.0.6");
    EXPECT_EQ(checker.info.latestVersion, L"1.0.6");
    EXPECT_EQ(checker.checkState.load(), UpdateCheckState::Failed);
    EXPECT_TRUE(logged("Update check failed: all endpoints exhausted"));
    EXPECT_EQ(http.requested().size(), 5u);
}

TEST_F(UpdateCheckTest, FirstFailureGivesAnEmptyManifest) {
    const CheckResult result = check();
    EXPECT_EQ(result.state, UpdateCheckState::Failed);
    EXPECT_TRUE(result.info.latestVersion.empty());
    // With no scripted answers, each endpoint is tried twice: 2 × 2 = 4 requests.
    EXPECT_EQ(http.requested().size(), 4u);
}

TEST_F(UpdateCheckTest, StartWhileCheckingIsDroppedAndNeverCalledBack) {
    http.script(kEndpointA, {{200, manifest("1.0.6")}});
    // Holding the fake keeps the first check in Checking, so the second start arrives while it is
    // still running.
    http.hold();
    std::atomic<int> first{0}, second{0};
    checker.startCheck([&](UpdateCheckState, const UpdateInfo&) { ++first; });
    // The state is already Checking when startCheck returns, before any answer arrives.
    EXPECT_EQ(checker.checkState.load(), UpdateCheckState::Checking);
    checker.startCheck([&](UpdateCheckState, const UpdateInfo&) { ++second; });
    http.release();
    checker.checkThread.join();
    EXPECT_EQ(first.load(), 1);
    EXPECT_EQ(second.load(), 0);
    EXPECT_EQ(http.requested().size(), 1u);
}

TEST_F(UpdateCheckTest, EmptyCallbackIsAllowed) {
    http.script(kEndpointA, {{200, manifest("1.0.6")}});
    // An empty callback still lets the check run and update checkState.
    checker.startCheck({});
    checker.checkThread.join();
    EXPECT_EQ(checker.checkState.load(), UpdateCheckState::UpdateAvailable);
}

}  // namespace
