#pragma once
// The interpolation model's files: lookup of velvo_motion_core.dat/.onnx, the
// engine cache folder, AES-256-GCM decryption (12-byte nonce | ciphertext |
// 16-byte tag) and the size limits of model loading.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace motion {

inline constexpr uint64_t kMinEncryptedModelBytes = 29;
inline constexpr uint64_t kMinPlainModelBytes = 101;
inline constexpr uint64_t kMaxModelFileBytes = 536870912;  // 512 MiB
inline constexpr uint64_t kMaxDecryptBlobBytes = 4294967295ull;

// Decrypts a whole .dat file with the model key of Settings. False with plain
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
// with .onnx. A candidate counts only when it and its folder belong to this
// user or root and neither is writable by group or others (a skipped one is
// logged). The cache folder is <model folder>/cache when writable, else
// <appData>/models/cache.
std::optional<ModelLocation> locateModel(const std::filesystem::path& modelOverride,
                                         const std::filesystem::path& exeDir,
                                         const std::filesystem::path& workingDir,
                                         const std::filesystem::path& appDataDir);

// Engine cache files: "vm_opt_101601_sm<major><minor>_<W>x<H>.bin".
std::string engineCacheFileName(int smMajor, int smMinor, int width, int height);
// The bytes of an engine cache file; false when it cannot be read or is too large to be a
// plan (plans are small headers; the older format, which carried the model, was large).
[[nodiscard]] bool readEngineCacheFile(const std::filesystem::path& path,
                                       std::vector<uint8_t>& bytes);
// The one rule for an engine cache file that counts: it reads as a plan of this format
// (its size and model are checked on loading).
bool engineCacheFilePresent(const std::filesystem::path& path);

enum class ModelLoadResult { Ok, Missing, BadSize, ReadFailed, DecryptFailed };

// Reads the model at path (.dat decrypted, anything else as plain ONNX) with
// the size limits. The encrypted bytes are wiped before they are freed.
ModelLoadResult loadModelBytes(const std::filesystem::path& path, std::vector<uint8_t>& model);

}  // namespace motion
