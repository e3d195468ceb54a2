#pragma once
// Hashing, authenticated encryption and random bytes.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace platform::crypto {

using Sha256Digest = std::array<uint8_t, 32>;
constexpr std::size_t kAesKeyBytes = 32;
constexpr std::size_t kGcmIvBytes = 12;
constexpr std::size_t kGcmTagBytes = 16;

// nullopt only when the hash is unavailable.
std::optional<Sha256Digest> sha256(std::span<const uint8_t> data);

class Sha256 {  // incremental form
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void update(std::span<const uint8_t> data);
    // The digest of everything since construction or the last finish(), which
    // starts a new message.
    std::optional<Sha256Digest> finish();

private:
    void* m_ctx = nullptr;
};

// AES-256-GCM with a 12-byte IV and a 16-byte tag. Decryption returns nullopt
// on a bad key size, IV size or tag (the partial plaintext is wiped).
std::optional<std::vector<uint8_t>> aes256GcmDecrypt(std::span<const uint8_t> key,
                                                     std::span<const uint8_t> iv,
                                                     std::span<const uint8_t> ciphertext,
                                                     std::span<const uint8_t> tag,
                                                     std::span<const uint8_t> aad = {});
struct GcmSealed {
    std::vector<uint8_t> ciphertext;
    std::array<uint8_t, kGcmTagBytes> tag{};
};
std::optional<GcmSealed> aes256GcmEncrypt(std::span<const uint8_t> key, std::span<const uint8_t> iv,
                                          std::span<const uint8_t> plaintext,
                                          std::span<const uint8_t> aad = {});

// Cryptographically secure random bytes; false when the generator failed.
[[nodiscard]] bool randomBytes(std::span<uint8_t> out);

// Overwrites memory with zeros in a way the compiler cannot drop.
void secureWipe(std::span<uint8_t> bytes);

}  // namespace platform::crypto
