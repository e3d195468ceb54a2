#pragma once
// Publishes the player's output picture to other programs on this machine through the
// frame-sharing protocol of spout_records.h: the sender's name in the names list and as
// the active sender, an information block, the frame itself in shared memory, and a frame
// event set after each copy. One sender per process (instance()); further objects only in
// tests.
//
// Every step that touches a shared record first takes that record's named mutex, waiting
// at most the lock timeout (100 ms); a step whose mutex does not come in time is skipped
// silently and retried only at the next texture creation or enable. Every object is this
// user's own (platform/shm.h): one found made by another user, or open to others, is
// logged and turns sharing off, withdrawing what was published; enabling again retries.
// Interface thread only; the mutex serialises the exit-time destructor.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "playback/spout_records.h"

namespace platform::shm {
class Mapping;
class MappedView;
class Semaphore;
}  // namespace platform::shm

class SpoutSender {
public:
    static SpoutSender& instance();

    explicit SpoutSender(std::chrono::milliseconds lockTimeout = std::chrono::milliseconds(100));
    ~SpoutSender();
    SpoutSender(const SpoutSender&) = delete;
    SpoutSender& operator=(const SpoutSender&) = delete;

    // Takes `name` (UTF-8, cut to 255 bytes; empty keeps "kirun-velvo-player"), removes
    // this user's objects of that name left by an earlier run, and makes the frame event.
    // False, with nothing set, for a name reserved by the protocol.
    [[nodiscard]] bool init(const std::string& name);
    // Lists the name and rewrites the block at once when a frame exists; off withdraws the
    // name, keeping the frame and the block.
    void setEnabled(bool on);
    bool enabled() const { return m_enabled.load(); }
    std::string name() const;

    // Fills the frame's bytes: height rows of width pixels, top row first, no gaps.
    using FrameFill = std::function<bool(std::span<uint8_t> pixels)>;
    // Per presented frame: when on, (re)makes the frame for this size and format, lets
    // `fill` write it and sets the frame event. False when nothing was sent.
    bool sendFrame(int width, int height, spout::PixelFormat format, const FrameFill& fill);

    // Withdraws the sender: the name, the block, the frame and every handle.
    void shutdown();

private:
    // --- callers hold m_mutex
    bool createSharedTexture(int width, int height, spout::PixelFormat format);
    void releaseSharedTexture();
    bool registerName();
    void unregisterName();
    bool writeInfo(uint32_t width, uint32_t height, uint32_t shareHandle,
                   spout::PixelFormat format);
    bool ensureInfoRecord();
    bool ensureFrameEvent();
    // Logs the foreign record, withdraws and turns sending off; always false.
    bool refuseForeign(const std::string& record);
    // Unlists the name, clears the block, removes the frame and closes every handle.
    void withdraw();

    const std::chrono::milliseconds m_lockTimeout;
    std::atomic<bool> m_enabled{false};
    // --- guarded by m_mutex
    mutable std::mutex m_mutex;
    bool m_initialised = false;
    std::string m_name = "kirun-velvo-player";
    std::unique_ptr<platform::shm::Mapping> m_texture;
    std::unique_ptr<platform::shm::MappedView> m_textureView;
    uint32_t m_shareHandle = 0;
    uint32_t m_width = 0, m_height = 0;
    spout::PixelFormat m_format{};
    uint32_t m_textureCount = 0;  // makes every new frame's handle differ
    std::unique_ptr<platform::shm::Mapping> m_namesMap;
    std::unique_ptr<platform::shm::Semaphore> m_namesMutex;
    std::unique_ptr<platform::shm::Mapping> m_infoMap;
    std::unique_ptr<platform::shm::Semaphore> m_infoMutex;
    std::unique_ptr<platform::shm::Semaphore> m_frameEvent;
};
