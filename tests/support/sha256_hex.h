#pragma once
// Digests as manifests spell them, for tests that serve or check packages.

#include <cstdint>
#include <string>

#include "platform/crypto.h"

namespace test_support {

// SHA-256 of `bytes` as 64 hex digits, lower case unless `upper`.
inline std::string sha256Hex(const std::string& bytes, bool upper = false) {
    const auto digest =
        platform::crypto::sha256({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    for (const uint8_t b : *digest) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

}  // namespace test_support
