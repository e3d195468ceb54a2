// Non-UTF-8 file names (a Latin-1 and a code page 949 name) carried exactly.

#include "player/platform/file_names.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "player/platform/text.h"

namespace {

namespace fs = std::filesystem;
using namespace platform;

// Neither string is valid UTF-8, so both must travel as raw bytes.
const std::string kLatin1Name = "caf\xE9.mp4";          // "café.mp4" in Latin-1
const std::string kCp949Name = "\xBE\xC8\xB3\xE7.mkv";  // "안녕.mkv" in code page 949

// Covers valid UTF-8, an encoded surrogate (ED B2 80), a trailing FF after a valid emoji and a
// cut-off sequence (E2 82). Every one must encode back to its exact bytes.
TEST(FileNameCodec, EveryByteStringRoundTrips) {
    const std::string names[] = {kLatin1Name,       kCp949Name,     "plain.mp4",
                                 "caf\xC3\xA9.mp4", "\xED\xB2\x80", "\xF0\x9F\x8E\xAC\xFF",
                                 "\xE2\x82"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(encodeFileName(decodeFileName(name)), name);
    }
    // A byte that does not decode becomes 0xDC00 plus the byte, so E9 is 0xDCE9. hasEscapedBytes
    // detects these, and displayFileName shows each as U+FFFD.
    EXPECT_EQ(decodeFileName(kLatin1Name), std::wstring(L"caf\xDCE9.mp4"));
    EXPECT_EQ(decodeFileName("caf\xC3\xA9.mp4"), L"caf\u00E9.mp4");
    EXPECT_FALSE(hasEscapedBytes(L"caf\u00E9.mp4"));
    EXPECT_TRUE(hasEscapedBytes(decodeFileName(kCp949Name)));
    EXPECT_EQ(displayFileName(decodeFileName(kLatin1Name)), L"caf\uFFFD.mp4");
    // C8 B3 happens to be well-formed UTF-8 (U+0233) and reads as such.
    EXPECT_EQ(displayFileName(decodeFileName(kCp949Name)), L"\uFFFD\u0233\uFFFD.mkv");
    // A lone surrogate that is no escaped byte encodes as U+FFFD, as in UTF-8 text.
    EXPECT_EQ(encodeFileName(std::wstring(1, static_cast<wchar_t>(0xD800))), "\xEF\xBF\xBD");
}

// Each test gets a folder named by process id. Both names are placed under a Latin-1 folder name,
// so the whole path holds raw bytes.
class ScratchNames : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = fs::temp_directory_path() / ("kirun_names_" + std::to_string(::getpid()));
        fs::create_directories(m_root / "d\xE9j\xE0");
        for (const std::string& name : {kLatin1Name, kCp949Name})
            std::ofstream(m_root / "d\xE9j\xE0" / name) << "x";
    }
    // Errors are ignored so a failed removal cannot fail the test.
    void TearDown() override {
        std::error_code error;
        fs::remove_all(m_root, error);
    }
    fs::path m_root;
};

TEST_F(ScratchNames, LossyToolkitNamesRecovered) {
    const auto lossy = [](std::string_view bytes) { return decodeUtf8Lenient(bytes); };
    for (const std::string& name : {kLatin1Name, kCp949Name}) {
        const std::string exact = (m_root / "d\xE9j\xE0" / name).string();
        const std::wstring shown = decodeUtf8Lenient(exact);
        ASSERT_NE(shown.find(L'\uFFFD'), std::wstring::npos);
        // The shown name holds U+FFFD where bytes were lost. Given the same lossy decoder,
        // recovery must return the exact bytes of the file on disk.
        const std::wstring recovered = recoverFileName(shown, lossy);
        EXPECT_EQ(encodeFileName(recovered), exact);
        EXPECT_TRUE(fs::exists(fs::path(encodeFileName(recovered))));
    }
    // Two entries shown alike: neither is guessed.
    std::ofstream(m_root / "a\xE9.mp4") << "x";
    // Both names decode to the same shown text, a then U+FFFD then .mp4. Recovery therefore
    // returns the shown name unchanged.
    std::ofstream(m_root / "a\xE8.mp4") << "x";
    const std::wstring ambiguous = decodeUtf8Lenient((m_root / "a\xE9.mp4").string());
    EXPECT_EQ(recoverFileName(ambiguous, lossy), ambiguous);
}

// Comments, other hosts and other schemes are dropped. localhost and the single-slash file: form
// are kept, and the scheme matches in any case. Lines may end in CRLF or LF, or not at all.
TEST(UriList, LocalPathsWithExactBytes) {
    const std::string list =
        "# a comment\r\n"
        "file:///srv/caf%E9.mp4\r\n"
        "file://localhost/srv/%BE%C8%B3%E7.mkv\r\n"
        "file:/srv/a%20b.mp4\r\n"
        "file://other-host/srv/x.mp4\r\n"
        "https://example.com/y.mp4\n"
        "FILE:///srv/caf%C3%A9.mp4";
    // Percent escapes decode to raw bytes. %E9 therefore stays an escaped byte, while %C3%A9
    // becomes é.
    const std::vector<std::wstring> expected = {decodeFileName("/srv/" + kLatin1Name),
                                                decodeFileName("/srv/" + kCp949Name),
                                                L"/srv/a b.mp4", L"/srv/caf\u00E9.mp4"};
    EXPECT_EQ(localPathsFromUriList(list), expected);
}

}  // namespace
