/*
 * Tests the hand-over between two starts of the program. A second start encodes a path as a
 * record: a four-byte tag, a four-byte little-endian length, then UTF-16LE text ending in NUL. The
 * first instance checks the framing with handOverFrameState, then decodeHandOverPayload turns the
 * payload back into a wide path, refusing bad input or cleaning it up. Other tests cover the
 * choice of folder for the instance lock, quote stripping and the retry policy. The last test runs
 * acquire and release across several SingleInstance objects in an empty runtime folder.
 */
#include "platform/single_instance.h"

#include "platform/text.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using namespace platform;

// Writes each UTF-16 unit low byte first, so u"/a" becomes 2F 00 61 00; the tests use it to build
// raw payloads without going through encodeHandOverRecord.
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
    // The eight-byte header comes before any payload, so checking the size first keeps the indexed
    // reads below in range.
    ASSERT_GE(record.size(), 8u);
    EXPECT_EQ(record[0], 0x4E);  // 'N': little-endian 0x4B49524E
    EXPECT_EQ(record[3], 0x4B);  // 'K'
    // Rebuilds the little-endian length from bytes 4 to 7; it counts payload bytes only, not the
    // header.
    const uint32_t length = record[4] | (record[5] << 8) | (record[6] << 16) | (record[7] << 24);
    // 9 characters, one outside the BMP (two units), plus the NUL.
    EXPECT_EQ(length, (10u + 1u) * 2u);
    // Header plus payload is the whole record: nothing follows the closing NUL unit.
    EXPECT_EQ(record.size(), 8u + length);
    // The last two bytes are the UTF-16 NUL unit.
    EXPECT_EQ(record[record.size() - 1], 0);
    EXPECT_EQ(record[record.size() - 2], 0);
    // The payload starts after the header; the tag is passed on its own, and the path comes back
    // without its NUL.
    const auto path = decodeHandOverPayload(COPYDATA_OPEN_PATH, record.data() + 8, length);
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, L"/v/a\U0001F600.mp4");
}

// A file name that is not UTF-8 reaches the first instance byte for byte.
TEST(HandOverRecord, NamesThatAreNotUtf8PassExactly) {
    // Both names hold bytes that are not valid UTF-8; decodeFileName must map them to wide
    // characters that survive the trip through UTF-16 and that encodeFileName turns back into the
    // same bytes.
    for (const std::string name : {"/v/caf\xE9.mp4", "/v/\xBE\xC8\xB3\xE7.mkv"}) {
        const std::wstring path = decodeFileName(name);
        const auto record = encodeHandOverRecord(path);
        // Only the payload length is passed: the record size less the eight header bytes.
        const auto received = decodeHandOverPayload(COPYDATA_OPEN_PATH, record.data() + 8,
                                                    static_cast<uint32_t>(record.size() - 8));
        ASSERT_TRUE(received);
        EXPECT_EQ(encodeFileName(*received), name);
    }
    // Other lone surrogates still arrive as U+FFFD.
    EXPECT_EQ(decodeHandOverPayload(COPYDATA_OPEN_PATH, utf16le(u"/\xD800").data(), 4),
              std::wstring(L"/\uFFFD"));
}

