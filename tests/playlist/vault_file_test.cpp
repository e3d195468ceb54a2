// The saved-playlist file format: records byte for byte, the sealed envelope,
// damage of every kind, the size limits and the order value.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <thread>

#include "core/text_utils.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "playlist/vault_file.h"
#include "tests/playlist/playlist_test_support.h"
#include "tests/support/file_bytes.h"

namespace fs = std::filesystem;
using namespace playlist_test;

namespace {

// The id is 36 ASCII characters. Strings are stored as a 4-byte length followed by UTF-8 bytes, so
// the id takes 40 bytes, and its size appears in the offsets computed below.
const std::wstring kId = L"0F8FAD5B-D9CB-469F-A165-70867728950E";

using test_support::readFileBytes;

// Replaces the file with exactly these bytes. No error is checked, since later reads surface any
// failure.
void writeFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// Every text field is filled, several with emoji, Hangul or accented text, so that a round trip
// that dropped or swapped any field would show.
PlaylistItem fullItem() {
    PlaylistItem item;
    item.id = L"11111111-2222-3333-4444-555555555555";
    item.title = L"Clip \U0001F3AC";
    item.path = L"/videos/\uD55C\uAD6D/clip.mkv";
    item.alternatePath = L"alt";
    item.reservedText1 = L"r1";
    item.labelOverride = L"LIVE";
    item.reservedText2 = L"r2";
    item.reservedText3 = L"r3";
    item.reservedText4 = L"r4";
    item.width = 1920;
    item.height = 1080;
    item.fps = 23.976;
    item.reservedText5 = L"r5";
    item.reservedText6 = L"\u00E9t\u00E9";
    return item;
}

// The id and time are fixed. The default name "Test" takes 4 UTF-8 bytes, and the offset
// arithmetic below assumes that length.
SavedPlaylist playlistWith(std::vector<PlaylistItem> items, std::wstring name = L"Test") {
    return {kId, std::move(name), 1700000000, std::move(items)};
}

// Little-endian: the low byte goes at the given offset, so 7 becomes 07 00 00 00.
void putU32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

TEST(VaultRecord, RoundTrips) {
    struct Case {
        const char* what;
        SavedPlaylist playlist;
    };
    PlaylistItem stream = fullItem();
    stream.isStream = true;
    PlaylistItem latin1 = fullItem();
    // The bytes are not valid UTF-8, so these paths check that decoded file names survive
    // serialize and parse unchanged.
    latin1.path = platform::decodeFileName("/v/caf\xE9.mp4");
    latin1.alternatePath = platform::decodeFileName("/v/\xBE\xC8\xB3\xE7.mkv");
    const Case cases[] = {
        {"empty", playlistWith({}, L"")},
        {"korean and emoji name",
         playlistWith({}, L"\uC800\uC7A5\uB41C \uBAA9\uB85D \U0001F600\U0001F3B5")},
        {"reserved fields kept", playlistWith({fullItem(), stream})},
        {"negative time", {kId, L"old", -5, {}}},
        {"file names that are not UTF-8", playlistWith({latin1})},
    };
    for (const Case& c : cases) {
        SavedPlaylist back;
        ASSERT_TRUE(parseSavedPlaylist(serializeSavedPlaylist(c.playlist), back)) << c.what;
        EXPECT_EQ(back, c.playlist) << c.what;
    }
}

TEST(VaultRecord, WidthsAndFlagsAreWrittenInTheirStoredForm) {
    PlaylistItem item = fullItem();
    // Negative sizes are written as 0, as the parse below shows.
    item.width = -5;
    item.height = -1;
    std::vector<uint8_t> bytes = serializeSavedPlaylist(playlistWith({item}));
    SavedPlaylist back;
    ASSERT_TRUE(parseSavedPlaylist(bytes, back));
    EXPECT_EQ(back.items[0].width, 0);
    EXPECT_EQ(back.items[0].height, 0);

    // A stored -5 is read as stored, and isStream 7 reads as true and is written back as 1.
    const SavedPlaylist plain = playlistWith({PlaylistItem{}});
    bytes = serializeSavedPlaylist(plain);
    // The header is 8 bytes, the id 4+36, the name 4+4, the time 8 and the count 4, so itemStart
    // is 68, which is the size of an empty playlist record.
    const size_t itemStart = 8 + 4 + kId.size() + 4 + 4 + 8 + 4;
    const size_t streamAt = itemStart + 8;        // after two empty strings
    const size_t widthAt = streamAt + 4 + 4 * 7;  // after seven more empty strings
    putU32(bytes, streamAt, 7);
    putU32(bytes, widthAt, static_cast<uint32_t>(-5));
    // The parser keeps a stored negative width as it is and reads any nonzero flag as true.
    ASSERT_TRUE(parseSavedPlaylist(bytes, back));
    EXPECT_TRUE(back.items[0].isStream);
    EXPECT_EQ(back.items[0].width, -5);
    const std::vector<uint8_t> again = serializeSavedPlaylist(back);
    // Writing again normalizes the flag to 1 and the width to 0. Only the low byte is checked.
    EXPECT_EQ(again[streamAt], 1);
    EXPECT_EQ(again[widthAt], 0);
}

TEST(VaultRecord, ExactSizes) {
    const SavedPlaylist playlist = playlistWith({});
    const std::vector<uint8_t> record = serializeSavedPlaylist(playlist);
    // The record is 8 + 40 + 8 + 8 + 4 bytes, and it begins with the magic letters checked below.
    EXPECT_EQ(record.size(), 68u);
    EXPECT_EQ(record[0], 'V');
    EXPECT_EQ(record[3], 'T');
    std::vector<uint8_t> sealed;
    ASSERT_TRUE(encryptVaultData(record, sealed));
    // Sealing adds 28 bytes, the same overhead that an empty plaintext shows in
    // EnvelopeSizesAndPassphrase.
    EXPECT_EQ(sealed.size(), 96u);
    // An empty item is 64 bytes: eleven empty strings, flag, width, height and the rate.
    EXPECT_EQ(serializeSavedPlaylist(playlistWith({PlaylistItem{}})).size(), 68u + 64u);
}

TEST(VaultRecord, EveryTruncationFailsAndTrailingBytesAreIgnored) {
    const std::vector<uint8_t> record =
        serializeSavedPlaylist(playlistWith({fullItem(), fullItem()}));
    for (size_t length = 0; length < record.size(); ++length) {
        SavedPlaylist out;
        // The output is filled in beforehand, to prove that a failed parse clears it rather than
        // leaving earlier or partial items.
        out.items.push_back(PlaylistItem{});
        EXPECT_FALSE(parseSavedPlaylist(std::span(record).first(length), out)) << length;
        EXPECT_TRUE(out.items.empty()) << "no partial playlist at " << length;
    }
    std::vector<uint8_t> longer = record;
    // Bytes after the last item are ignored.
    longer.insert(longer.end(), {1, 2, 3});
    SavedPlaylist out;
    EXPECT_TRUE(parseSavedPlaylist(longer, out));
    EXPECT_EQ(out.items.size(), 2u);
}

TEST(VaultRecord, BadHeadersAndInvalidText) {
    std::vector<uint8_t> record = serializeSavedPlaylist(playlistWith({}));
    SavedPlaylist out;
    std::vector<uint8_t> wrongMagic = record;
    // Flipping one bit of the magic, or setting version 2, rejects the record.
    wrongMagic[0] ^= 1;
    EXPECT_FALSE(parseSavedPlaylist(wrongMagic, out));
    std::vector<uint8_t> wrongVersion = record;
    putU32(wrongVersion, 4, 2);
    EXPECT_FALSE(parseSavedPlaylist(wrongVersion, out));

    // Invalid UTF-8 in the name reads as the empty text without failing the record.
    SavedPlaylist named = playlistWith({}, L"abcd");
    std::vector<uint8_t> bytes = serializeSavedPlaylist(named);
    // This is the first UTF-8 byte of the name, just past its length field. Setting it to 0xFF
    // makes the name invalid.
    const size_t nameAt = 8 + 4 + kId.size() + 4;
    bytes[nameAt] = 0xFF;
    ASSERT_TRUE(parseSavedPlaylist(bytes, out));
    EXPECT_EQ(out.name, L"");
}

TEST(VaultRecord, ItemCountLimits) {
    std::vector<uint8_t> record = serializeSavedPlaylist(playlistWith({}));
    // With no items, the count is the last field of the record.
    const size_t countAt = record.size() - 4;
    putU32(record, countAt, kVaultMaxItems + 1);
    // Enough zero bytes are added for that many empty 64-byte items, so the failure comes from the
    // limit and not from running short.
    record.resize(record.size() + 64u * (kVaultMaxItems + 1), 0);
    SavedPlaylist out;
    EXPECT_FALSE(parseSavedPlaylist(record, out));

    const SavedPlaylist most = playlistWith(std::vector<PlaylistItem>(kVaultMaxItems));
    ASSERT_TRUE(parseSavedPlaylist(serializeSavedPlaylist(most), out));
    EXPECT_EQ(out.items.size(), kVaultMaxItems);

    // A count the bytes cannot hold fails without reserving for it.
    std::vector<uint8_t> lying = serializeSavedPlaylist(playlistWith({}));
    // kVaultMaxItems is within the limit, but there are no item bytes to back it, so parsing must
    // fail.
    putU32(lying, lying.size() - 4, kVaultMaxItems);
    EXPECT_FALSE(parseSavedPlaylist(lying, out));
}

TEST_F(VaultTest, FileRoundTripAndFreshNonces) {
    const fs::path path = vaultDirectory() / "a.vplist";
    const SavedPlaylist playlist = playlistWith({fullItem()}, L"\uC5EC\uD589 \U0001F30D");
    ASSERT_TRUE(saveSavedPlaylistFile(playlist, path));
    const std::vector<uint8_t> first = readFileBytes(path);
    ASSERT_TRUE(saveSavedPlaylistFile(playlist, path));
    const std::vector<uint8_t> second = readFileBytes(path);
    // Each save seals with fresh random material, so two saves of one playlist differ while both
    // load to it.
    EXPECT_NE(first, second);
    EXPECT_EQ(loadSavedPlaylistFile(path), playlist);
    writeFile(path, first);
    EXPECT_EQ(loadSavedPlaylistFile(path), playlist);
    // The copy keeps path unchanged. No temporary file is left after saving.
    EXPECT_FALSE(fs::exists(fs::path(path) += ".tmp"));
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::others_read, fs::perms::none);
}

