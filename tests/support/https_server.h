#pragma once
// A loopback HTTPS server for tests (tests/support/https_server.py) with its own test CA.
// The first path segment picks a behaviour: plain, ignore-range, fail-once, cut, no-length,
// status-NNN, to-http, to-plain, to-slow, slow, stall-mid, trickle, trickle-head, and the
// slow peers above the speed floor drip, endless-head, endless-1xx (see the script).

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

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

private:
    std::filesystem::path m_folder;
    pid_t m_pid = -1;
    int m_port = 0;
};

}  // namespace test_support
