#pragma once
// The receiving side of the frame-sharing protocol (spout_records.h): the listed senders,
// the active one, a sender's block and its latest frame. Small, for tests and checks of
// the sender; every record is read under its named mutex, waiting at most the lock
// timeout, and every size is checked before a byte is read.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "playback/spout_records.h"

struct SpoutFrame {
    spout::SenderInfo info;
    std::vector<uint8_t> pixels;  // height rows of width pixels, top row first
};

class SpoutReceiver {
public:
    explicit SpoutReceiver(std::chrono::milliseconds lockTimeout = std::chrono::milliseconds(100))
        : m_lockTimeout(lockTimeout) {}

    // The names in the list, in slot order; nullopt when the list or its mutex cannot be had.
    std::optional<std::vector<std::string>> senderNames() const;
    std::optional<std::string> activeSender() const;
    std::optional<spout::SenderInfo> senderInfo(const std::string& name) const;
    // Waits up to `timeout` for the sender's frame event.
    bool waitForFrame(const std::string& name, std::chrono::milliseconds timeout) const;
    // The block and a copy of the frame it names; nullopt when there is none, its format is
    // unknown or the frame is smaller than the block says.
    std::optional<SpoutFrame> readFrame(const std::string& name) const;

private:
    std::chrono::milliseconds m_lockTimeout;
};
