/*
 * Runs the screen-saver inhibition on one worker thread that owns a named D-Bus connection of its
 * own. setAwake records the wanted state in m_want and wakes run(), which compares it with
 * m_served and with whether a cookie is held, then calls inhibit() or release() with the mutex
 * dropped, so callers never wait on the bus. waitIdle and holding read the same guarded state.
 * shutdown sets m_stop so the worker releases any cookie, disconnects and exits before it is
 * joined. Each instance takes its connection name from a process-wide counter.
 */
#include "platform/power.h"

#include <pthread.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <QString>
#include <QVariant>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusError>
#include <QtDBus/QDBusMessage>

namespace platform {

namespace {

constexpr const char* kService = "org.freedesktop.ScreenSaver";
constexpr const char* kPath = "/org/freedesktop/ScreenSaver";
constexpr const char* kInterface = "org.freedesktop.ScreenSaver";

// Numbers connection names across all instances: the first inhibitor uses player-power-1, the next
// player-power-2.
std::atomic<int> g_connectionSerial{0};
std::atomic<bool> g_logged{false};

// Without a desktop session this fails on every playback start: say it once.
void logOnce(const std::string& what) {
    // exchange lets the first caller on any thread print; every later fault of every instance is
    // dropped.
    if (!g_logged.exchange(true))
        std::fprintf(stderr, "[Power] screen saver not inhibited: %s\n", what.c_str());
}

std::string describe(const QDBusError& error) {
    return (error.name() + QStringLiteral(": ") + error.message()).toStdString();
}

}  // namespace

// Tries three sources in order: the explicit option, then the environment variable, then a socket
// at $XDG_RUNTIME_DIR/bus. An empty result tells inhibit() there is no bus to try.
std::string sessionBusAddress(const PowerOptions& options) {
    if (!options.busAddress.empty())
        return options.busAddress;
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return address;
    // The per-user bus of systemd sessions; libdbus's X11 autolaunch is never wanted.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        std::string socket = std::string(runtime) + "/bus";
        struct stat info {};
        // Only an existing socket counts, so a plain file of that name is passed over.
        if (::stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode))
            return "unix:path=" + socket;
    }
    return {};
}

AwakeInhibitor::AwakeInhibitor(PowerOptions options)
    : m_options(std::move(options)),
      m_connectionName("player-power-" + std::to_string(++g_connectionSerial)) {}

AwakeInhibitor::~AwakeInhibitor() {
    shutdown();
}

void AwakeInhibitor::setAwake(bool on) {
    std::lock_guard lock(m_mutex);
    if (m_stop)
        return;
    m_want = on;
    // The worker starts on the first request to be awake and lives until shutdown() joins it.
    if (!m_thread.joinable()) {
        // Nothing held yet, so a release needs no worker.
        if (!on)
            return;
        m_thread = std::thread([this] { run(); });
    }
    m_wake.notify_one();
}

void AwakeInhibitor::shutdown() {
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex so the worker's wait predicate sees it. The worker then releases any
        // cookie before it leaves.
        m_stop = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
    // Ready to start over: a later setAwake(true) starts a new worker.
    std::lock_guard lock(m_mutex);
    // Cleared after the join, when no worker exists. setAwake, which holds the same mutex, can
    // start a new one from here.
    m_stop = false;
    m_want = m_served = false;
    m_idle.notify_all();
}

bool AwakeInhibitor::waitIdle(int timeoutMs) {
    std::unique_lock lock(m_mutex);
    return m_idle.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] {
        // Idle means there is no worker, or a worker outside a bus call whose served state equals
        // the latest wanted one. A failed inhibit still counts as served.
        return !m_thread.joinable() || (!m_busy && m_served == m_want);
    });
}

bool AwakeInhibitor::holding() const {
    std::lock_guard lock(m_mutex);
    return m_cookie.has_value();
}

void AwakeInhibitor::run() {
    pthread_setname_np(pthread_self(), "platform/power");
    std::unique_lock lock(m_mutex);
    for (;;) {
        // Wakes on a new request or a stop. A stop forces the wanted state to false, so a held
        // cookie is released before the loop ends.
        m_wake.wait(lock, [this] { return m_stop || m_want != m_served; });
        const bool want = m_stop ? false : m_want;
        // Already in the wanted state, for example a release with no cookie or a stop after the
        // release: only acknowledge it, and leave on stop.
        if (want == m_cookie.has_value()) {
            m_served = m_want;
            m_idle.notify_all();
            if (m_stop)
                break;
            continue;
        }
        m_busy = true;
        // Copied while locked, because the bus call below runs without the mutex while setAwake
        // may change m_want.
        const std::optional<uint32_t> held = m_cookie;
        lock.unlock();
        std::optional<uint32_t> cookie;
        if (want)
            cookie = inhibit();
        else
            release(*held);
        lock.lock();
        // A failed inhibit is not retried until the next request of the state.
        m_cookie = cookie;
        // Records the state acted on, not the latest m_want, so a request that arrived during the
        // call makes the next wait return at once.
        m_served = want;
        m_busy = false;
        m_idle.notify_all();
    }
    lock.unlock();
    // The connection is dropped only after the loop, on the thread that made it.
    disconnect();
}

std::optional<uint32_t> AwakeInhibitor::inhibit() {
    const QString name = QString::fromStdString(m_connectionName);
    QDBusConnection connection(name);
    // The connection is looked up again by its name. When it never existed or the bus dropped it,
    // it is rebuilt from the address.
    if (!m_connected || !connection.isConnected()) {
        disconnect();
        const std::string address = sessionBusAddress(m_options);
        if (address.empty()) {
            logOnce("no session bus");
            return std::nullopt;
        }
        connection = QDBusConnection::connectToBus(QString::fromStdString(address), name);
        // Set before the check so that the disconnect() just below also removes a named connection
        // that failed to connect.
        m_connected = true;
        if (!connection.isConnected()) {
            logOnce(describe(connection.lastError()));
            disconnect();
            return std::nullopt;
        }
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Inhibit");
    call << QString::fromStdString(m_options.appName) << QString::fromStdString(m_options.reason);
    const QDBusMessage reply = connection.call(call, QDBus::Block, m_options.callTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        logOnce(describe(QDBusError(reply)));
        return std::nullopt;
    }
    const QList<QVariant> arguments = reply.arguments();
    bool ok = false;
    // An empty reply, or a first argument that does not convert to an unsigned number, leaves ok
    // false and yields no cookie.
    const uint cookie = arguments.isEmpty() ? 0 : arguments.first().toUInt(&ok);
    if (!ok) {
        logOnce("Inhibit answered without a cookie");
        return std::nullopt;
    }
    return cookie;
}

void AwakeInhibitor::release(uint32_t cookie) {
    QDBusConnection connection(QString::fromStdString(m_connectionName));
    // A lost connection took the inhibition with it.
    if (!m_connected || !connection.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "UnInhibit");
    call << static_cast<uint>(cookie);
    const QDBusMessage reply = connection.call(call, QDBus::Block, m_options.callTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage)
        logOnce(describe(QDBusError(reply)));
}

void AwakeInhibitor::disconnect() {
    if (!m_connected)
        return;
    QDBusConnection::disconnectFromBus(QString::fromStdString(m_connectionName));
    m_connected = false;
}

}  // namespace platform
