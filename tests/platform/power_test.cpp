/*
 * Tests the wake-lock holder, AwakeInhibitor, against a fake screen-saver service on a dbus-daemon
 * that each test starts privately. PrivateBus forks the daemon and reads back its address.
 * startService then connects a Qt connection named "fake" to it and registers FakeScreenSaver,
 * which records every Inhibit and UnInhibit it answers. The fake answers on this test thread's
 * connection, so this thread must keep processing Qt events while the inhibitor's worker waits for
 * replies; waitFor, settle and Elsewhere all exist for that. Each test then checks the recorded
 * calls, mainly that every Inhibit is matched by an UnInhibit of the same cookie.
 */
#include "platform/power.h"
#include "tests/support/give_up.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVirtualObject>

using namespace platform;

namespace {

// Upper bound in milliseconds for every waitFor loop; it is longer than the 2000 ms call timeout
// set in options().
constexpr int kWaitMs = 5000;

// One answered method call as the fake recorded it; texts holds the two Inhibit arguments and
// stays empty for UnInhibit.
struct Call {
    std::string member;
    uint32_t cookie = 0;  // returned by Inhibit, passed to UnInhibit
    std::vector<std::string> texts;
};

// Records Inhibit/UnInhibit and hands out cookies 100, 101, ...
class FakeScreenSaver : public QDBusVirtualObject {
public:
    // Returns no introspection data; the inhibitor reaches the fake by direct method calls on the
    // ScreenSaver interface.
    QString introspect(const QString&) const override { return {}; }
    // Returning false leaves the message unhandled: that happens for other interfaces and for
    // Inhibit or UnInhibit with the wrong argument count, and such calls are not recorded. The
    // mutex guards m_next and m_calls because calls() reads them from the test thread.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != QLatin1String("org.freedesktop.ScreenSaver"))
            return false;
        std::lock_guard lock(m_mutex);
        Call call;
        call.member = message.member().toStdString();
        const QList<QVariant> args = message.arguments();
        if (call.member == "Inhibit" && args.size() == 2) {
            // Cookies count up per Inhibit: the first gets 100, the next 101; UnInhibit does not
            // advance the counter.
            call.cookie = m_next++;
            call.texts = {args[0].toString().toStdString(), args[1].toString().toStdString()};
            // The cookie goes back as a uint, so the reply carries an unsigned 32-bit value.
            connection.send(message.createReply(QVariant::fromValue(uint(call.cookie))));
        } else if (call.member == "UnInhibit" && args.size() == 1) {
            // Records the cookie the client sent back, so tests can compare it with the one handed
            // out by the matching Inhibit.
            call.cookie = args[0].toUInt();
            connection.send(message.createReply());
        } else {
            return false;
        }
        // Only calls that got a reply reach the log, in the order they were answered.
        m_calls.push_back(call);
        return true;
    }
    // Returns a copy taken under the lock, so the caller can inspect it while the fake keeps
    // recording.
    std::vector<Call> calls() const {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Call> m_calls;
    uint32_t m_next = 100;
};

// A dbus-daemon of this test alone, on a socket in a temporary folder.
class PrivateBus {
public:
    // The folder name carries the pid, so parallel test processes do not share a socket. If pipe
    // or fork fails, or the daemon cannot start, m_address stays empty and SetUp's assertion
    // reports it.
    PrivateBus() {
        m_folder =
            std::filesystem::temp_directory_path() / ("power_test_" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_folder);
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        // Built before fork: the child of a threaded process should not allocate.
        const std::string address = "--address=unix:path=" + (m_folder / "bus").string();
        // The daemon writes its address, ended by a newline, to this inherited write end of the
        // pipe.
        const std::string print = "--print-address=" + std::to_string(fds[1]);
        // In the parent a failed fork leaves m_pid at -1, so the destructor signals nothing;
        // closing fds[1] then makes the read below see end of file.
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(fds[0]);
            // Dies with the test, even when the test is killed; keeps its chatter out.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            // Both output streams go to /dev/null; if execlp fails, _exit(127) closes the pipe and
            // the parent reads nothing.
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", address.c_str(),
                     print.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        // Reads until a newline arrives or the pipe ends, appending each chunk, because the
        // address may come in pieces.
        char buffer[512];
        std::string line;
        ssize_t n;
        while (line.find('\n') == std::string::npos &&
               (n = ::read(fds[0], buffer, sizeof buffer)) > 0)
            line.append(buffer, static_cast<size_t>(n));
        ::close(fds[0]);
        // Keeps only the text before the first newline; without a newline the daemon gave no
        // address and m_address stays empty.
        if (auto end = line.find('\n'); end != std::string::npos)
            m_address = line.substr(0, end);
    }
    // Stops and reaps the daemon before removing the folder, socket included; removal errors are
    // ignored.
    ~PrivateBus() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    const std::string& address() const { return m_address; }
    const std::filesystem::path& folder() const { return m_folder; }

private:
    std::filesystem::path m_folder;
    pid_t m_pid = -1;
    std::string m_address;
};

// The shell's command -v succeeds only when dbus-daemon is found on the search path.
bool daemonInstalled() {
    return std::system("command -v dbus-daemon >/dev/null 2>&1") == 0;
}

// Lets queued deliveries of the test's own connection run while waiting.
template <class Predicate>
bool waitFor(Predicate done) {
    // Between checks the loop runs this thread's Qt events for up to 10 ms, so replies owed by the
    // fake service keep going out.
    return test_support::waitFor(done, std::chrono::milliseconds(kWaitMs), [] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    });
}

