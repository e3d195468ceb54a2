/*
 * Keeps hand-overs that decode well until the window exists, then replays them in arrival order.
 */
#include "app/hand_over_queue.h"

#include "platform/single_instance.h"

bool HandOverQueue::offer(uint32_t tag, const uint8_t* data, uint32_t byteCount) {
    if (!platform::decodeHandOverPayload(tag, data, byteCount))
        return false;
    m_records.push_back({tag, std::vector<uint8_t>(data, data + byteCount)});
    return true;
}

void HandOverQueue::drain(
    const std::function<void(uint32_t tag, const uint8_t* data, uint32_t bytes)>& deliver) {
    std::vector<Record> records;
    // Swapping first empties the queue before any delivery, so records offered during the loop
    // stay queued.
    records.swap(m_records);
    for (const Record& r : records)
        deliver(r.tag, r.bytes.data(), static_cast<uint32_t>(r.bytes.size()));
}
