/*
 * Encodes and decodes the protocol's fixed layouts: 32-bit fields as little-endian bytes, and
 * names and the description as NUL-padded text of at most 255 bytes in 256-byte spaces. The sender
 * writes with writeSenderInfo and writeSlot; the receiver reads back with readSenderInfo and
 * slotText. truncatedSenderName gives both sides the name that every record is keyed by.
 */
#include "playback/spout_records.h"

#include <algorithm>
#include <cstring>

namespace spout {

namespace {

// Stores v least significant byte first, so 0x12345678 becomes 78 56 34 12; `at` must hold 4
// bytes.
void put32(std::span<uint8_t> at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t get32(std::span<const uint8_t> at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

}  // namespace

size_t bytesPerPixel(uint32_t format) {
    // Any value outside the two enumerators falls out of the switch and gives 0, which callers
    // treat as unusable.
    switch (static_cast<PixelFormat>(format)) {
        case PixelFormat::Rgba16Float:
            return 8;
        case PixelFormat::Bgra8:
            return 4;
    }
    return 0;
}

void writeSenderInfo(std::span<uint8_t, kInfoBytes> block, const SenderInfo& info) {
    // Only bytes 20 onward need zeroing: the five fields overwrite 0..19, but the description
    // copies just n bytes and would otherwise leave an older, longer text behind.
    std::fill(block.begin() + 20, block.end(), 0);
    put32(block.subspan(0, 4), info.shareHandle);
    put32(block.subspan(4, 4), info.width);
    put32(block.subspan(8, 4), info.height);
    put32(block.subspan(12, 4), info.format);
    put32(block.subspan(16, 4), info.usage);
    // n is at most 255, so of the description's bytes 20..275 at least the last stays 0 as its
    // terminator.
    const size_t n = std::min(info.description.size(), kMaxNameBytes);
    std::memcpy(block.data() + 20, info.description.data(), n);
    put32(block.subspan(276, 4), info.partnerId);
}

SenderInfo readSenderInfo(std::span<const uint8_t, kInfoBytes> block) {
    SenderInfo info;
    info.shareHandle = get32(block.subspan(0, 4));
    info.width = get32(block.subspan(4, 4));
    info.height = get32(block.subspan(8, 4));
    info.format = get32(block.subspan(12, 4));
    info.usage = get32(block.subspan(16, 4));
    info.description = std::string(slotText(block.subspan(20, 256)));
    info.partnerId = get32(block.subspan(276, 4));
    return info;
}

std::string truncatedSenderName(std::string_view name) {
    name = name.substr(0, name.find('\0'));
    if (name.size() <= kMaxNameBytes)
        return std::string(name);
    // For a 300-byte name with a two-byte character at bytes 254 and 255, name[255] is a
    // continuation byte, so end stops at 254 and 254 bytes are kept.
    size_t end = kMaxNameBytes;
    // Step back over continuation bytes so no character is cut in two.
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
        --end;
    return std::string(name.substr(0, end));
}

bool isReservedSenderName(std::string_view name) {
    // The same NUL cut and truncation as init applies, so "SpoutSenderNames" followed by a NUL and
    // more text is refused too.
    const std::string cut = truncatedSenderName(name);
    // The info block, or its mutex, would be one of the protocol's own records.
    return cut == kNamesRecord || cut == kNamesMutex || cut == kActiveRecord || cut == kActiveMutex;
}

std::string_view slotText(std::span<const uint8_t> slot) {
    // A slot another program filled to the brim has no NUL: its 256th byte is not text.
    const char* text = reinterpret_cast<const char*>(slot.data());
    return std::string_view(text, ::strnlen(text, std::min(slot.size(), kMaxNameBytes)));
}

void writeSlot(std::span<uint8_t> slot, std::string_view name) {
    std::fill(slot.begin(), slot.end(), 0);
    // slot.size() - 1 keeps the last byte as a NUL; the cut here counts bytes only, so UTF-8 is
    // left to truncatedSenderName.
    const size_t n = std::min({name.size(), kMaxNameBytes, slot.size() - 1});
    std::memcpy(slot.data(), name.data(), n);
}

}  // namespace spout