// Runs work on another thread; finish() keeps this thread's deliveries
// running until it is done, since Qt's bus thread waits for them.
class Elsewhere {
public:
    // The thread starts at once; m_done is set only after work returns, and finish() polls it.
    explicit Elsewhere(std::function<void()> work)
        : m_thread([this, work = std::move(work)] {
              work();
              m_done = true;
          }) {}
    // Joins here only when finish() was never called.
    ~Elsewhere() {
        if (m_thread.joinable())
            m_thread.join();
    }
    // Reports whether work ended within kWaitMs while events were being processed; it joins either
    // way, so work that never ends blocks here.
    bool finish() {
        const bool done = waitFor([this] { return m_done.load(); });
        m_thread.join();
        return done;
    }

private:
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

class PowerTest : public ::testing::Test {
protected:
    // QtDBus needs a QCoreApplication; one is created for the whole run and never deleted, and
    // argc and argv are static because Qt requires them to outlive the application object.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "platform_power_test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }

    // Each test gets its own fresh daemon; an empty address means the daemon did not start.
    void SetUp() override {
        if (!daemonInstalled())
            GTEST_SKIP() << "dbus-daemon is not installed";
        m_bus = std::make_unique<PrivateBus>();
        ASSERT_FALSE(m_bus->address().empty()) << "dbus-daemon did not start";
    }

    // The object is unregistered before the connection closes, so nothing on the connection still
    // refers to m_service; resetting m_bus then stops the daemon.
    void TearDown() override {
        if (m_serviceUp) {
            QDBusConnection connection(QStringLiteral("fake"));
            connection.unregisterObject(QStringLiteral("/org/freedesktop/ScreenSaver"));
            QDBusConnection::disconnectFromBus(QStringLiteral("fake"));
        }
        m_bus.reset();
    }

    // The named connection is separate from the inhibitor's own. Claiming the well-known name is
    // what routes the inhibitor's calls to the fake.
    void startService() {
        QDBusConnection connection =
            QDBusConnection::connectToBus(QString::fromStdString(m_bus->address()), "fake");
        ASSERT_TRUE(connection.isConnected());
        ASSERT_TRUE(connection.registerVirtualObject(QStringLiteral("/org/freedesktop/ScreenSaver"),
                                                     &m_service));
        ASSERT_TRUE(connection.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
        m_serviceUp = true;
    }

    // Points the inhibitor at the private daemon and limits each call to 2000 ms.
    PowerOptions options() const {
        PowerOptions result;
        result.busAddress = m_bus->address();
        result.callTimeoutMs = 2000;
        return result;
    }

    // Waits for the worker while this thread keeps the fake service answering.
    static bool settle(AwakeInhibitor& inhibitor) {
        // Polls waitIdle(0) between rounds of event processing, so this thread never blocks while
        // the worker waits for the fake's reply.
        return waitFor([&] { return inhibitor.waitIdle(0); });
    }

    std::unique_ptr<PrivateBus> m_bus;
    FakeScreenSaver m_service;
    bool m_serviceUp = false;
};

// Expects exactly two calls: releasing before anything is held sends nothing, three requests to
// stay awake make one Inhibit, and repeated releases make one UnInhibit.
TEST_F(PowerTest, InhibitsOnceAndReleasesTheSameCookie) {
    startService();
    AwakeInhibitor inhibitor(options());
    inhibitor.setAwake(false);  // release without inhibit: nothing sent
    for (int i = 0; i < 3; ++i)
        inhibitor.setAwake(true);
    ASSERT_TRUE(settle(inhibitor));
    EXPECT_TRUE(inhibitor.holding());
    inhibitor.setAwake(true);
    inhibitor.setAwake(false);
    inhibitor.setAwake(false);
    ASSERT_TRUE(settle(inhibitor));
    EXPECT_FALSE(inhibitor.holding());

    const std::vector<Call> calls = m_service.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].member, "Inhibit");
    // These are the two strings the inhibitor passes to Inhibit.
    EXPECT_EQ(calls[0].texts, (std::vector<std::string>{"KirunVelvoPlayer", "Playing video"}));
    EXPECT_EQ(calls[1].member, "UnInhibit");
    EXPECT_EQ(calls[1].cookie, calls[0].cookie);
}

