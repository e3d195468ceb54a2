#pragma once
// The frame-sharing protocol's shared records: their names, sizes and byte layouts, shared
// by the sender and the receiver.
//
//   "SpoutSenderNames"  16,384 bytes: 64 slots of 256 bytes, one NUL-terminated sender name
//                       each; a slot whose first byte is 0 is free. Guarded by
//                       "SpoutSenderNames_mutex".
//   "ActiveSenderName"  256 bytes: one NUL-terminated name. Guarded by
//                       "ActiveSenderName_mutex".
//   <name>              280 bytes: SpoutSenderInfo, little-endian. Guarded by <name>_mutex.
//   <name>_Frame        auto-reset event, set after every frame copied.
//   <name> (texture)    the frame: height rows of width pixels, top row first, no gaps,
//                       in the info block's format; replaced (with a new share handle)
//                       when the size or format changes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace spout {

inline constexpr char kNamesRecord[] = "SpoutSenderNames";
inline constexpr char kNamesMutex[] = "SpoutSenderNames_mutex";
inline constexpr char kActiveRecord[] = "ActiveSenderName";
inline constexpr char kActiveMutex[] = "ActiveSenderName_mutex";
inline constexpr char kMutexSuffix[] = "_mutex";
inline constexpr char kFrameSuffix[] = "_Frame";
inline constexpr char kTextureKind[] = "texture";  // the frame's object beside <name>

inline constexpr size_t kNameSlotBytes = 256;
inline constexpr size_t kNameSlots = 64;
inline constexpr size_t kNamesBytes = kNameSlotBytes * kNameSlots;  // 16,384
inline constexpr size_t kActiveBytes = 256;
inline constexpr size_t kInfoBytes = 280;
inline constexpr size_t kMaxNameBytes = 255;
inline constexpr uint32_t kMaxFrameSide = 16384;  // pixels, either way

inline constexpr char kDescription[] = "kirun velvo player 120Hz VFI Output";

// DXGI format values as the info block carries them.
enum class PixelFormat : uint32_t {
    Rgba16Float = 10,  // 8 bytes a pixel, half floats R, G, B, A
    Bgra8 = 87,        // 4 bytes a pixel
};
// Bytes per pixel of a format value; 0 for one this protocol side does not know.
size_t bytesPerPixel(uint32_t format);

struct SenderInfo {
    uint32_t shareHandle = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t format = 0;
    uint32_t usage = 0;
    std::string description;  // at most 255 bytes, written and read
    uint32_t partnerId = 0;
};

// Writes `info` over the block: bytes 20..279 zeroed first, then every field.
void writeSenderInfo(std::span<uint8_t, kInfoBytes> block, const SenderInfo& info);
SenderInfo readSenderInfo(std::span<const uint8_t, kInfoBytes> block);

// The name every record uses: cut at the first NUL and to 255 bytes, never inside a UTF-8
// sequence.
std::string truncatedSenderName(std::string_view name);
// True when a sender of that (truncated) name would share an object with the protocol's
// own records.
bool isReservedSenderName(std::string_view name);

// The NUL-terminated text of one 256-byte slot (or description), at most 255 bytes.
std::string_view slotText(std::span<const uint8_t> slot);
// Zeroes `slot` and copies `name` (truncated to 255 bytes) into it.
void writeSlot(std::span<uint8_t> slot, std::string_view name);

}  // namespace spout
