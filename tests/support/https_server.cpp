/*
 * Runs the Python HTTPS test server as a child process over a fresh temporary folder. start makes
 * a test CA, an unrelated CA and a server certificate with openssl, spawns the script, then polls
 * for the port that the script writes. The script appends event lines to a file in the same
 * folder. events, waitForEvent and forgetEvents read that file back, skipping the first
 * m_eventsForgotten bytes. stop ends the child and resets the port and that offset, and the
 * destructor also deletes the folder.
 */
#include "https_server.h"

#include "process.h"
#include "test_environment.h"

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

namespace test_support {
namespace {

// Each req call inserts the shared prime256v1 EC key options after "openssl req". The && chain
// stops at the first openssl command that fails.
bool makeCertificates(const std::filesystem::path& folder) {
    const auto file = [&](const char* name) { return (folder / name).string(); };
    const std::vector<std::string> ec = {"-newkey", "ec", "-pkeyopt",
                                         "ec_paramgen_curve:prime256v1", "-nodes"};
    auto req = [&](std::vector<std::string> args) {
        std::vector<std::string> argv = {"openssl", "req"};
        argv.insert(argv.end(), ec.begin(), ec.end());
        argv.insert(argv.end(), args.begin(), args.end());
        return runProcess(argv);
    };
    {
        std::ofstream ext(file("server.ext"));
        ext << "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n";
    }
    return req({"-x509", "-days", "2", "-subj", "/CN=Player Test CA", "-keyout", file("ca.key"),
                "-out", file("ca.pem")}) &&
           req({"-x509", "-days", "2", "-subj", "/CN=Other Test CA", "-keyout",
                file("other-ca.key"), "-out", file("other-ca.pem")}) &&
           req({"-subj", "/CN=127.0.0.1", "-keyout", file("server.key"), "-out",
                file("server.csr")}) &&
           runProcess({"openssl", "x509", "-req", "-in", file("server.csr"), "-CA", file("ca.pem"),
                       "-CAkey", file("ca.key"), "-CAcreateserial", "-days", "2", "-extfile",
                       file("server.ext"), "-out", file("server.pem")});
}

// The whole lines of the events file from byte `from` on; a line still being written is
// left for later.
std::string completeEventText(const std::filesystem::path& file, uint64_t from) {
    std::ifstream in(file, std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(in), {});
    // The skipped offset is clamped to the text's size, so an offset past the end gives empty
    // text. The text is then cut after its last newline: "a\nb" keeps "a\n", and text with no
    // newline keeps nothing.
    text.erase(0, std::min<std::size_t>(from, text.size()));
    const std::size_t end = text.rfind('\n');
    text.resize(end == std::string::npos ? 0 : end + 1);
    return text;
}

}  // namespace

HttpsTestServer::~HttpsTestServer() {
    stop();
    if (!m_folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
}

bool HttpsTestServer::start(const std::filesystem::path& root) {
    // Stopping first ends any child left from an earlier start.
    stop();
    m_folder = makeTemporaryFolder("https_server");
    if (!makeCertificates(m_folder))
        return false;
    const std::filesystem::path portFile = m_folder / "port";
    m_pid = spawnProcess({"python3", PLAYER_TEST_SUPPORT_DIR "/https_server.py", "--root",
                          root.string(), "--cert", (m_folder / "server.pem").string(), "--key",
                          (m_folder / "server.key").string(), "--port-file", portFile.string(),
                          "--events", eventsFile().string()});
    if (m_pid <= 0)
        return false;
    // A generous bound: a loaded machine may take a while to start Python.
    for (int i = 0; i < 600; ++i) {
        // The loop polls up to 600 times, 50 ms apart, which is about 30 seconds. The port counts
        // only once the file holds a positive number, so an empty or half-written file just leads
        // to another poll.
        std::ifstream in(portFile);
        if (in >> m_port && m_port > 0)
            return true;
        int status = 0;
        // A child that has already exited will never write the port, so start gives up at once.
        // Reaping the child here and setting m_pid to -1 leaves stop nothing to kill.
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    stop();
    return false;
}

void HttpsTestServer::stop() {
    if (m_pid > 0) {
        // SIGTERM is followed by a blocking waitpid, so the child is reaped before the port and
        // the event offset are reset.
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
    }
    m_port = 0;
    m_eventsForgotten = 0;
}

std::vector<std::string> HttpsTestServer::events() const {
    const std::string text = completeEventText(eventsFile(), m_eventsForgotten);
    std::vector<std::string> lines;
    // completeEventText always returns text that is empty or ends in a newline, so find never
    // yields npos here. Each line is pushed without its newline.
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

bool HttpsTestServer::waitForEvent(std::string_view line, std::chrono::milliseconds guard,
                                   const std::function<bool()>& stop) const {
    const auto giveUp = std::chrono::steady_clock::now() + guard;
    for (;;) {
        // Stopping is asked first, so that a line that came with it still counts.
        const bool stopping = (stop && stop()) || std::chrono::steady_clock::now() > giveUp;
        // Each pass rereads the whole events file, about every 5 ms.
        for (const std::string& seen : events())
            if (seen == line)
                return true;
        if (stopping)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void HttpsTestServer::forgetEvents() {
    // Only complete lines are counted, so a line still being written stays visible to later calls
    // of events().
    m_eventsForgotten += completeEventText(eventsFile(), m_eventsForgotten).size();
}

std::string HttpsTestServer::url(std::string_view path) const {
    std::string out = "https://127.0.0.1:" + std::to_string(m_port);
    if (path.empty() || path.front() != '/')
        out += '/';
    out += path;
    return out;
}

}  // namespace test_support
