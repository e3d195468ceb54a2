#pragma once
// Hand-overs from a second start that arrive before the main window exists
// (while the runtime setup runs) wait here instead of being dropped.

#include <cstdint>
#include <functional>
#include <vector>

class HandOverQueue {
public:
    // Before the window exists: keeps a record that will be accepted; the
    // answer for the sender. Refused records are not kept.
    bool offer(uint32_t tag, const uint8_t* data, uint32_t byteCount);
    // Hands every kept record, in arrival order, to `deliver` and empties the queue.
    void drain(
        const std::function<void(uint32_t tag, const uint8_t* data, uint32_t bytes)>& deliver);
    size_t size() const { return m_records.size(); }

private:
    struct Record {
        uint32_t tag;
        std::vector<uint8_t> bytes;
    };
    std::vector<Record> m_records;
};
