/*
 * Finds, checks and loads the interpolation model and handles the engine's cache files.
 * locateModel walks a fixed list of candidate paths and takes the first regular file that passes
 * ownedAndPrivate, along with its folder. It then picks a cache folder it can write to.
 * loadModelBytes reads the file within size limits and decrypts .dat files through decryptModel,
 * which uses the key from Settings. Every buffer that held model bytes is wiped with secureWipe.
 */
#include "motion/model_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/debug_log.h"
#include "core/settings.h"
#include "platform/crypto.h"
#include "platform/inference.h"

namespace motion {
namespace {

namespace fs = std::filesystem;
namespace crypto = platform::crypto;

constexpr char kModelStem[] = "velvo_motion_core";

// An empty path is rejected without touching the filesystem, and errors count as not a file.
bool isRegularFile(const fs::path& p) {
    std::error_code ec;
    return !p.empty() && fs::is_regular_file(p, ec);
}

// Owned by this user or root and writable by nobody else: a model planted in
// a shared folder, or a file others may swap, never replaces the network.
bool ownedAndPrivate(const fs::path& p) {
    struct stat info {};
    if (::stat(p.c_str(), &info) != 0) {
        return false;
    }
    const bool owner = info.st_uid == ::geteuid() || info.st_uid == 0;
    // A group or other write bit fails the check: mode 0644 passes, 0664 does not.
    return owner && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool trustedCandidate(const fs::path& file) {
    // A bare file name has an empty parent, which stands for the working folder.
    fs::path folder = file.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    return ownedAndPrivate(file) && ownedAndPrivate(folder);
}

bool writableFolder(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        return false;
    }
    // A real write is tried, because permission bits alone do not show whether this process can
    // create files here.
    const fs::path probe = dir / ".kirun_write_test.tmp";
    bool ok = false;
    {
        std::ofstream out(probe, std::ios::binary | std::ios::trunc);
        ok = out.good();
    }
    fs::remove(probe, ec);
    return ok;
}

}  // namespace

bool decryptModelWithKey(const std::vector<uint8_t>& blob, std::span<const uint8_t> key,
                         std::vector<uint8_t>& plain) {
    const uint64_t n = blob.size();
    // This check comes before plain is touched. From here on, every failure leaves plain wiped and
    // empty.
    if (n < kMinEncryptedModelBytes || n > kMaxDecryptBlobBytes) {
        return false;
    }
    crypto::secureWipe(plain);
    plain.clear();
    if (key.size() != crypto::kAesKeyBytes) {
        return false;
    }
    std::array<uint8_t, crypto::kGcmTagBytes> tag;
    // The tag is the blob's last bytes, after the nonce and the ciphertext.
    std::copy(blob.end() - crypto::kGcmTagBytes, blob.end(), tag.begin());
    const std::span<const uint8_t> all(blob);
    // The ciphertext lies between the nonce and the tag. It is n - 28 bytes, for example 972 for a
    // 1000-byte blob; 29 is the smallest blob that still holds one ciphertext byte.
    auto result = crypto::aes256GcmDecrypt(key, all.subspan(0, crypto::kGcmIvBytes),
                                           all.subspan(crypto::kGcmIvBytes, n - 28), tag);
    crypto::secureWipe(tag);
    // A plaintext of any other length is wiped and discarded, so callers only ever see a complete
    // result.
    if (!result || result->size() != n - 28) {
        if (result) {
            crypto::secureWipe(*result);
        }
        return false;
    }
    plain = std::move(*result);
    return true;
}

bool decryptModel(const std::vector<uint8_t>& blob, std::vector<uint8_t>& plain) {
    if (blob.size() < kMinEncryptedModelBytes || blob.size() > kMaxDecryptBlobBytes) {
        return false;
    }
    // The size check is repeated so that a bad size returns before Settings is read.
    return decryptModelWithKey(blob, Settings::instance().modelKey, plain);
}

std::optional<ModelLocation> locateModel(const fs::path& modelOverride, const fs::path& exeDir,
                                         const fs::path& workingDir, const fs::path& appDataDir) {
    std::vector<fs::path> candidates;
    // The override is tried first, so it wins whenever it passes the checks.
    if (!modelOverride.empty()) {
        candidates.push_back(modelOverride);
    }
    for (const char* ext : {".dat", ".onnx"}) {
        const std::string file = std::string(kModelStem) + ext;
        candidates.push_back(exeDir / "models" / file);
        candidates.push_back(workingDir / "models" / file);
        candidates.push_back(exeDir.parent_path().parent_path() / "models" / file);
    }
    for (const auto& candidate : candidates) {
        if (!isRegularFile(candidate)) {
            continue;
        }
        // A file that fails the ownership check is logged and skipped, and the search moves on.
        if (!trustedCandidate(candidate)) {
            debugLog("[MotionEngine] model skipped: another user owns or may write " +
                     candidate.string());
            continue;
        }
        std::error_code ec;
        ModelLocation where;
        where.modelPath = fs::weakly_canonical(candidate, ec);
        // If canonicalizing fails, the path is kept as given.
        if (ec) {
            where.modelPath = candidate;
        }
        where.cacheDir = where.modelPath.parent_path() / "cache";
        if (!writableFolder(where.cacheDir)) {
            where.cacheDir = appDataDir / "models" / "cache";
            fs::create_directories(where.cacheDir, ec);
        }
        return where;
    }
    return std::nullopt;
}

ModelLoadResult loadModelBytes(const fs::path& path, std::vector<uint8_t>& model) {
    crypto::secureWipe(model);
    model.clear();
    // Only the extension decides: .dat is decrypted, any other name is taken as plain bytes.
    const bool encrypted = path.extension().string() == ".dat";
    // Opened at the end so that tellg gives the file size.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        return ModelLoadResult::Missing;
    }
    const auto end = in.tellg();
    if (end < 0) {
        return ModelLoadResult::ReadFailed;
    }
    const uint64_t n = static_cast<uint64_t>(end);
    const uint64_t smallest = encrypted ? kMinEncryptedModelBytes : kMinPlainModelBytes;
    // Example: a 28-byte .dat or a 100-byte .onnx is BadSize, and so is anything over 512 MiB.
    if (n < smallest || n > kMaxModelFileBytes) {
        if (encrypted) {
            std::fputs("[Kirun Security] Invalid .dat model file size\n", stderr);
        }
        return ModelLoadResult::BadSize;
    }
    std::vector<uint8_t> bytes(n);
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(n))) {
        crypto::secureWipe(bytes);
        return ModelLoadResult::ReadFailed;
    }
    if (!encrypted) {
        model = std::move(bytes);
        return ModelLoadResult::Ok;
    }
    // The encrypted copy is wiped whether or not decryption worked.
    const bool ok = decryptModel(bytes, model);
    crypto::secureWipe(bytes);
    if (!ok) {
        std::fputs("[Kirun Security] AES-GCM neural model decryption failed\n", stderr);
        return ModelLoadResult::DecryptFailed;
    }
    return ModelLoadResult::Ok;
}

std::string engineCacheFileName(int smMajor, int smMinor, int width, int height) {
    char name[192];
    // Example: sm 8.6 at 1920x1088 gives "vm_opt_101601_sm86_1920x1088.bin".
    std::snprintf(name, sizeof name, "vm_opt_%d_sm%d%d_%dx%d.bin", 101601, smMajor, smMinor, width,
                  height);
    return name;
}

bool readEngineCacheFile(const std::filesystem::path& path, std::vector<uint8_t>& bytes) {
    constexpr std::uintmax_t kMaxPlanFileBytes = 4096;
    bytes.clear();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        return false;
    }
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxPlanFileBytes) {
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // A size mismatch means the file changed between file_size and the read.
    return !in.bad() && bytes.size() == size;
}

bool engineCacheFilePresent(const std::filesystem::path& path) {
    std::vector<uint8_t> bytes;
    // Size and model match are not checked here; loadOrBuildEngine checks them.
    return readEngineCacheFile(path, bytes) && platform::inference::inspectPlan(bytes).has_value();
}

}  // namespace motion