// Each case gives a tag, the raw payload bytes and the path the receiver should return, or nullopt
// where it must refuse. Enclosing quotes and trailing NULs are removed. Refused: a NUL followed by
// more text, an odd byte count, a wrong tag, an empty payload and a payload over
// kMaxHandOverBytes.
TEST(HandOverRecord, TheReceiverRefusesOrCleansUp) {
    struct Case {
        const char* name;
        uint32_t tag;
        std::vector<uint8_t> bytes;
        std::optional<std::wstring> expected;
    };
    // Two bytes past the bound, so one UTF-16 unit too many; bytes of 0x41 make every unit a
    // non-surrogate character.
    const std::vector<uint8_t> oversize(kMaxHandOverBytes + 2, 0x41);
    const Case cases[] = {
        {"plain", COPYDATA_OPEN_PATH, utf16le(u"/a.mkv\0"), L"/a.mkv"},
        {"no NUL", COPYDATA_OPEN_PATH, utf16le(u"/a.mkv"), L"/a.mkv"},
        {"several NULs", COPYDATA_OPEN_PATH, utf16le(std::u16string(u"/a\0\0\0", 5)), L"/a"},
        {"quotes", COPYDATA_OPEN_PATH, utf16le(u"\"/a b.mp4\""), L"/a b.mp4"},
        {"one quote", COPYDATA_OPEN_PATH, utf16le(u"\""), L""},
        {"only NUL", COPYDATA_OPEN_PATH, utf16le(std::u16string(u"\0", 1)), L""},
        {"odd length refused",
         COPYDATA_OPEN_PATH,
         {'/', 0, 't', 0, 'm', 0, 'p', 0, 'x'},
         std::nullopt},
        {"NUL inside refused", COPYDATA_OPEN_PATH, utf16le(std::u16string(u"/\0tmp\0", 6)),
         std::nullopt},
        {"wrong tag", 0x12345678, utf16le(u"/a.mkv"), std::nullopt},
        {"length 0", COPYDATA_OPEN_PATH, {}, std::nullopt},
        {"oversize", COPYDATA_OPEN_PATH, oversize, std::nullopt},
    };
    for (const Case& c : cases) {
        // An empty vector's data() may be null, so empty cases pass a non-null pointer and test
        // the zero length on its own.
        const uint8_t* data =
            c.bytes.empty() ? reinterpret_cast<const uint8_t*>("") : c.bytes.data();
        EXPECT_EQ(decodeHandOverPayload(c.tag, data, static_cast<uint32_t>(c.bytes.size())),
                  c.expected)
            << c.name;
    }
    // A null pointer is refused even when the length claims four bytes.
    EXPECT_EQ(decodeHandOverPayload(COPYDATA_OPEN_PATH, nullptr, 4), std::nullopt) << "no data";
    // The largest path that fits passes.
    const std::vector<uint8_t> largest(kMaxHandOverBytes, 0x41);
    // Exactly kMaxHandOverBytes passes, so the bound is inclusive; bytes of 0x41 hold no NUL and
    // no quote to strip.
    EXPECT_TRUE(decodeHandOverPayload(COPYDATA_OPEN_PATH, largest.data(), kMaxHandOverBytes));
}

// The bytes of one connection: only a record that ends where its length says
// is taken (a short length field once opened the first characters alone).
TEST(HandOverRecord, FramingIsExact) {
    // All framing cases derive from one well-formed record; withLength rewrites only the
    // little-endian length at bytes 4 to 7 and leaves header and payload otherwise untouched.
    const auto record = encodeHandOverRecord(L"/tmp/film.mkv");
    auto withLength = [&](uint32_t length) {
        std::vector<uint8_t> r = record;
        for (int i = 0; i < 4; ++i)
            r[4 + i] = static_cast<uint8_t>(length >> (8 * i));
        return r;
    };
    // An exact record with one extra byte after it.
    std::vector<uint8_t> longer = record;
    longer.push_back(0);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        size_t size;
        HandOverFrame expected;
    } cases[] = {
        {"whole record", record, record.size(), HandOverFrame::Exact},
        {"header only", record, 8, HandOverFrame::Incomplete},
        {"part of the header", record, 5, HandOverFrame::Incomplete},
        {"payload still coming", record, record.size() - 1, HandOverFrame::Incomplete},
        {"length shorter than the payload", withLength(2), record.size(), HandOverFrame::Refused},
        {"bytes after the record", longer, longer.size(), HandOverFrame::Refused},
        {"length above the bound", withLength(kMaxHandOverBytes + 2), 8, HandOverFrame::Refused},
    };
    // Each case passes the first size bytes. Fewer than the header, or than header plus declared
    // length, is Incomplete; more is Refused. A declared length above the bound is Refused from
    // the header alone, as withLength(kMaxHandOverBytes + 2) with only 8 bytes shows.
    for (const auto& c : cases)
        EXPECT_EQ(handOverFrameState(c.bytes.data(), c.size), c.expected) << c.name;
}