TEST_F(VaultTest, EveryChangedByteFailsTheLoad) {
    const fs::path path = vaultDirectory() / "t.vplist";
    ASSERT_TRUE(saveSavedPlaylistFile(playlistWith({fullItem()}), path));
    const std::vector<uint8_t> good = readFileBytes(path);
    for (size_t i = 0; i < good.size(); ++i) {
        std::vector<uint8_t> bad = good;
        // Any single changed bit in the sealed file fails decryption and leaves the output empty.
        bad[i] ^= 0x01;
        std::vector<uint8_t> plain;
        EXPECT_FALSE(decryptVaultData(bad, plain)) << "byte " << i;
        EXPECT_TRUE(plain.empty());
    }
    for (size_t length = 0; length < good.size(); ++length) {
        writeFile(path, std::vector<uint8_t>(good.begin(), good.begin() + length));
        EXPECT_FALSE(loadSavedPlaylistFile(path)) << length;
    }
}

TEST_F(VaultTest, EnvelopeSizesAndPassphrase) {
    std::vector<uint8_t> plain;
    // 27 bytes is one less than the envelope overhead, which is the smallest sealed size.
    EXPECT_FALSE(decryptVaultData(std::vector<uint8_t>(27, 0), plain));
    std::vector<uint8_t> sealed;
    ASSERT_TRUE(encryptVaultData({}, sealed));
    EXPECT_EQ(sealed.size(), 28u);
    ASSERT_TRUE(decryptVaultData(sealed, plain));
    EXPECT_TRUE(plain.empty());
    SavedPlaylist out;
    // An empty record opens but does not parse, so a file holding it fails to load.
    EXPECT_FALSE(parseSavedPlaylist(plain, out));
    const fs::path path = vaultDirectory() / "empty.vplist";
    writeFile(path, sealed);
    EXPECT_FALSE(loadSavedPlaylistFile(path));

    // Another passphrase opens nothing; the same one opens what any installation wrote.
    const std::vector<uint8_t> record = serializeSavedPlaylist(playlistWith({}));
    ASSERT_TRUE(encryptVaultData(record, sealed, "another.passphrase"));
    EXPECT_FALSE(decryptVaultData(sealed, plain));
    ASSERT_TRUE(decryptVaultData(sealed, plain, "another.passphrase"));
    EXPECT_EQ(plain, record);
}

