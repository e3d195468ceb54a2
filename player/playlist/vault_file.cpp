/*
 * Seals saved playlists into encrypted files, reads them back, and keeps the order of saved
 * playlists in the registry. A playlist becomes a little-endian record of a magic value, a
 * version, strings written as a 32-bit byte length plus UTF-8, counts and numbers. It is encrypted
 * with AES-256-GCM under the SHA-256 digest of the passphrase from Settings and stored as nonce,
 * ciphertext and tag. Loading reads within size bounds, decrypts and parses, checking each length
 * against the bytes left. Writers to one path are serialized by a per-path mutex and replace the
 * file through a synced temporary file and a rename.
 */
#include "playlist/vault_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "core/debug_log.h"
#include "core/folders.h"
#include "core/settings.h"
#include "core/text_utils.h"
#include "platform/crypto.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace crypto = platform::crypto;

namespace {

// Least significant byte first: 0x01020304 is written as 04 03 02 01.
void appendU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void appendU64(std::vector<uint8_t>& out, uint64_t v) {
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The first test catches pos past the end, so the subtraction cannot wrap. On failure pos and v
// are left unchanged.
bool readU32(std::span<const uint8_t> bytes, size_t& pos, uint32_t& v) {
    if (bytes.size() < pos || bytes.size() - pos < 4)
        return false;
    v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(bytes[pos + i]) << (8 * i);
    pos += 4;
    return true;
}

bool readU64(std::span<const uint8_t> bytes, size_t& pos, uint64_t& v) {
    if (bytes.size() < pos || bytes.size() - pos < 8)
        return false;
    v = 0;
    for (int i = 0; i < 8; ++i)
        v |= static_cast<uint64_t>(bytes[pos + i]) << (8 * i);
    pos += 8;
    return true;
}

// One lock per target path: two writers would otherwise share the ".tmp" name.
std::mutex& pathWriteLock(const std::filesystem::path& path) {
    // Entries are never removed and each mutex sits behind a unique_ptr, so a returned reference
    // stays valid while the map grows. Paths are compared after lexical normalisation, so "a/./b"
    // and "a/b" share a lock.
    static std::mutex registryMutex;
    static std::map<std::string, std::unique_ptr<std::mutex>> locks;
    std::lock_guard lock(registryMutex);
    auto& slot = locks[path.lexically_normal().string()];
    if (!slot)
        slot = std::make_unique<std::mutex>();
    return *slot;
}

// Keeps writing after short writes and retries writes cut off by a signal; any other error fails.
bool writeAll(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Flushes the folder's entries so a rename survives a crash; open or fsync failures are ignored.
void syncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

// The key is the SHA-256 digest of the passphrase's bytes. If hashing fails, key is left untouched
// and false is returned.
bool deriveVaultKey(std::string_view passphrase, std::array<uint8_t, 32>& key) {
    const auto digest = crypto::sha256(std::span<const uint8_t>(
        reinterpret_cast<const uint8_t*>(passphrase.data()), passphrase.size()));
    if (!digest)
        return false;
    key = *digest;
    return true;
}

bool deriveVaultKey(std::array<uint8_t, 32>& key) {
    return deriveVaultKey(Settings::instance().vaultPassphrase, key);
}

// A new random nonce is drawn for each call. The key is wiped on every path once derived, and out
// is replaced only on success.
bool encryptVaultData(std::span<const uint8_t> plain, std::vector<uint8_t>& out,
                      std::string_view passphrase) {
    std::array<uint8_t, 32> key{};
    if (!deriveVaultKey(passphrase, key))
        return false;
    std::array<uint8_t, crypto::kGcmIvBytes> nonce{};
    if (!crypto::randomBytes(nonce)) {
        crypto::secureWipe(key);
        return false;
    }
    auto sealed = crypto::aes256GcmEncrypt(key, nonce, plain);
    crypto::secureWipe(key);
    if (!sealed)
        return false;
    out.clear();
    out.reserve(nonce.size() + sealed->ciphertext.size() + sealed->tag.size());
    out.insert(out.end(), nonce.begin(), nonce.end());
    out.insert(out.end(), sealed->ciphertext.begin(), sealed->ciphertext.end());
    out.insert(out.end(), sealed->tag.begin(), sealed->tag.end());
    return true;
}

bool encryptVaultData(std::span<const uint8_t> plain, std::vector<uint8_t>& out) {
    return encryptVaultData(plain, out, Settings::instance().vaultPassphrase);
}

// out is cleared first, so a failure leaves it empty. Files shorter than the envelope fail before
// a key is made; the tag is the last bytes, and a mismatch fails the decryption.
bool decryptVaultData(std::span<const uint8_t> file, std::vector<uint8_t>& out,
                      std::string_view passphrase) {
    out.clear();
    if (file.size() < kVaultEnvelopeBytes)
        return false;
    std::array<uint8_t, 32> key{};
    if (!deriveVaultKey(passphrase, key))
        return false;
    const auto nonce = file.first(crypto::kGcmIvBytes);
    const auto tag = file.last(crypto::kGcmTagBytes);
    const auto ciphertext = file.subspan(crypto::kGcmIvBytes, file.size() - kVaultEnvelopeBytes);
    auto plain = crypto::aes256GcmDecrypt(key, nonce, ciphertext, tag);
    crypto::secureWipe(key);
    if (!plain)
        return false;
    out = std::move(*plain);
    return true;
}

bool decryptVaultData(std::span<const uint8_t> file, std::vector<uint8_t>& out) {
    return decryptVaultData(file, out, Settings::instance().vaultPassphrase);
}

// The prefix counts encoded bytes, not characters. fileName selects the file-name encoding for
// paths.
void appendVaultString(std::vector<uint8_t>& out, std::wstring_view text, bool fileName) {
    const std::string utf8 = fileName ? platform::encodeFileName(text) : platform::encodeUtf8(text);
    appendU32(out, static_cast<uint32_t>(utf8.size()));
    out.insert(out.end(), utf8.begin(), utf8.end());
}

// pos moves only after the length and the whole string fit. Text that is not valid UTF-8 is read
// as an empty string, and the read still succeeds.
bool readVaultString(std::span<const uint8_t> bytes, size_t& pos, std::wstring& text,
                     bool fileName) {
    uint32_t length = 0;
    size_t at = pos;
    if (!readU32(bytes, at, length) || bytes.size() - at < length)
        return false;
    const std::string_view utf8(reinterpret_cast<const char*>(bytes.data() + at), length);
    text = fileName ? platform::decodeFileName(utf8)
                    : platform::decodeUtf8Strict(utf8).value_or(std::wstring());
    pos = at + length;
    return true;
}

// The field order here must match parseSavedPlaylist exactly, since neither side stores tags.
std::vector<uint8_t> serializeSavedPlaylist(const SavedPlaylist& p) {
    std::vector<uint8_t> out;
    out.reserve(1024);
    appendU32(out, kVaultMagic);
    appendU32(out, kVaultVersion);
    appendVaultString(out, p.id);
    appendVaultString(out, p.name);
    appendU64(out, static_cast<uint64_t>(p.createdAt));
    appendU32(out, static_cast<uint32_t>(p.items.size()));
    for (const PlaylistItem& item : p.items) {
        appendVaultString(out, item.id);
        appendVaultString(out, item.title);
        appendU32(out, item.isStream ? 1 : 0);
        appendVaultString(out, item.path, true);
        appendVaultString(out, item.alternatePath, true);
        appendVaultString(out, item.reservedText1);
        appendVaultString(out, item.labelOverride);
        appendVaultString(out, item.reservedText2);
        appendVaultString(out, item.reservedText3);
        appendVaultString(out, item.reservedText4);
        // Negative dimensions are stored as 0.
        appendU32(out, static_cast<uint32_t>(item.width > 0 ? item.width : 0));
        appendU32(out, static_cast<uint32_t>(item.height > 0 ? item.height : 0));
        // fps is stored as its raw 8 bytes, so it reads back bit for bit.
        uint64_t fpsBits = 0;
        std::memcpy(&fpsBits, &item.fps, sizeof fpsBits);
        appendU64(out, fpsBits);
        appendVaultString(out, item.reservedText5);
        appendVaultString(out, item.reservedText6);
    }
    return out;
}

// Fills a local copy and moves it into out only after every item has parsed. On failure only
// out.items is cleared.
bool parseSavedPlaylist(std::span<const uint8_t> bytes, SavedPlaylist& out) {
    SavedPlaylist parsed;
    size_t pos = 0;
    uint32_t magic = 0, version = 0, count = 0;
    uint64_t created = 0;
    auto fail = [&out] {
        out.items.clear();
        return false;
    };
    if (!readU32(bytes, pos, magic) || !readU32(bytes, pos, version) || magic != kVaultMagic ||
        version != kVaultVersion)
        return fail();
    if (!readVaultString(bytes, pos, parsed.id) || !readVaultString(bytes, pos, parsed.name))
        return fail();
    // Counts above kVaultMaxItems fail before any allocation.
    if (!readU64(bytes, pos, created) || !readU32(bytes, pos, count) || count > kVaultMaxItems)
        return fail();
    parsed.createdAt = static_cast<int64_t>(created);
    // An item takes at least 64 bytes; a count the bytes cannot hold fails
    // before anything is reserved for it.
    if (count > (bytes.size() - pos) / 64)
        return fail();
    // The 64 comes from an item's fixed parts: eleven strings of at least a 4-byte length each
    // (44), stream, width and height (12) and fps (8).
    parsed.items.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        PlaylistItem item;
        uint32_t stream = 0, width = 0, height = 0;
        uint64_t fpsBits = 0;
        if (!readVaultString(bytes, pos, item.id) || !readVaultString(bytes, pos, item.title) ||
            !readU32(bytes, pos, stream) || !readVaultString(bytes, pos, item.path, true) ||
            !readVaultString(bytes, pos, item.alternatePath, true) ||
            !readVaultString(bytes, pos, item.reservedText1) ||
            !readVaultString(bytes, pos, item.labelOverride) ||
            !readVaultString(bytes, pos, item.reservedText2) ||
            !readVaultString(bytes, pos, item.reservedText3) ||
            !readVaultString(bytes, pos, item.reservedText4) || !readU32(bytes, pos, width) ||
            !readU32(bytes, pos, height) || !readU64(bytes, pos, fpsBits) ||
            !readVaultString(bytes, pos, item.reservedText5) ||
            !readVaultString(bytes, pos, item.reservedText6))
            return fail();
        // Any nonzero stream value means a stream.
        item.isStream = stream != 0;
        item.width = static_cast<int32_t>(width);
        item.height = static_cast<int32_t>(height);
        std::memcpy(&item.fps, &fpsBits, sizeof fpsBits);
        parsed.items.push_back(std::move(item));
    }
    out = std::move(parsed);
    return true;
}

// Rejects oversized playlists before serializing. The plaintext is wiped once encrypted, and a
// sealed result larger than a loadable file is not written.
bool saveSavedPlaylistFile(const SavedPlaylist& playlist, const std::filesystem::path& path) {
    if (playlist.items.size() > kVaultMaxItems) {
        debugLog("[Playlist] not saved: " + std::to_string(playlist.items.size()) +
                 " items is more than a playlist file holds");
        return false;
    }
    std::vector<uint8_t> plain = serializeSavedPlaylist(playlist);
    std::vector<uint8_t> sealed;
    const bool encrypted = encryptVaultData(plain, sealed);
    crypto::secureWipe(plain);
    if (!encrypted || sealed.size() > kVaultMaxFileBytes)
        return false;

    // The lock covers the temporary file from open through rename, so two saves of one path cannot
    // write the same ".tmp".
    std::lock_guard lock(pathWriteLock(path));
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    // Mode 0600 gives access to the owner only; O_TRUNC drops any leftover temporary content.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool written = writeAll(fd, sealed) && ::fsync(fd) == 0;
    // The close result is checked too, since a write error may surface only at close.
    if (::close(fd) != 0 || !written)
        return false;
    // The rename replaces the target in one step, so readers see the old or the new file, never a
    // partial one.
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        return false;
    // A bare file name has an empty parent, so the current folder is synced instead.
    syncFolder(path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path());
    return true;
}

std::optional<SavedPlaylist> loadSavedPlaylistFile(const std::filesystem::path& path) {
    // Opened without waiting, and read only when it is a regular file: a FIFO or a device
    // chosen in the dialog must not hold the interface thread.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::vector<uint8_t> bytes;
    struct stat st {};
    // Type and size are checked before any allocation.
    bool read = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                st.st_size >= static_cast<off_t>(kVaultEnvelopeBytes) &&
                st.st_size <= static_cast<off_t>(kVaultMaxFileBytes);
    if (read) {
        // One byte more than it claims, so a file that grew meanwhile is seen.
        bytes.resize(static_cast<size_t>(st.st_size) + 1);
        size_t done = 0;
        // Reads until end of file, retries after a signal, and marks any other error as failure.
        while (done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                read = n == 0;
                break;
            }
            done += static_cast<size_t>(n);
        }
        bytes.resize(done);
        // The bounds are checked again on the bytes actually read, since the file may have changed
        // after fstat.
        read = read && done >= kVaultEnvelopeBytes && done <= kVaultMaxFileBytes;
    }
    ::close(fd);
    if (!read)
        return std::nullopt;
    std::vector<uint8_t> plain;
    if (!decryptVaultData(bytes, plain))
        return std::nullopt;
    SavedPlaylist playlist;
    // The decrypted bytes are wiped whether or not parsing succeeded.
    const bool parsed = parseSavedPlaylist(plain, playlist);
    crypto::secureWipe(plain);
    if (!parsed)
        return std::nullopt;
    return playlist;
}

// Creation errors are ignored; the path is returned even when the folder could not be made.
std::filesystem::path vaultDirectory() {
    const std::filesystem::path folder = pathFromWide(appDataDirectory()) / "Playlists";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return folder;
}

// Ids that fail isPlaylistId give no path, so a file name is built only from accepted ids.
std::optional<std::filesystem::path> vaultFileForId(std::wstring_view id) {
    if (!isPlaylistId(id))
        return std::nullopt;
    return vaultDirectory() / pathFromWide(std::wstring(id) + L".vplist");
}

std::vector<std::wstring> readVaultOrder() {
    std::vector<std::wstring> ids;
    const auto value = platform::registry::queryValue(kVaultOrderKey, kVaultOrderValue);
    // Data of 2 bytes or fewer holds at most one unit and gives an empty list.
    if (!value || value->type != platform::registry::ValueType::String || value->data.size() <= 2)
        return ids;
    // The value's bytes are little-endian UTF-16; a trailing null unit is dropped.
    std::u16string units(value->data.size() / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(value->data[2 * i] | (value->data[2 * i + 1] << 8));
    if (!units.empty() && units.back() == u'\0')
        units.pop_back();
    const std::wstring text = platform::decodeUtf16(units);
    size_t start = 0;
    // Splits on ';' and skips empty pieces: "a;;b" gives "a" and "b". When no ';' is left, end
    // becomes the length, and start then passes it, which ends the loop.
    while (start <= text.size()) {
        const size_t end = std::min(text.find(L';', start), text.size());
        if (end > start)
            ids.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return ids;
}

// Ids are joined with ';'. A failed write is only logged and leaves the stored order as it was.
void writeVaultOrder(const std::vector<std::wstring>& ids) {
    std::wstring joined;
    for (const std::wstring& id : ids) {
        if (!joined.empty())
            joined += L';';
        joined += id;
    }
    if (!platform::registry::setString(kVaultOrderKey, kVaultOrderValue, joined))
        debugLog("[Playlist] the saved-playlist order could not be written");
}
