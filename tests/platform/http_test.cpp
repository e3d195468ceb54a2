/*
 * Runs platform::http against a local HTTPS test server whose path prefix picks a behaviour
 * (plain, ranges ignored, cut, redirects, slow, trickle, endless head and so on) for files written
 * into a temporary root. One server and one data blob are shared by every test in the suite.
 * request() fills in the URL, the server's CA bundle, a user agent and a two-second stall timeout,
 * and each test then changes only the fields it exercises. fetch collects the body into a string
 * up to a size bound, with an optional check on the response head, while perform hands each piece
 * to a sink. The cancel tests run a second thread that waits for a server or resolver event before
 * pressing cancel.
 */
#include "platform/http.h"

#include "tests/support/give_up.h"
#include "tests/support/hooks/silent_name_server.h"
#include "tests/support/https_server.h"
#include "tests/support/test_environment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace http = platform::http;
using test_support::HttpsTestServer;

namespace {

using test_support::kEventGuard;

class HttpTest : public ::testing::Test {
protected:
    // Byte i of s_data is the low byte of (i * 7919) >> 3, so neighbouring bytes differ and a
    // slice taken from the wrong offset does not match; for example i = 1 gives 7919 >> 3 = 989,
    // stored as 989 mod 256 = 221.
    static void SetUpTestSuite() {
        s_root = test_support::makeTemporaryFolder("http_root");
        s_data.resize(100000);
        for (std::size_t i = 0; i < s_data.size(); ++i)
            s_data[i] = static_cast<char>((i * 7919) >> 3);
        std::ofstream(s_root / "blob.bin", std::ios::binary).write(s_data.data(), s_data.size());
        // small.bin holds 60 bytes, the size the trickle test compares its body against.
        std::ofstream(s_root / "small.bin", std::ios::binary) << std::string(60, 's');
        s_server = new HttpsTestServer;
        ASSERT_TRUE(s_server->start(s_root));
    }
    static void TearDownTestSuite() {
        delete s_server;
        s_server = nullptr;
        std::filesystem::remove_all(s_root);
    }

    // Each call builds a fresh request; the two-second stall timeout bounds every test that keeps
    // it.
    static http::Request request(std::string_view path) {
        http::Request r;
        r.url = s_server->url(path);
        r.caBundlePath = s_server->caFile();
        r.userAgent = "PlayerTest/1.0";
        r.stallTimeout = std::chrono::seconds(2);
        return r;
    }

