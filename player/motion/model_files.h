#pragma once
// The interpolation model's files: lookup of velvo_motion_core.dat/.onnx, the
// engine cache folder, AES-256-GCM decryption (12-byte nonce | ciphertext |
// 16-byte tag) and the size limits of model loading.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace motion {

inline constexpr uint64_t kMinEncryptedModelBytes = 29;
inline constexpr uint64_t kMinPlainModelBytes = 101;
inline constexpr uint64_t kMaxModelFileBytes = 536870912;  // 512 MiB
inline constexpr uint64_t kMaxDecryptBlobBytes = 4294967295ull;

// The model key's default value, kept as two blocks combined at run time.
// Meant to move into Settings as a setting with this default.
inline constexpr std::array<uint8_t, 32> kModelKeyBlockA = {
    0x4d, 0x70, 0xc6, 0x10, 0xfe, 0xb6, 0x03, 0x30, 0x40, 0xcb, 0xa0, 0xc1, 0xf3, 0x9d, 0x75, 0x20,
    0x78, 0xbd, 0x93, 0x7b, 0x2b, 0x54, 0x25, 0xe6, 0x67, 0xe2, 0xb2, 0x92, 0x71, 0x6d, 0x2c, 0x00};
inline constexpr std::array<uint8_t, 32> kModelKeyBlockB = {
    0xe9, 0xd6, 0x89, 0xf4, 0x2b, 0x07, 0xb7, 0xca, 0x4d, 0xff, 0xbc, 0x85, 0x5d, 0x43, 0x16, 0xde,
    0x96, 0xa5, 0x4a, 0xbc, 0xfc, 0x2a, 0x36, 0xd0, 0x08, 0xaf, 0x76, 0xa0, 0xb6, 0xaf, 0xe8, 0xa9};

// Decrypts a whole .dat file with the default model key. False with plain
// empty on any failure (plain untouched when blob's size is unacceptable).
[[nodiscard]] bool decryptModel(const std::vector<uint8_t>& blob, std::vector<uint8_t>& plain);
// The same with an explicit 32-byte key.
[[nodiscard]] bool decryptModelWithKey(const std::vector<uint8_t>& blob,
                                       std::span<const uint8_t> key, std::vector<uint8_t>& plain);

struct ModelLocation {
    std::filesystem::path modelPath;
    std::filesystem::path cacheDir;
};

// Candidates: override, then models/velvo_motion_core.dat beside the program,
// in the working folder and two levels above the program, then the same three
// with .onnx. The cache folder is <model folder>/cache when writable, else
// <appData>/models/cache.
std::optional<ModelLocation> locateModel(const std::filesystem::path& modelOverride,
                                         const std::filesystem::path& exeDir,
                                         const std::filesystem::path& workingDir,
                                         const std::filesystem::path& appDataDir);

enum class ModelLoadResult { Ok, Missing, BadSize, ReadFailed, DecryptFailed };

// Reads the model at path (.dat decrypted, anything else as plain ONNX) with
// the size limits. The encrypted bytes are wiped before they are freed.
ModelLoadResult loadModelBytes(const std::filesystem::path& path, std::vector<uint8_t>& model);

}  // namespace motion