TEST_F(VaultTest, FileSizeLimits) {
    const fs::path path = vaultDirectory() / "big.vplist";
    std::ofstream(path, std::ios::binary).close();
    // The file is zero-filled and one byte over the limit, so it is refused by size.
    fs::resize_file(path, kVaultMaxFileBytes + 1);
    EXPECT_FALSE(loadSavedPlaylistFile(path));
    fs::remove(path);
    // A file that does not exist yields an empty result.
    EXPECT_FALSE(loadSavedPlaylistFile(vaultDirectory() / "missing.vplist"));

    // A playlist the reader would refuse is refused when saving; the old file stays.
    const fs::path kept = vaultDirectory() / "kept.vplist";
    ASSERT_TRUE(saveSavedPlaylistFile(playlistWith({fullItem()}), kept));
    EXPECT_FALSE(
        saveSavedPlaylistFile(playlistWith(std::vector<PlaylistItem>(kVaultMaxItems + 1)), kept));
    // The refused save left the earlier one-item file in place.
    EXPECT_EQ(loadSavedPlaylistFile(kept)->items.size(), 1u);
}

// Two threads each save 40 times to one path, with one item and with two. No save may fail, and
// the final file must load whole as one of the two playlists.
TEST_F(VaultTest, WritersOfOnePathTakeTurns) {
    const fs::path path = vaultDirectory() / "shared.vplist";
    std::atomic<int> failures{0};
    auto writer = [&](int n) {
        for (int i = 0; i < 40; ++i) {
            if (!saveSavedPlaylistFile(playlistWith(std::vector<PlaylistItem>(n)), path))
                ++failures;
        }
    };
    std::thread a(writer, 1), b(writer, 2);
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
    const auto loaded = loadSavedPlaylistFile(path);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->items.size() == 1 || loaded->items.size() == 2);
}

