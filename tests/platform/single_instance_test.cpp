#include "platform/single_instance.h"

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using namespace platform;

std::vector<uint8_t> utf16le(std::u16string_view units) {
    std::vector<uint8_t> out;
    for (char16_t u : units) {
        out.push_back(static_cast<uint8_t>(u & 0xFF));
        out.push_back(static_cast<uint8_t>(u >> 8));
    }
    return out;
}

TEST(HandOverRecord, CarriesTagLengthAndUtf16WithItsNul) {
    const auto record = encodeHandOverRecord(L"/v/a\U0001F600.mp4");
    ASSERT_GE(record.size(), 8u);
    EXPECT_EQ(record[0], 0x4E);  // 'N': little-endian 0x4B49524E
    EXPECT_EQ(record[3], 0x4B);  // 'K'
    const uint32_t length = record[4] | (record[5] << 8) | (record[6] << 16) | (record[7] << 24);
    // 9 characters, one outside the BMP (two units), plus the NUL.
    EXPECT_EQ(length, (10u + 1u) * 2u);
    EXPECT_EQ(record.size(), 8u + length);
    EXPECT_EQ(record[record.size() - 1], 0);
    EXPECT_EQ(record[record.size() - 2], 0);
    const auto path = decodeHandOverPayload(COPYDATA_OPEN_PATH, record.data() + 8, length);
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, L"/v/a\U0001F600.mp4");
}

TEST(HandOverRecord, TheReceiverRefusesOrCleansUp) {
    struct Case {
        const char* name;
        uint32_t tag;
        std::vector<uint8_t> bytes;
        std::optional<std::wstring> expected;
    };
    const std::vector<uint8_t> oversize(kMaxHandOverBytes + 2, 0x41);
    const Case cases[] = {
        {"plain", COPYDATA_OPEN_PATH, utf16le(u"/a.mkv\0"), L"/a.mkv"},
        {"no NUL", COPYDATA_OPEN_PATH, utf16le(u"/a.mkv"), L"/a.mkv"},
        {"several NULs", COPYDATA_OPEN_PATH, utf16le(std::u16string(u"/a\0\0\0", 5)), L"/a"},
        {"quotes", COPYDATA_OPEN_PATH, utf16le(u"\"/a b.mp4\""), L"/a b.mp4"},
        {"one quote", COPYDATA_OPEN_PATH, utf16le(u"\""), L""},
        {"only NUL", COPYDATA_OPEN_PATH, utf16le(std::u16string(u"\0", 1)), L""},
        {"odd length keeps whole units", COPYDATA_OPEN_PATH, {'/', 0, 'x', 0, 'y'}, L"/x"},
        {"wrong tag", 0x12345678, utf16le(u"/a.mkv"), std::nullopt},
        {"length 0", COPYDATA_OPEN_PATH, {}, std::nullopt},
        {"oversize", COPYDATA_OPEN_PATH, oversize, std::nullopt},
    };
    for (const Case& c : cases) {
        const uint8_t* data =
            c.bytes.empty() ? reinterpret_cast<const uint8_t*>("") : c.bytes.data();
        EXPECT_EQ(decodeHandOverPayload(c.tag, data, static_cast<uint32_t>(c.bytes.size())),
                  c.expected)
            << c.name;
    }
    EXPECT_EQ(decodeHandOverPayload(COPYDATA_OPEN_PATH, nullptr, 4), std::nullopt) << "no data";
    // The largest path that fits passes.
    const std::vector<uint8_t> largest(kMaxHandOverBytes, 0x41);
    EXPECT_TRUE(decodeHandOverPayload(COPYDATA_OPEN_PATH, largest.data(), kMaxHandOverBytes));
}

TEST(HandOverRecord, QuotesAreStrippedOncePerSide) {
    EXPECT_EQ(stripEnclosingQuotes(L"\"x\""), L"x");
    EXPECT_EQ(stripEnclosingQuotes(L"\"\"x\"\""), L"\"x\"");
    EXPECT_EQ(stripEnclosingQuotes(L"\"x"), L"\"x");
    EXPECT_EQ(stripEnclosingQuotes(L"\""), L"");
    EXPECT_EQ(stripEnclosingQuotes(L""), L"");
}

TEST(HandOverRetryPolicy, FifteenLooksAHundredMillisecondsApart) {
    HandOverRetryPolicy policy;
    EXPECT_EQ(policy.attempts, 15);
    EXPECT_EQ(policy.intervalMs, 100);
    int attempts = 0;
    for (int i = 0;; ++i) {
        ++attempts;
        if (!policy.retryAfter(i))
            break;
    }
    EXPECT_EQ(attempts, 15);
}

TEST(HandOverRetryPolicy, ASecondStartWithoutAFirstGivesUp) {
    // No server listens in a fresh folder: every attempt fails fast.
    char folder[] = "/tmp/kirun_si_XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    ::setenv("XDG_RUNTIME_DIR", folder, 1);
    SingleInstance instance;
    EXPECT_FALSE(instance.handOver(L"/a.mkv", {3, 10}));
    EXPECT_EQ(instance.acquire(), SingleInstance::Role::First);
    SingleInstance second;
    EXPECT_EQ(second.acquire(), SingleInstance::Role::Second);
    instance.release();
    SingleInstance third;
    EXPECT_EQ(third.acquire(), SingleInstance::Role::First);
    third.release();
    std::error_code error;
    std::filesystem::remove_all(folder, error);
}

}  // namespace
