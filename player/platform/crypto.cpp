/*
 * Wraps OpenSSL's EVP interface for SHA-256, AES-256-GCM and random bytes. Inputs longer than
 * EVP's int lengths can hold are fed in chunks of kMaxChunk; this applies to associated data,
 * cipher data and random output alike. Sha256 owns one digest context, which finish() resets for
 * the next message; after any failure the context is freed and finish() returns nullopt from then
 * on. Each GCM call checks sizes first, then builds and frees its own cipher context.
 */
#include "player/platform/crypto.h"

#include <algorithm>
#include <climits>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace platform::crypto {

namespace {

// EVP takes int lengths; longer inputs go in pieces.
constexpr std::size_t kMaxChunk = static_cast<std::size_t>(INT_MAX) & ~std::size_t{15};

// Frees the context on every return path. A failed allocation leaves ctx null, which every caller
// checks.
struct CipherCtx {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

bool feedAad(EVP_CIPHER_CTX* ctx, std::span<const uint8_t> aad, bool encrypt) {
    for (std::size_t pos = 0; pos < aad.size(); pos += kMaxChunk) {
        const int n = static_cast<int>(std::min(kMaxChunk, aad.size() - pos));
        int outLen = 0;
        // A null output buffer makes the update take these bytes as associated data: they are
        // authenticated but not encrypted, and nothing is written.
        const int ok = encrypt ? EVP_EncryptUpdate(ctx, nullptr, &outLen, aad.data() + pos, n)
                               : EVP_DecryptUpdate(ctx, nullptr, &outLen, aad.data() + pos, n);
        if (ok != 1) {
            return false;
        }
    }
    return true;
}

// Runs the cipher over `in` into `out` (same size; GCM is a stream mode).
bool feedData(EVP_CIPHER_CTX* ctx, std::span<const uint8_t> in, uint8_t* out, bool encrypt) {
    for (std::size_t pos = 0; pos < in.size(); pos += kMaxChunk) {
        const int n = static_cast<int>(std::min(kMaxChunk, in.size() - pos));
        int outLen = 0;
        const int ok = encrypt ? EVP_EncryptUpdate(ctx, out + pos, &outLen, in.data() + pos, n)
                               : EVP_DecryptUpdate(ctx, out + pos, &outLen, in.data() + pos, n);
        // The output pointer advances by n per chunk, so any other output count is treated as
        // failure.
        if (ok != 1 || outLen != n) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<Sha256Digest> sha256(std::span<const uint8_t> data) {
    // One-shot form: nullopt means the context could not be made or a step failed.
    Sha256 hash;
    hash.update(data);
    return hash.finish();
}

Sha256::Sha256() {
    auto* ctx = EVP_MD_CTX_new();
    // A context that fails to initialise is freed at once. m_ctx is then null, so update() ignores
    // input and finish() returns nullopt.
    if (ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(ctx);
        ctx = nullptr;
    }
    m_ctx = ctx;
}

Sha256::~Sha256() {
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(m_ctx));
}

void Sha256::update(std::span<const uint8_t> data) {
    auto* ctx = static_cast<EVP_MD_CTX*>(m_ctx);
    // Empty input is skipped without an EVP call.
    if (!ctx || data.empty()) {
        return;
    }
    if (EVP_DigestUpdate(ctx, data.data(), data.size()) != 1) {
        EVP_MD_CTX_free(ctx);
        m_ctx = nullptr;  // a failed update must not yield a digest
    }
}

std::optional<Sha256Digest> Sha256::finish() {
    auto* ctx = static_cast<EVP_MD_CTX*>(m_ctx);
    if (!ctx) {
        return std::nullopt;
    }
    Sha256Digest digest{};
    unsigned int len = 0;
    // The digest counts only if it fills all 32 bytes.
    const bool ok = EVP_DigestFinal_ex(ctx, digest.data(), &len) == 1 && len == digest.size();
    // Start over so the object can hash the next message.
    if (EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(ctx);
        m_ctx = nullptr;
    }
    // The reset above runs even when finalising failed, so one bad message does not leave the
    // context mid-message. If the reset itself fails, the object stays empty from then on.
    if (!ok) {
        return std::nullopt;
    }
    return digest;
}

std::optional<std::vector<uint8_t>> aes256GcmDecrypt(std::span<const uint8_t> key,
                                                     std::span<const uint8_t> iv,
                                                     std::span<const uint8_t> ciphertext,
                                                     std::span<const uint8_t> tag,
                                                     std::span<const uint8_t> aad) {
    // Sizes are checked before anything else: key 32 bytes, IV 12, tag 16. The ciphertext may be
    // empty.
    if (key.size() != kAesKeyBytes || iv.size() != kGcmIvBytes || tag.size() != kGcmTagBytes) {
        return std::nullopt;
    }
    CipherCtx c;
    if (!c.ctx) {
        return std::nullopt;
    }
    std::vector<uint8_t> plain(ciphertext.size());
    // Every failure after the buffer exists goes through fail, so bytes from an unauthenticated
    // message are wiped before the buffer is freed.
    auto fail = [&plain]() -> std::optional<std::vector<uint8_t>> {
        secureWipe(plain);
        return std::nullopt;
    };
    // The cipher is chosen first with no key, so the IV length can be set before the key and IV
    // arrive in the second init.
    if (EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kGcmIvBytes),
                            nullptr) != 1 ||
        EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, key.data(), iv.data()) != 1) {
        return fail();
    }
    if (!feedAad(c.ctx, aad, false) || !feedData(c.ctx, ciphertext, plain.data(), false)) {
        return fail();
    }
    // The expected tag must be in place before the final step checks it.
    uint8_t tagCopy[kGcmTagBytes];
    // The control call takes a non-const pointer, so the caller's tag is copied into a local
    // buffer first.
    std::copy(tag.begin(), tag.end(), tagCopy);
    if (EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kGcmTagBytes), tagCopy) !=
        1) {
        return fail();
    }
    uint8_t tail[16];
    int tailLen = 0;
    // A wrong key, IV, tag or associated data shows up only here, when the final step fails and
    // all decrypted bytes are discarded. GCM leaves no tail, so any output here is refused too.
    if (EVP_DecryptFinal_ex(c.ctx, tail, &tailLen) != 1 || tailLen != 0) {
        return fail();
    }
    return plain;
}