TEST_F(VaultTest, IdsNameOnlyFilesInsideTheVault) {
    // Only a well-formed id resolves, and then only to a file directly inside the vault directory.
    EXPECT_TRUE(vaultFileForId(kId));
    EXPECT_EQ(vaultFileForId(kId)->parent_path(), vaultDirectory());
    for (const wchar_t* bad :
         {L"", L"../../../../etc/passwd", L"0F8FAD5B-D9CB-469F-A165-70867728950",
          L"0F8FAD5B/D9CB-469F-A165-70867728950E", L"../F8FAD5B-D9CB-469F-A165-70867728950E",
          L"0F8FAD5B-D9CB-469F-A165-70867728950E.vplist"}) {
        EXPECT_FALSE(vaultFileForId(bad)) << wideToUtf8(bad);
    }
}

TEST_F(VaultTest, OrderValue) {
    namespace reg = platform::registry;
    // The order value is a semicolon-separated registry string. Empty entries are dropped, so
    // "a;;b;" reads as two names.
    EXPECT_TRUE(readVaultOrder().empty());
    ASSERT_TRUE(reg::setString(kVaultOrderKey, kVaultOrderValue, L"a;;b;"));
    EXPECT_EQ(readVaultOrder(), (std::vector<std::wstring>{L"a", L"b"}));
    writeVaultOrder({L"x", L"y"});
    // Writing joins the names with ";" and adds no trailing separator.
    EXPECT_EQ(reg::queryString(kVaultOrderKey, kVaultOrderValue), L"x;y");
    writeVaultOrder({});
    EXPECT_TRUE(readVaultOrder().empty());
    // The bytes are "a" in UTF-16 with its terminator. Stored as an expandable string or a
    // multi-string, the value is ignored and reads as an empty order.
    const std::vector<uint8_t> units = {'a', 0, 0, 0};
    for (reg::ValueType type : {reg::ValueType::ExpandString, reg::ValueType::MultiString}) {
        ASSERT_TRUE(reg::setValue(kVaultOrderKey, kVaultOrderValue, type, units));
        EXPECT_TRUE(readVaultOrder().empty());
    }
}
