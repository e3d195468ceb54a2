#include "setup/crc32.h"

#include <array>
#include <cstring>

namespace setup {
namespace {

// tables[0] is the standard byte table; tables[k] advances a byte that sits k
// positions earlier, so eight bytes fold in with one step (slicing by 8).
struct Tables {
    std::array<std::array<uint32_t, 256>, 8> t{};
    constexpr Tables() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            t[0][i] = c;
        }
        for (uint32_t i = 0; i < 256; ++i) {
            for (int k = 1; k < 8; ++k) {
                t[k][i] = t[0][t[k - 1][i] & 0xFF] ^ (t[k - 1][i] >> 8);
            }
        }
    }
};
constexpr Tables kTables;

}  // namespace

uint32_t crc32Update(uint32_t crc, const uint8_t* data, size_t size) {
    const auto& t = kTables.t;
    uint32_t c = ~crc;
    while (size >= 8) {
        uint32_t lo = 0;
        uint32_t hi = 0;
        std::memcpy(&lo, data, 4);
        std::memcpy(&hi, data + 4, 4);
        lo ^= c;  // little-endian host
        c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
            t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
        data += 8;
        size -= 8;
    }
    while (size--) {
        c = t[0][(c ^ *data++) & 0xFF] ^ (c >> 8);
    }
    return ~c;
}

}  // namespace setup
