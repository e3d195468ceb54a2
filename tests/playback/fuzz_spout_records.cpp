// Fuzz entry point: any bytes as the frame-sharing records another program may have
// written: the names list, the active name and an information block, read directly and
// through the receiver from real shared objects. Every name and description reads back
// as at most 255 bytes without a NUL, and what is read writes back to the same reading.

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/shm.h"
#include "playback/spout_receiver.h"
#include "playback/spout_records.h"
#include "tests/support/fuzz_check.h"

namespace {

using platform::shm::Mapping;
using platform::shm::Semaphore;

void checkText(std::string_view text) {
    FUZZ_CHECK(text.size() <= spout::kMaxNameBytes);
    FUZZ_CHECK(text.find('\0') == std::string_view::npos);
}

// The input cut or padded with zeros to `size` bytes.
std::vector<uint8_t> sized(const uint8_t* data, std::size_t size, std::size_t want) {
    std::vector<uint8_t> out(data, data + std::min(size, want));
    out.resize(want, 0);
    return out;
}

void checkSlots(std::span<const uint8_t> names) {
    for (std::size_t i = 0; i < spout::kNameSlots; ++i) {
        const auto slot = names.subspan(i * spout::kNameSlotBytes, spout::kNameSlotBytes);
        const std::string text(spout::slotText(slot));
        checkText(text);
        std::array<uint8_t, spout::kNameSlotBytes> again{};
        spout::writeSlot(again, text);
        FUZZ_CHECK(spout::slotText(again) == text);
        FUZZ_CHECK(again.back() == 0);
    }
}

void checkInfo(std::span<const uint8_t, spout::kInfoBytes> block) {
    const spout::SenderInfo info = spout::readSenderInfo(block);
    checkText(info.description);
    std::array<uint8_t, spout::kInfoBytes> again{};
    spout::writeSenderInfo(again, info);
    const spout::SenderInfo reread = spout::readSenderInfo(again);
    FUZZ_CHECK(reread.shareHandle == info.shareHandle && reread.width == info.width &&
               reread.height == info.height && reread.format == info.format &&
               reread.usage == info.usage && reread.description == info.description &&
               reread.partnerId == info.partnerId);
    FUZZ_CHECK(std::all_of(again.begin() + 20 + info.description.size(), again.begin() + 276,
                           [](uint8_t b) { return b == 0; }));
}

void put(const char* record, const std::vector<uint8_t>& bytes) {
    const auto mapping = Mapping::create(record, bytes.size());
    FUZZ_CHECK(mapping);
    const auto view = mapping->map();
    FUZZ_CHECK(view);
    std::copy(bytes.begin(), bytes.end(), view.bytes().begin());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20))
        return 0;
    const std::vector<uint8_t> names = sized(data, size, spout::kNamesBytes);
    const std::vector<uint8_t> info = sized(data, size, spout::kInfoBytes);
    checkSlots(names);
    checkInfo(std::span<const uint8_t, spout::kInfoBytes>(info.data(), spout::kInfoBytes));

    const std::string name = spout::truncatedSenderName(
        std::string_view(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 4096)));
    checkText(name);
    FUZZ_CHECK(std::string_view(reinterpret_cast<const char*>(data), size).starts_with(name));
    // Cut before a character, never inside one.
    if (name.size() < std::min<std::size_t>(size, 256) && data[name.size()] != 0)
        FUZZ_CHECK((data[name.size()] & 0xC0) != 0x80 || name.empty());

    // The same bytes as shared objects, read by the receiver.
    static const bool prefixed = [] {
        platform::shm::setObjectNamePrefix("fuzz-spout-" + std::to_string(getpid()));
        return true;
    }();
    (void)prefixed;
    put(spout::kNamesRecord, names);
    put(spout::kActiveRecord, sized(data, size, spout::kActiveBytes));
    put("sender", info);
    const auto namesMutex = Semaphore::create(spout::kNamesMutex, 1);
    const auto activeMutex = Semaphore::create(spout::kActiveMutex, 1);
    const auto infoMutex = Semaphore::create("sender_mutex", 1);
    FUZZ_CHECK(namesMutex && activeMutex && infoMutex);
    const SpoutReceiver receiver(std::chrono::milliseconds(100));
    const auto listed = receiver.senderNames();
    FUZZ_CHECK(listed);
    for (const std::string& n : *listed)
        checkText(n);
    const auto active = receiver.activeSender();
    FUZZ_CHECK(active);
    checkText(*active);
    const auto read = receiver.senderInfo("sender");
    FUZZ_CHECK(read);
    checkText(read->description);
    (void)receiver.readFrame("sender");  // a frame named by any block: refused or read whole
    for (const char* record : {spout::kNamesRecord, spout::kActiveRecord, "sender"})
        Mapping::unlink(record);
    for (const char* record : {spout::kNamesMutex, spout::kActiveMutex, "sender_mutex"})
        Semaphore::unlink(record);
    return 0;
}
