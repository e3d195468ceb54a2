#pragma once
// CRC-32 of ZIP archives (reflected polynomial 0xEDB88320, ISO-HDLC).

#include <cstddef>
#include <cstdint>

namespace setup {

// Continues `crc`, given in its final (inverted) form, over `size` bytes.
// crc32Update(0, data, n) is the CRC-32 of the data; 0 over no bytes is 0.
uint32_t crc32Update(uint32_t crc, const uint8_t* data, size_t size);

}  // namespace setup
