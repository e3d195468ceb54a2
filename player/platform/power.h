#pragma once
// Keeps the display and the system awake while playback runs, through the
// desktop's org.freedesktop.ScreenSaver Inhibit/UnInhibit on the session bus.
// Requests never block the caller: one worker thread talks to the bus with a
// short timeout. Any failure (no bus, no such service) leaves the screen saver
// alone and is logged once to stderr.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace platform {

struct PowerOptions {
    // Empty: $DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus; never autolaunched.
    std::string busAddress;
    std::string appName = "KirunVelvoPlayer";
    std::string reason = "Playing video";
    int callTimeoutMs = 500;  // per bus call, on the worker thread
};

// The session bus address PowerOptions::busAddress stands for; empty when none.
std::string sessionBusAddress(const PowerOptions& options);

class AwakeInhibitor {
public:
    explicit AwakeInhibitor(PowerOptions options = {});
    ~AwakeInhibitor();  // shutdown()
    AwakeInhibitor(const AwakeInhibitor&) = delete;
    AwakeInhibitor& operator=(const AwakeInhibitor&) = delete;

    // Any thread, returns at once. Repeated requests of the same state are one
    // request: one cookie while awake, nothing sent for a release without one.
    void setAwake(bool on);
    // Owner thread only. Releases the held cookie (waits for the worker,
    // bounded by its bus timeouts) and joins the worker; requests made
    // meanwhile are dropped, a later setAwake(true) starts over.
    void shutdown();

    // True once the worker has served the latest request, within timeoutMs.
    [[nodiscard]] bool waitIdle(int timeoutMs);
    // True while a cookie from the service is held.
    [[nodiscard]] bool holding() const;

private:
    void run();
    [[nodiscard]] std::optional<uint32_t> inhibit();
    void release(uint32_t cookie);
    void disconnect();

    // --- immutable after construction
    PowerOptions m_options;
    std::string m_connectionName;

    // --- worker thread only
    bool m_connected = false;

    // --- guarded by m_mutex; any thread
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    bool m_want = false;
    bool m_served = false;
    bool m_busy = false;
    bool m_stop = false;
    std::optional<uint32_t> m_cookie;
    std::thread m_thread;  // started by the first setAwake(true)
};

}  // namespace platform