// Without a runtime folder the shared temporary folder's fixed name is taken
// only when it is ours, private and no link; else a private folder at home.
TEST(SingleInstanceFolder, SharedNameTakenOnlyWhenOurs) {
    namespace fs = std::filesystem;
    // mkdtemp replaces the XXXXXX and makes the folder with mode 0700, so every case lives below a
    // fresh private root.
    char base[] = "/tmp/kirun_sif_XXXXXX";
    ASSERT_NE(::mkdtemp(base), nullptr);
    const fs::path root = base;
    const fs::path home = root / "home";
    fs::create_directories(home);
    // The shared name carries the real user id, so different users look at different names.
    const std::string fixed = "kirun-velvo-" + std::to_string(::getuid());
    struct Case {
        const char* name;
        // prepare puts whatever should already sit at the shared name before the choice is made;
        // root lets a case make a link target outside the temp folder.
        void (*prepare)(const fs::path& shared, const fs::path& root);
        bool sharedTaken;
    };
    const Case cases[] = {
        {"made fresh", [](const fs::path&, const fs::path&) {}, true},
        {"made by someone else, open to all",
         [](const fs::path& shared, const fs::path&) {
             fs::create_directories(shared);
             fs::permissions(shared, fs::perms::all);
         },
         false},
        {"a link to another folder",
         [](const fs::path& shared, const fs::path& root) {
             fs::create_directories(root / "elsewhere");
             fs::permissions(root / "elsewhere", fs::perms::owner_all);
             fs::create_directory_symlink(root / "elsewhere", shared);
         },
         false},
        {"a plain file",
         [](const fs::path& shared, const fs::path&) { std::ofstream(shared) << "x"; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own temp folder, numbered by its index in cases, so one case leaves
        // nothing at another's shared name; tmp_0 is reused below.
        const fs::path temp = root / ("tmp_" + std::to_string(&c - cases));
        fs::create_directories(temp);
        c.prepare(temp / fixed, root);
        // An empty runtime folder argument leaves only the choice between the temp folder and
        // home.
        const std::string chosen = singleInstanceFolderFor("", temp.string(), home.string());
        if (c.sharedTaken) {
            EXPECT_EQ(chosen, (temp / fixed).string());
            // A shared folder that is taken must end up owner-only.
            EXPECT_EQ(fs::status(chosen).permissions() & fs::perms::mask, fs::perms::owner_all);
        } else {
            // Every refused case expects the same owner-only folder in home; symlink_status checks
            // the entry itself rather than anything it might point to.
            EXPECT_EQ(chosen, (home / ".kirun-velvo").string());
            EXPECT_EQ(fs::symlink_status(chosen).permissions() & fs::perms::mask,
                      fs::perms::owner_all);
        }
    }
    // A private runtime folder wins; one open to others does not.
    const fs::path runtime = root / "runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    // The temp argument is empty here, so the result can only come from the private runtime
    // folder.
    EXPECT_EQ(singleInstanceFolderFor(runtime.string(), "", home.string()), runtime.string());
    // perms::all is 0777, which opens the runtime folder to everyone, so it must be passed over.
    fs::permissions(runtime, fs::perms::all);
    // tmp_0 still holds the shared folder made by the first case, which gives the call a usable
    // alternative.
    EXPECT_NE(singleInstanceFolderFor(runtime.string(), (root / "tmp_0").string(), home.string()),
              runtime.string());
    std::error_code error;
    // The error_code overload keeps cleanup from throwing if a removal fails.
    fs::remove_all(root, error);
}

// A quote comes off each end only when both ends have one, and only one per end, so doubled quotes
// keep their inner pair; a single quote character counts as both ends.
TEST(HandOverRecord, QuotesAreStrippedOncePerSide) {
    EXPECT_EQ(stripEnclosingQuotes(L"\"x\""), L"x");
    EXPECT_EQ(stripEnclosingQuotes(L"\"\"x\"\""), L"\"x\"");
    EXPECT_EQ(stripEnclosingQuotes(L"\"x"), L"\"x");
    EXPECT_EQ(stripEnclosingQuotes(L"\""), L"");
    EXPECT_EQ(stripEnclosingQuotes(L""), L"");
}

// retryAfter(i) says whether to try again after attempt i fails; counting the loop's passes shows
// it allows exactly policy.attempts tries, 15 with the defaults.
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
    // A short policy keeps the failing hand-over quick; with no first instance listening it
    // returns false.
    EXPECT_FALSE(instance.handOver(L"/a.mkv", {3, 10}));
    // The first acquire in the folder gets First. A second object sees Second while the first
    // holds the lock, even within the same process. After release, a new object gets First again.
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