    static inline std::filesystem::path s_root;
    static inline std::string s_data;
    static inline HttpsTestServer* s_server = nullptr;
};

TEST_F(HttpTest, HeadGivesStatusAndLengthWithoutBody) {
    std::string body;
    http::Request r = request("plain/blob.bin");
    r.headOnly = true;
    // The bound 1 << 20 (1 MiB) is far above the 100000-byte blob, so only headOnly can account
    // for the empty body.
    const http::Result result = http::fetch(r, body, 1 << 20);
    ASSERT_TRUE(result.ok()) << result.detail;
    EXPECT_EQ(result.response.status, 200);
    EXPECT_EQ(result.response.contentLength, s_data.size());
    EXPECT_TRUE(body.empty());
}

TEST_F(HttpTest, RangeAnswersAreTheRequestedBytes) {
    struct Case {
        const char* path;
        uint64_t first, last;
        long status;
        std::size_t offset, size;  // expected slice of the file
    };
    // Ranges are inclusive, so 10..19 is 10 bytes, and the second case ends on the last byte,
    // 99999, of the 100000-byte blob. When the server ignores the range, the whole file comes back
    // with 200, so rangeTotal is checked only on 206 answers.
    const Case cases[] = {
        {"plain/blob.bin", 10, 19, 206, 10, 10},
        {"plain/blob.bin", 99990, 99999, 206, 99990, 10},
        {"ignore-range/blob.bin", 10, 19, 200, 0, 100000},  // the server ignored the range
    };
    for (const Case& c : cases) {
        std::string body;
        http::Request r = request(c.path);
        r.range = {c.first, c.last};
        const http::Result result = http::fetch(r, body, 1 << 20);
        ASSERT_TRUE(result.ok()) << c.path << ": " << result.detail;
        EXPECT_EQ(result.response.status, c.status) << c.path;
        EXPECT_EQ(body, s_data.substr(c.offset, c.size)) << c.path;
        if (c.status == 206) {
            EXPECT_EQ(result.response.rangeTotal, s_data.size());
        }
    }
}

TEST_F(HttpTest, FailuresAreNamed) {
    struct Case {
        std::string url;
        std::string ca;  // empty: the server's own CA
        http::Error error;
    };
    // Each URL maps to one error kind: a body cut short is Transfer, a redirect from https to http
    // is Redirect, a CA bundle that did not sign the server is Tls, a plain http or ftp scheme is
    // BadUrl, and https to port 1 on loopback is Connect.
    const Case cases[] = {
        {s_server->url("cut/blob.bin"), "", http::Error::Transfer},
        {s_server->url("to-http/blob.bin"), "", http::Error::Redirect},
        {s_server->url("plain/blob.bin"), s_server->otherCaFile(), http::Error::Tls},
        {"http://127.0.0.1:1/blob.bin", "", http::Error::BadUrl},
        {"ftp://127.0.0.1/blob.bin", "", http::Error::BadUrl},
        {"https://127.0.0.1:1/blob.bin", "", http::Error::Connect},
    };
    for (const Case& c : cases) {
        // request("") only supplies the common fields: the URL is always replaced, and the CA only
        // when the case names another one.
        http::Request r = request("");
        r.url = c.url;
        if (!c.ca.empty())
            r.caBundlePath = c.ca;
        std::string body;
        const http::Result result = http::fetch(r, body, 1 << 20);
        EXPECT_EQ(result.error, c.error)
            << c.url << ": " << http::errorName(result.error) << " " << result.detail;
    }
}

TEST_F(HttpTest, RedirectWithinHttpsIsFollowed) {
    std::string body;
    // The redirect target stays on https, so it is followed and the full blob arrives.
    const http::Result result = http::fetch(request("to-plain/blob.bin"), body, 1 << 20);
    ASSERT_TRUE(result.ok()) << result.detail;
    EXPECT_EQ(body, s_data);
}

TEST_F(HttpTest, CheckSeesTheStatusBeforeAnyBodyAndCanRefuse) {
    std::vector<long> seen;
    std::string body;
    const http::Result result =
        http::fetch(request("status-500/blob.bin"), body, 1 << 20, [&](const http::Response& r) {
            seen.push_back(r.status);
            return r.status == 200;
        });
    EXPECT_EQ(result.error, http::Error::Status);
    EXPECT_EQ(seen, std::vector<long>{500});
}

TEST_F(HttpTest, SinkCanStopTheTransfer) {
    uint64_t delivered = 0;
    const http::Result result =
        http::perform(request("plain/blob.bin"), {}, [&](std::span<const uint8_t> piece) {
            delivered += piece.size();
            return false;
        });
    EXPECT_EQ(result.error, http::Error::Aborted);
    EXPECT_EQ(result.bodyBytes, 0u);
    EXPECT_GT(delivered, 0u);
}

TEST_F(HttpTest, BodyOverTheBoundStops) {
    std::string body;
    // With a bound of 1000 on a 100000-byte body, the fetch is Aborted and the body never grows
    // past the bound.
    const http::Result result = http::fetch(request("plain/blob.bin"), body, 1000);
    EXPECT_EQ(result.error, http::Error::Aborted);
    EXPECT_LE(body.size(), 1000u);
}

TEST_F(HttpTest, BodyWithoutLengthEndsAtClose) {
    std::string body;
    // no-length sends no Content-Length, so contentLength stays empty and the body runs until the
    // server closes.
    const http::Result result = http::fetch(request("no-length/blob.bin"), body, 1 << 20);
    ASSERT_TRUE(result.ok()) << result.detail;
    EXPECT_FALSE(result.response.contentLength.has_value());
    EXPECT_EQ(body, s_data);
}

TEST_F(HttpTest, AnAnswerWithNoByteForTheStallTimeFails) {
    struct Case {
        const char* path;
        uint64_t bodyBytes;
    };
    // bodyBytes records what arrived before the stall: nothing for a slow answer or a redirect to
    // one, and 50000 when the server pauses halfway through the blob.
    const Case cases[] = {
        {"slow/blob.bin", 0}, {"stall-mid/blob.bin", 50000}, {"to-slow/blob.bin", 0}};
    for (const Case& c : cases) {
        std::string body;
        http::Request r = request(c.path);
        // A 300 ms stall limit keeps the three cases short.
        r.stallTimeout = std::chrono::milliseconds(300);
        const http::Result result = http::fetch(r, body, 1 << 20);
        EXPECT_EQ(result.error, http::Error::Timeout) << c.path << ": " << result.detail;
        EXPECT_EQ(result.bodyBytes, c.bodyBytes) << c.path;
    }
}

// One byte every 0.5 s, far below a floor of 1 KiB/s, yet never a stall.
TEST_F(HttpTest, ATrickleBelowTheSpeedFloorOrPastTheDeadlineFails) {
    // small.bin is 60 bytes, so at one byte every 0.5 s the whole file would take 30 s, and the
    // 8-second stall timeout never fires. The first two cases must fail on a floor of 1024 bytes
    // per second measured over 2 seconds; the last two have no floor and must fail on a 2-second
    // deadline. trickle-head slows the head instead of the body. A body under 60 bytes shows the
    // transfer ended early.
    struct Case {
        const char* path;
        http::SpeedFloor floor;
        std::chrono::milliseconds deadline;
    };
    const Case cases[] = {
        {"trickle/small.bin", {1024, std::chrono::seconds(2)}, {}},
        {"trickle-head/small.bin", {1024, std::chrono::seconds(2)}, {}},
        {"trickle/small.bin", {0, {}}, std::chrono::seconds(2)},
        {"trickle-head/small.bin", {0, {}}, std::chrono::seconds(2)},
    };
    for (const Case& c : cases) {
        std::string body;
        http::Request r = request(c.path);
        r.stallTimeout = std::chrono::seconds(8);
        r.speedFloor = c.floor;
        r.deadline = c.deadline;
        const http::Result result = http::fetch(r, body, 1 << 20);
        EXPECT_EQ(result.error, http::Error::Timeout)
            << c.path << " " << c.deadline.count() << ": " << result.detail;
        EXPECT_LT(body.size(), 60u) << c.path;
    }
}

// Peers that stay above the speed floor and would hold the request for a minute or more:
// a cancel from another thread ends each, whatever phase the answer is in. Cancel is pressed
// once the server reports that phase, and the server must see the client close within it.
// The deadlines only guard against a hang.
TEST_F(HttpTest, ACancelEndsASlowPeerInAnyPhase) {
    struct Case {
        const char* path;
        const char* phase;  // as the server names it
    };
    const Case cases[] = {
        {"/drip/blob.bin", "body"},
        {"/endless-head/blob.bin", "head"},
        {"/endless-1xx/blob.bin", "1xx"},
    };
    // Each case clears the server's event log and starts a thread that waits for "enter <phase>
    // GET <path>" and then sets cancel, then runs perform. The waiter also stops once perform has
    // returned, so a transfer that ends some other way cannot block the join.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        s_server->forgetEvents();
        const std::string phase = std::string(c.phase) + " GET " + c.path;
        std::atomic<bool> cancel{false};
        std::atomic<bool> returned{false};
        bool pressedInPhase = false;
        http::Request r = request(c.path);
        r.cancel = &cancel;
        r.stallTimeout = std::chrono::seconds(8);
        r.deadline = std::chrono::seconds(15);
        std::thread pressed([&] {
            pressedInPhase = s_server->waitForEvent("enter " + phase, kEventGuard,
                                                    [&] { return returned.load(); });
            cancel = true;
        });
        uint64_t received = 0;
        const http::Result result = http::perform(r, {}, [&](std::span<const uint8_t> piece) {
            received += piece.size();
            // The sink accepts every piece, so the sink itself never ends the transfer.
            return true;
        });
        // returned is set before the join, so a waiter still blocked on the event gives up.
        returned = true;
        pressed.join();
        ASSERT_TRUE(pressedInPhase) << http::errorName(result.error) << " " << result.detail;
        EXPECT_EQ(result.error, http::Error::Cancelled)
            << http::errorName(result.error) << " " << result.detail;
        // Receiving fewer bytes than the blob holds shows the body did not finish before the
        // cancel took effect.
        EXPECT_LT(received, s_data.size());
        EXPECT_TRUE(s_server->waitForEvent("leave " + phase + " closed", kEventGuard));
        // The event log must hold exactly the request, entering the phase, and leaving it with the
        // connection closed, in that order: no second request and no other phase.
        EXPECT_EQ(s_server->events(),
                  (std::vector<std::string>{"request GET " + std::string(c.path), "enter " + phase,
                                            "leave " + phase + " closed"}));
    }
}

