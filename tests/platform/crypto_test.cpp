/*
 * Checks the crypto layer against published vectors: SHA-256 one-shot and fed in pieces,
 * AES-256-GCM both ways with refusal of tampered or badly sized input, random bytes and wiping.
 * The helpers hex, bytes and vec turn hex text, plain text and returned digests or tags into byte
 * vectors, so every check is vector equality. Each operation returns something tested for truth
 * before use, and false stands for refusal. A Sha256 object is fed with update and closed with
 * finish, and the second test relies on finish starting a new message.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "player/platform/crypto.h"

namespace {

using namespace platform::crypto;

// Reads two hex digits at a time. A lone trailing digit is ignored because i + 1 must stay below
// the size, so "d0d1c" gives {0xd0, 0xd1}. An empty string gives no bytes, which is how the cases
// without AAD pass an empty AAD.
std::vector<uint8_t> hex(std::string_view h) {
    std::vector<uint8_t> out;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2) {
        out.push_back(static_cast<uint8_t>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

std::vector<uint8_t> bytes(std::string_view s) {
    return {s.begin(), s.end()};
}

// Copies a fixed-size result such as a digest or tag into a vector so it can be compared with hex
// output.
template <typename Container>
std::vector<uint8_t> vec(const Container& c) {
    return {c.begin(), c.end()};
}

TEST(Sha256, NistVectorsOneShotAndIncremental) {
    const struct {
        std::string message;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const auto& c : cases) {
        const auto oneShot = sha256(bytes(c.message));
        ASSERT_TRUE(oneShot);
        EXPECT_EQ(vec(*oneShot), hex(c.digest)) << c.message;

        // Feeding one byte per update crosses every internal block boundary, and the result must
        // still equal the one-shot digest.
        Sha256 h;  // byte by byte
        for (char ch : c.message) {
            const uint8_t b = static_cast<uint8_t>(ch);
            h.update({&b, 1});
        }
        const auto pieces = h.finish();
        ASSERT_TRUE(pieces);
        EXPECT_EQ(vec(*pieces), hex(c.digest)) << c.message;
    }
}

// A thousand updates of 1000 'a' bytes make the one-million-'a' message of the standard vector.
TEST(Sha256, MillionAAndReuseAfterFinish) {
    Sha256 h;
    const std::vector<uint8_t> block(1000, 'a');
    for (int i = 0; i < 1000; ++i) {
        h.update(block);
    }
    auto digest = h.finish();
    ASSERT_TRUE(digest);
    EXPECT_EQ(vec(*digest),
              hex("cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"));
    // finish() starts a new message.
    h.update(bytes("abc"));
    digest = h.finish();
    ASSERT_TRUE(digest);
    EXPECT_EQ(vec(*digest),
              hex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

// AES-256 cases of the original GCM specification (McGrew and Viega), 96-bit IVs.
struct GcmCase {
    const char* key;
    const char* iv;
    const char* plain;
    const char* aad;
    const char* cipher;
    const char* tag;
};
// Case 16 alone carries AAD (20 bytes), and its 60-byte plaintext ends partway through a block.
const GcmCase kGcmCases[] = {
    {// Test Case 14
     "0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000",
     "00000000000000000000000000000000", "", "cea7403d4d606b6e074ec5d3baf39d18",
     "d0d1c8a799996bf0265b98b5d48ab919"},
    {// Test Case 15
     "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6"
     "b525b16aedf5aa0de657ba637b391aafd255",
     "",
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056"
     "828838c5f61e6393ba7a0abcc9f662898015ad",
     "b094dac5d93471bdec1a502270e3cc6c"},
    {// Test Case 16
     "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6"
     "b525b16aedf5aa0de657ba637b39",
     "feedfacedeadbeeffeedfacedeadbeefabaddad2",
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056"
     "828838c5f61e6393ba7a0abcc9f662",
     "76fc6ece0f4e1768cddf8853bb2d551b"},
};

// Encryption must reproduce both the ciphertext and the tag exactly. Decrypting the published
// ciphertext and tag must give the plaintext back.
TEST(AesGcm, NistVectorsEncryptAndDecrypt) {
    for (const auto& c : kGcmCases) {
        const auto key = hex(c.key), iv = hex(c.iv), plain = hex(c.plain), aad = hex(c.aad);
        const auto sealed = aes256GcmEncrypt(key, iv, plain, aad);
        ASSERT_TRUE(sealed);
        EXPECT_EQ(sealed->ciphertext, hex(c.cipher));
        EXPECT_EQ(vec(sealed->tag), hex(c.tag));
        const auto opened = aes256GcmDecrypt(key, iv, hex(c.cipher), hex(c.tag), aad);
        ASSERT_TRUE(opened);
        EXPECT_EQ(*opened, plain);
    }
}

TEST(AesGcm, RejectsTamperingAndBadSizes) {
    // Case 16 is used because it has AAD, so flipping aad[3] and dropping the AAD both change the
    // input.
    const auto& c = kGcmCases[2];
    const auto key = hex(c.key), iv = hex(c.iv), aad = hex(c.aad);
    const auto cipher = hex(c.cipher), tag = hex(c.tag);

    // Takes its vector by value and flips the lowest bit of one byte, leaving the originals intact
    // for the next check.
    auto flipped = [](std::vector<uint8_t> v, std::size_t at) {
        v[at] ^= 0x01;
        return v;
    };
    // A one-bit change to the ciphertext (first or last byte), tag, AAD, IV or key must make
    // decryption refuse rather than return altered plaintext.
    EXPECT_FALSE(aes256GcmDecrypt(key, iv, flipped(cipher, 0), tag, aad));
    EXPECT_FALSE(aes256GcmDecrypt(key, iv, flipped(cipher, cipher.size() - 1), tag, aad));
    EXPECT_FALSE(aes256GcmDecrypt(key, iv, cipher, flipped(tag, 15), aad));
    EXPECT_FALSE(aes256GcmDecrypt(key, iv, cipher, tag, flipped(aad, 3)));
    EXPECT_FALSE(aes256GcmDecrypt(key, flipped(iv, 0), cipher, tag, aad));
    EXPECT_FALSE(aes256GcmDecrypt(flipped(key, 31), iv, cipher, tag, aad));
    EXPECT_FALSE(aes256GcmDecrypt(key, iv, cipher, tag, {}));  // AAD dropped
    // A ciphertext one byte short must fail authentication as well.
    const std::vector<uint8_t> truncated(cipher.begin(), cipher.end() - 1);
    EXPECT_FALSE(aes256GcmDecrypt(key, iv, truncated, tag, aad));

    // A 31-byte key, a 16-byte IV and a 12-byte tag are refused by decryption, and encryption
    // refuses the same key and IV. The 12-byte IV of the vectors is the accepted size.
    const std::vector<uint8_t> shortKey(key.begin(), key.end() - 1);
    const std::vector<uint8_t> longIv(16, 0);
    const std::vector<uint8_t> shortTag(tag.begin(), tag.begin() + 12);
    EXPECT_FALSE(aes256GcmDecrypt(shortKey, iv, cipher, tag, aad));
    EXPECT_FALSE(aes256GcmDecrypt(key, longIv, cipher, tag, aad));
    EXPECT_FALSE(aes256GcmDecrypt(key, iv, cipher, shortTag, aad));
    EXPECT_FALSE(aes256GcmEncrypt(shortKey, iv, cipher));
    EXPECT_FALSE(aes256GcmEncrypt(key, longIv, cipher));
}

TEST(AesGcm, EmptyPlaintextRoundTrip) {
    // Empty plaintext gives empty ciphertext but still a tag. Flipping the tag's top bit must make
    // the otherwise identical decryption refuse.
    std::vector<uint8_t> key(kAesKeyBytes), iv(kGcmIvBytes);
    ASSERT_TRUE(randomBytes(key));
    ASSERT_TRUE(randomBytes(iv));
    const auto sealed = aes256GcmEncrypt(key, iv, {});
    ASSERT_TRUE(sealed);
    EXPECT_TRUE(sealed->ciphertext.empty());
    const auto opened = aes256GcmDecrypt(key, iv, {}, sealed->tag);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->empty());
    auto badTag = sealed->tag;
    badTag[0] ^= 0x80;
    EXPECT_FALSE(aes256GcmDecrypt(key, iv, {}, badTag));
}

TEST(Random, BytesDifferAndWipeClears) {
    std::vector<uint8_t> a(32), b(32);
    ASSERT_TRUE(randomBytes(a));
    ASSERT_TRUE(randomBytes(b));
    // Two independent 32-byte draws are expected to differ from each other and from all zeros.
    EXPECT_NE(a, b);
    EXPECT_NE(a, std::vector<uint8_t>(32, 0));
    // An empty buffer is a successful request, and wiping an empty buffer must simply return.
    EXPECT_TRUE(randomBytes({}));
    secureWipe(a);
    EXPECT_EQ(a, std::vector<uint8_t>(32, 0));
    secureWipe({});
}

}  // namespace
