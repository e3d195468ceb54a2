#pragma once
// The saved-playlist file: a little-endian plaintext record of one
// SavedPlaylist, sealed with AES-256-GCM (12-byte random nonce first, 16-byte
// tag last, no associated data) under the SHA-256 of the vault passphrase.
// Vault files and exported archives are the same format. Files of 28 bytes to
// 64 MiB are read; records of more than 50000 items are refused, when reading
// and when writing. Stateless; any thread. Writes of one path are serialised
// within the process (temporary file, fsync, rename).

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "playlist/playlist_item.h"

inline constexpr uint32_t kVaultMagic = 0x544C5056;  // "VPLT"
inline constexpr uint32_t kVaultVersion = 1;
inline constexpr uint32_t kVaultMaxItems = 50000;
inline constexpr size_t kVaultEnvelopeBytes = 28;
inline constexpr size_t kVaultMaxFileBytes = 64u * 1024 * 1024;
inline constexpr wchar_t kVaultOrderKey[] = L"Software\\Kirun\\Player";
inline constexpr wchar_t kVaultOrderValue[] = L"kirun.playlist.vault.order.v1";

// The key from the passphrase (the setting's value when none is given).
[[nodiscard]] bool deriveVaultKey(std::array<uint8_t, 32>& key);
[[nodiscard]] bool deriveVaultKey(std::string_view passphrase, std::array<uint8_t, 32>& key);
// nonce + ciphertext + tag; false when a step fails.
[[nodiscard]] bool encryptVaultData(std::span<const uint8_t> plain, std::vector<uint8_t>& out);
[[nodiscard]] bool encryptVaultData(std::span<const uint8_t> plain, std::vector<uint8_t>& out,
                                    std::string_view passphrase);
// False for 27 bytes or fewer, a failed tag check or a wrong passphrase.
[[nodiscard]] bool decryptVaultData(std::span<const uint8_t> file, std::vector<uint8_t>& out);
[[nodiscard]] bool decryptVaultData(std::span<const uint8_t> file, std::vector<uint8_t>& out,
                                    std::string_view passphrase);

// One record string: u32 byte count, then UTF-8. A file name keeps its bytes
// that are not UTF-8 (the escaped form of platform::decodeFileName).
void appendVaultString(std::vector<uint8_t>& out, std::wstring_view text, bool fileName = false);
// Reads one string at `pos` and moves past it; false when it does not fit.
// Text that is not valid UTF-8 reads as "", a file name as its exact bytes.
[[nodiscard]] bool readVaultString(std::span<const uint8_t> bytes, size_t& pos, std::wstring& text,
                                   bool fileName = false);

std::vector<uint8_t> serializeSavedPlaylist(const SavedPlaylist& playlist);
// False (the output's items emptied) for any record that does not parse whole.
[[nodiscard]] bool parseSavedPlaylist(std::span<const uint8_t> bytes, SavedPlaylist& out);

// False when the playlist has more items than the reader takes, or any step fails;
// the old file then stays as it was.
[[nodiscard]] bool saveSavedPlaylistFile(const SavedPlaylist& playlist,
                                         const std::filesystem::path& path);
std::optional<SavedPlaylist> loadSavedPlaylistFile(const std::filesystem::path& path);

// <app data>/Playlists, created on every call (a failure is ignored).
std::filesystem::path vaultDirectory();
// The vault file of a saved playlist; nullopt unless `id` has the id form, so no
// text from a file can name a path outside the vault folder.
std::optional<std::filesystem::path> vaultFileForId(std::wstring_view id);

// The display order of saved playlists: ids joined by ';' in a REG_SZ value.
std::vector<std::wstring> readVaultOrder();
void writeVaultOrder(const std::vector<std::wstring>& ids);
