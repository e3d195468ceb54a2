/*
 * Reads the sender records through named mutexes and mappings. readLocked opens a record and its
 * mutex, waits up to m_lockTimeout and hands the mapped bytes to a callback. senderNames,
 * activeSender and senderInfo each read one record through it. readFrame first reads the block
 * through senderInfo, then opens the frame mapping at the size that block gives and copies it out.
 */
#include "playback/spout_receiver.h"

#include "platform/shm.h"

using platform::shm::MappedView;
using platform::shm::Mapping;
using platform::shm::Semaphore;

namespace {

// Runs `read` on the record's bytes while holding its mutex; false when either is missing
// or the mutex did not come in time.
template <class Read>
bool readLocked(const std::string& record, const std::string& mutexName, size_t size,
                std::chrono::milliseconds timeout, Read&& read) {
    auto mutex = Semaphore::open(mutexName);
    auto mapping = Mapping::open(record, size);
    // When the wait times out, the mutex was never taken, so this path returns without posting it.
    if (!mutex || !mapping || !mutex->wait(timeout))
        return false;
    MappedView view = mapping->map();
    if (view)
        read(view.bytes());
    // Posted whether or not the map succeeded, because the wait above did take it; the result only
    // says whether `read` ran.
    mutex->post();
    return static_cast<bool>(view);
}

}  // namespace

std::optional<std::vector<std::string>> SpoutReceiver::senderNames() const {
    std::vector<std::string> names;
    const bool ok = readLocked(spout::kNamesRecord, spout::kNamesMutex, spout::kNamesBytes,
                               m_lockTimeout, [&](std::span<uint8_t> bytes) {
                                   // Free slots (first byte 0) are skipped rather than ending the
                                   // walk, since unregisterName clears slots anywhere in the list.
                                   for (size_t i = 0; i < spout::kNameSlots; ++i) {
                                       const auto slot = bytes.subspan(i * spout::kNameSlotBytes,
                                                                       spout::kNameSlotBytes);
                                       if (slot[0] != 0)
                                           names.emplace_back(spout::slotText(slot));
                                   }
                               });
    // A readable list with no names gives an empty vector, not nullopt.
    if (!ok)
        return std::nullopt;
    return names;
}

std::optional<std::string> SpoutReceiver::activeSender() const {
    std::string name;
    if (!readLocked(spout::kActiveRecord, spout::kActiveMutex, spout::kActiveBytes, m_lockTimeout,
                    [&](std::span<uint8_t> bytes) { name = spout::slotText(bytes); }))
        return std::nullopt;
    return name;
}

std::optional<spout::SenderInfo> SpoutReceiver::senderInfo(const std::string& name) const {
    spout::SenderInfo info;
    // A sender's block is the record named after the sender, guarded by name + "_mutex";
    // first<kInfoBytes> needs a view of at least 280 bytes.
    if (!readLocked(name, name + spout::kMutexSuffix, spout::kInfoBytes, m_lockTimeout,
                    [&](std::span<uint8_t> bytes) {
                        info = spout::readSenderInfo(bytes.first<spout::kInfoBytes>());
                    }))
        return std::nullopt;
    return info;
}

bool SpoutReceiver::waitForFrame(const std::string& name, std::chrono::milliseconds timeout) const {
    auto event = Semaphore::open(name + spout::kFrameSuffix);
    return event && event->wait(timeout);
}

std::optional<SpoutFrame> SpoutReceiver::readFrame(const std::string& name) const {
    const auto info = senderInfo(name);
    // A withdrawing sender zeroes its block, so a share handle of 0 means there is no frame.
    if (!info || info->shareHandle == 0)
        return std::nullopt;
    // Any block may be read here: sizes no sender makes would overflow the product.
    if (info->width > spout::kMaxFrameSide || info->height > spout::kMaxFrameSide)
        return std::nullopt;
    // For example, 1920 x 1080 in Bgra8 gives 1920 * 1080 * 4 = 8,294,400 bytes; the largest
    // accepted, 16384 x 16384 at 8 bytes, is 2,147,483,648.
    const uint64_t bytes =
        uint64_t(info->width) * info->height * spout::bytesPerPixel(info->format);
    // Zero comes from a zero side or from a format that bytesPerPixel does not know.
    if (bytes == 0)
        return std::nullopt;
    // The frame may be replaced at any moment: a smaller object is refused, never read.
    const auto texture = Mapping::open(name, static_cast<size_t>(bytes), spout::kTextureKind);
    if (!texture)
        return std::nullopt;
    const MappedView view = texture->map();
    if (!view)
        return std::nullopt;
    // Copied so the frame outlives the mapping opened above.
    SpoutFrame frame{*info, std::vector<uint8_t>(view.bytes().begin(), view.bytes().end())};
    return frame;
}
