#pragma once
// A loopback HTTPS server for tests (tests/support/https_server.py) with its own test CA.
// The first path segment picks a behaviour: plain, ignore-range, fail-once, cut, no-length,
// status-NNN, to-http, to-plain, to-slow, slow, stall-mid, trickle, trickle-head, and the
// slow peers above the speed floor drip, endless-head, endless-1xx (see the script).
// It reports what it does as lines of text, so that a test can wait for a request or a
// phase of an answer instead of a time.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

class HttpsTestServer {
public:
    HttpsTestServer() = default;
    ~HttpsTestServer();
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    // Makes the certificates in a fresh folder and serves the files under `root`.
    bool start(const std::filesystem::path& root);
    void stop();

    // https://127.0.0.1:<port>/<path>
    std::string url(std::string_view path) const;
    // The CA that signed the server's certificate.
    std::string caFile() const { return (m_folder / "ca.pem").string(); }
    // A CA that did not.
    std::string otherCaFile() const { return (m_folder / "other-ca.pem").string(); }
    int port() const { return m_port; }

    // What the server has reported since it started or since forgetEvents(), oldest first:
    //   "request METHOD PATH [RANGE]"   the request's head has been read; RANGE as sent
    //   "enter PHASE METHOD PATH"       a slow peer's long part begins: "body" (drip),
    //                                   "head" (endless-head), "1xx" (endless-1xx)
    //   "leave PHASE METHOD PATH HOW"   it ended: "closed" by the client, or "done"
    std::vector<std::string> events() const;
    // Waits until `line` is among events(); false once `stop` (when given) returns true
    // first, or past `guard`, which only guards against a hang.
    bool waitForEvent(std::string_view line, std::chrono::milliseconds guard,
                      const std::function<bool()>& stop = {}) const;
    // Later calls of events() leave out what has been reported so far. Not while another
    // thread waits.
    void forgetEvents();

private:
    std::filesystem::path eventsFile() const { return m_folder / "events"; }

    std::filesystem::path m_folder;
    pid_t m_pid = -1;
    int m_port = 0;
    uint64_t m_eventsForgotten = 0;  // bytes of the events file before the first kept line
};

}  // namespace test_support
