/*
 * Checks that HandOverQueue accepts only payloads tagged COPYDATA_OPEN_PATH with a nonzero length,
 * keeps them in arrival order until drain, and is empty afterwards. An encoded empty path is still
 * accepted, so a start without a path is handed over too.
 */
#include "app/hand_over_queue.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/single_instance.h"

namespace {

TEST(HandOverQueue, KeepsWhatWillBeAcceptedUntilTheWindowExists) {
    HandOverQueue queue;
    const auto first = platform::encodeHandOverPayload(L"/v/one.mkv");
    const auto second = platform::encodeHandOverPayload(L"");  // a start without a path
    EXPECT_TRUE(queue.offer(platform::COPYDATA_OPEN_PATH, first.data(), first.size()));
    EXPECT_FALSE(queue.offer(0x1234, first.data(), first.size())) << "wrong tag";
    EXPECT_FALSE(queue.offer(platform::COPYDATA_OPEN_PATH, first.data(), 0)) << "length 0";
    EXPECT_TRUE(queue.offer(platform::COPYDATA_OPEN_PATH, second.data(), second.size()));
    EXPECT_EQ(queue.size(), 2u);

    std::vector<std::wstring> delivered;
    queue.drain([&](uint32_t tag, const uint8_t* data, uint32_t bytes) {
        delivered.push_back(*platform::decodeHandOverPayload(tag, data, bytes));
    });
    EXPECT_EQ(delivered, (std::vector<std::wstring>{L"/v/one.mkv", L""}));
    EXPECT_EQ(queue.size(), 0u);
    // The second drain must not call the callback at all, since the first one emptied the queue.
    queue.drain([&](uint32_t, const uint8_t*, uint32_t) { FAIL() << "delivered twice"; });
}

}  // namespace