// A name server that never answers holds the look-up on the library's resolver thread: a
// cancel ends the transfer without waiting for that look-up, which is still held when the
// call returns. The connect time-out only guards against a hang.
TEST_F(HttpTest, ACancelDoesNotWaitForANameLookup) {
    // This host's look-up goes to the silent name server, which holds it without answering.
    const std::string host = "unanswered.silent.test";
    std::atomic<bool> cancel{false};
    std::atomic<bool> returned{false};
    bool pressedInLookup = false;
    http::Request r = request("");
    r.url = "https://" + host + "/blob.bin";
    r.cancel = &cancel;
    r.connectTimeout = kEventGuard;
    // The pressing thread waits until the look-up is held, presses cancel, and keeps the look-up
    // held until perform returns or the guard passes. Only then does it release the look-up, so
    // heldOnReturn can see it still outstanding.
    std::thread pressed([&] {
        pressedInLookup =
            test_support::waitForSilentLookup(host, kEventGuard, [&] { return returned.load(); });
        cancel = true;
        // The look-up is answered only once the call returned, or at the guard.
        const auto giveUp = std::chrono::steady_clock::now() + kEventGuard;
        while (!returned && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        test_support::releaseSilentLookups();
    });
    // No check and no sink: the call never gets past resolving the name.
    const http::Result result = http::perform(r, {}, {});
    // This is read before returned is set, while the pressing thread still holds the look-up; 1
    // means perform came back without the answer.
    const int heldOnReturn = test_support::heldSilentLookups();
    returned = true;
    pressed.join();
    ASSERT_TRUE(pressedInLookup) << http::errorName(result.error) << " " << result.detail;
    EXPECT_EQ(result.error, http::Error::Cancelled)
        << http::errorName(result.error) << " " << result.detail;
    EXPECT_EQ(heldOnReturn, 1);
}

}  // namespace