std::optional<GcmSealed> aes256GcmEncrypt(std::span<const uint8_t> key, std::span<const uint8_t> iv,
                                          std::span<const uint8_t> plaintext,
                                          std::span<const uint8_t> aad) {
    if (key.size() != kAesKeyBytes || iv.size() != kGcmIvBytes) {
        return std::nullopt;
    }
    CipherCtx c;
    if (!c.ctx) {
        return std::nullopt;
    }
    GcmSealed sealed;
    sealed.ciphertext.resize(plaintext.size());
    // Same setup order as decryption. Associated data must go in before any plaintext.
    if (EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kGcmIvBytes),
                            nullptr) != 1 ||
        EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, key.data(), iv.data()) != 1 ||
        !feedAad(c.ctx, aad, true) || !feedData(c.ctx, plaintext, sealed.ciphertext.data(), true)) {
        return std::nullopt;
    }
    uint8_t tail[16];
    int tailLen = 0;
    // The tag can be read only after the final step.
    if (EVP_EncryptFinal_ex(c.ctx, tail, &tailLen) != 1 || tailLen != 0 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kGcmTagBytes),
                            sealed.tag.data()) != 1) {
        return std::nullopt;
    }
    return sealed;
}

bool randomBytes(std::span<uint8_t> out) {
    // Chunked like the cipher data. An empty span succeeds without calling the generator.
    for (std::size_t pos = 0; pos < out.size(); pos += kMaxChunk) {
        const int n = static_cast<int>(std::min(kMaxChunk, out.size() - pos));
        if (RAND_bytes(out.data() + pos, n) != 1) {
            return false;
        }
    }
    return true;
}

void secureWipe(std::span<uint8_t> bytes) {
    if (!bytes.empty()) {
        OPENSSL_cleanse(bytes.data(), bytes.size());
    }
}

}  // namespace platform::crypto