// Both shutdown and destruction send UnInhibit for a held cookie, and after shutdown the same
// inhibitor can inhibit again, which yields four calls.
TEST_F(PowerTest, ShutdownReleasesAHeldCookieAndCanStartOver) {
    startService();
    auto inhibitor = std::make_unique<AwakeInhibitor>(options());
    inhibitor->setAwake(true);
    ASSERT_TRUE(settle(*inhibitor));
    ASSERT_TRUE(inhibitor->holding());
    // The fake service answers on this thread's connection: shut down elsewhere.
    Elsewhere closer([&] { inhibitor->shutdown(); });
    ASSERT_TRUE(closer.finish());
    ASSERT_EQ(m_service.calls().size(), 2u);
    EXPECT_FALSE(inhibitor->holding());
    inhibitor->setAwake(true);
    ASSERT_TRUE(settle(*inhibitor));
    EXPECT_TRUE(inhibitor->holding());
    Elsewhere destroyer([&] { inhibitor.reset(); });
    ASSERT_TRUE(destroyer.finish());

    const std::vector<Call> calls = m_service.calls();
    ASSERT_EQ(calls.size(), 4u);
    for (size_t i = 0; i < calls.size(); i += 2) {
        EXPECT_EQ(calls[i].member, "Inhibit");
        EXPECT_EQ(calls[i + 1].member, "UnInhibit");
        EXPECT_EQ(calls[i + 1].cookie, calls[i].cookie);
    }
    // The second Inhibit gets the next cookie from the fake, 101 after 100.
    EXPECT_NE(calls[2].cookie, calls[0].cookie);
}

// Each round ends awake only when i is divisible by 3, as in round 48, and the final
// setAwake(false) releases it. However many calls reach the service, every Inhibit must have its
// UnInhibit.
TEST_F(PowerTest, RapidTogglingEndsReleased) {
    startService();
    AwakeInhibitor inhibitor(options());
    for (int i = 0; i < 50; ++i) {
        inhibitor.setAwake(true);
        inhibitor.setAwake(i % 3 == 0);
    }
    inhibitor.setAwake(false);
    ASSERT_TRUE(settle(inhibitor));
    EXPECT_FALSE(inhibitor.holding());
    int inhibits = 0, releases = 0;
    for (const Call& call : m_service.calls())
        (call.member == "Inhibit" ? inhibits : releases)++;
    EXPECT_EQ(inhibits, releases);
}

// No bus at the address, or a bus without the service: requests are served
// (nothing held), nothing hangs, and a later shutdown returns.
TEST_F(PowerTest, MissingBusOrServiceIsIgnored) {
    // The first address names a socket that does not exist in the bus folder; the second is the
    // live bus on which startService was never called, so no one owns the name.
    const std::vector<std::string> addresses = {
        "unix:path=" + (m_bus->folder() / "missing").string(), m_bus->address()};
    for (const std::string& address : addresses) {
        SCOPED_TRACE(address);
        PowerOptions opts = options();
        opts.busAddress = address;
        AwakeInhibitor inhibitor(opts);
        inhibitor.setAwake(true);
        ASSERT_TRUE(settle(inhibitor));
        EXPECT_FALSE(inhibitor.holding());
        inhibitor.setAwake(false);
        inhibitor.setAwake(true);
        ASSERT_TRUE(settle(inhibitor));
        EXPECT_FALSE(inhibitor.holding());
        // Nothing on this thread has to answer the worker here, so shutdown can run on this thread
        // directly.
        inhibitor.shutdown();
    }
}

// An explicit busAddress is returned unchanged; with no session variable and a runtime folder that
// does not exist, the result is empty. EXPECT is used rather than ASSERT so that the environment
// is always restored.
TEST(PowerAddressTest, ExplicitAddressWinsAndNoBusGivesEmpty) {
    PowerOptions opts;
    opts.busAddress = "unix:path=/nowhere";
    EXPECT_EQ(sessionBusAddress(opts), "unix:path=/nowhere");

    const char* savedBus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* savedRuntime = std::getenv("XDG_RUNTIME_DIR");
    // The values are copied before unsetenv and setenv, which may invalidate the pointers getenv
    // returned.
    const std::string bus = savedBus ? savedBus : "";
    const std::string runtime = savedRuntime ? savedRuntime : "";
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::setenv("XDG_RUNTIME_DIR", "/nonexistent-runtime", 1);
    EXPECT_EQ(sessionBusAddress({}), "");
    if (savedBus)
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
    if (savedRuntime)
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
