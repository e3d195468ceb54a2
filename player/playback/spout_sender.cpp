/*
 * Publishes frames over the shared-memory protocol as one process-wide sender. init fixes the name
 * and clears leftovers of that name. sendFrame (re)creates the frame mapping whenever size or
 * format changes, which lists the name, makes it active and rewrites the info block with a new
 * share handle; it then fills the frame and signals the frame event. The public methods here take
 * m_mutex before touching other members, and only m_enabled is also read outside it. When any
 * shared object turns out to be another user's, refuseForeign withdraws everything and switches
 * sending off.
 */
#include "playback/spout_sender.h"

#include <unistd.h>

#include <cstdio>

#include "core/debug_log.h"
#include "platform/shm.h"

using platform::shm::MappedView;
using platform::shm::Mapping;
using platform::shm::Refusal;
using platform::shm::Semaphore;

namespace {

// Holds a named mutex taken with a timeout; released when the step is done.
class NamedLock {
public:
    // Holds the mutex only when the wait succeeded; a null mutex or a timeout leaves the lock
    // empty and testing false.
    NamedLock(Semaphore* mutex, std::chrono::milliseconds timeout)
        : m_mutex(mutex && mutex->wait(timeout) ? mutex : nullptr) {}
    ~NamedLock() {
        if (m_mutex)
            m_mutex->post();
    }
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;
    explicit operator bool() const { return m_mutex != nullptr; }

private:
    Semaphore* m_mutex;
};

// Passes the handle on, logging when the record was ours but open to other users (as a run
// under a wider umask left it) and has just been made user-only.
template <class Object>
std::unique_ptr<Object> notingModeFix(std::unique_ptr<Object> object, const std::string& record) {
    // A mode of 0666, say, is logged as "0666".
    if (object && object->madeUserOnlyFrom() != 0) {
        char mode[16];
        std::snprintf(mode, sizeof mode, "%04o", object->madeUserOnlyFrom() & 07777u);
        debugLog("[SpoutSender] shared object \"" + record +
                 "\" of ours was open to other users (mode " + mode + "): made user-only again");
    }
    return object;
}

// 16384 * 16384 * 8 = 2,147,483,648 bytes: the largest frame in the widest format.
constexpr uint64_t kMaxFrameBytes = uint64_t{spout::kMaxFrameSide} * spout::kMaxFrameSide * 8;

}  // namespace

SpoutSender& SpoutSender::instance() {
    // One sender per process, made on first use.
    static SpoutSender sender;
    return sender;
}

SpoutSender::SpoutSender(std::chrono::milliseconds lockTimeout) : m_lockTimeout(lockTimeout) {}

SpoutSender::~SpoutSender() {
    shutdown();
}

bool SpoutSender::init(const std::string& name) {
    std::lock_guard lock(m_mutex);
    const std::string cut = spout::truncatedSenderName(name);
    // A reserved name is refused before m_name or any object changes.
    if (spout::isReservedSenderName(cut))
        return false;
    // An empty name keeps the name set before.
    if (!cut.empty())
        m_name = cut;
    // Objects of this name left by an earlier run that ended without withdrawing them.
    // Only ours are removed; the shared lists belong to every sender of this user.
    Mapping::unlink(m_name, spout::kTextureKind);
    Mapping::unlink(m_name);
    Semaphore::unlink(m_name + spout::kMutexSuffix);
    Semaphore::unlink(m_name + spout::kFrameSuffix);
    m_initialised = true;
    // Its result does not change init's answer; an event that could not be made is retried by
    // createSharedTexture.
    ensureFrameEvent();
    return true;
}

// Returns false so callers can return its result directly; sendFrame notices the cleared m_enabled
// after createSharedTexture.
bool SpoutSender::refuseForeign(const std::string& record) {
    debugLog("[SpoutSender] shared object \"" + record +
             "\" belongs to another user or is not a plain shared object: sharing stays off");
    withdraw();
    m_enabled = false;
    return false;
}

bool SpoutSender::ensureFrameEvent() {
    if (m_frameEvent)
        return true;
    Refusal why = Refusal::None;
    // A failed create leaves m_frameEvent null, so the next call tries again.
    m_frameEvent = notingModeFix(Semaphore::create(m_name + spout::kFrameSuffix, 0, &why),
                                 m_name + spout::kFrameSuffix);
    // Without an event frames still go out; one of another user's would reach them too.
    return why != Refusal::NotOurs || refuseForeign(m_name + spout::kFrameSuffix);
}

std::string SpoutSender::name() const {
    std::lock_guard lock(m_mutex);
    return m_name;
}

void SpoutSender::setEnabled(bool on) {
    // exchange makes a repeat of the current value a no-op, before the lock is taken.
    if (m_enabled.exchange(on) == on)
        return;
    std::lock_guard lock(m_mutex);
    if (on) {
        // With no frame made yet there is nothing to announce; the first sendFrame lists the name
        // and writes the block itself.
        if (m_texture && m_shareHandle != 0) {
            registerName();
            writeInfo(m_width, m_height, m_shareHandle, m_format);
        }
    } else {
        // Switching off only takes the name out of the list; the frame, the block and the event
        // stay until shutdown.
        unregisterName();
    }
}

bool SpoutSender::sendFrame(int width, int height, spout::PixelFormat format,
                            const FrameFill& fill) {
    if (!m_enabled.load() || width <= 0 || height <= 0)
        return false;
    std::lock_guard lock(m_mutex);
    if (!m_initialised)
        return false;
    // Any change of size or format replaces the frame mapping, and with it the share handle; an
    // unchanged size reuses the mapping.
    if (!m_texture || m_width != static_cast<uint32_t>(width) ||
        m_height != static_cast<uint32_t>(height) || m_format != format) {
        if (!createSharedTexture(width, height, format))
            return false;
    }
    if (!m_enabled.load())
        return false;  // a shared record turned out not to be ours
    // The object is ours, but another process could cut it short: check before writing.
    if (!m_texture->fits() || !fill(m_textureView->bytes()))
        return false;
    // Signalled only after fill succeeded, so a receiver woken by the event finds the new pixels
    // written.
    if (m_frameEvent)
        m_frameEvent->signal();
    return true;
}

void SpoutSender::releaseSharedTexture() {
    // The zeroed handle that follows keeps writeInfo from announcing a frame that is gone.
    if (m_texture)
        Mapping::unlink(m_name, spout::kTextureKind);
    m_textureView.reset();
    m_texture.reset();
    m_shareHandle = 0;
    m_width = m_height = 0;
    m_format = {};
}

bool SpoutSender::createSharedTexture(int width, int height, spout::PixelFormat format) {
    // Released first, so any failure below leaves no frame and the next sendFrame tries again.
    releaseSharedTexture();
    if (!m_initialised)
        return false;
    const uint64_t bytes =
        uint64_t(width) * uint64_t(height) * spout::bytesPerPixel(static_cast<uint32_t>(format));
    // An unknown format gives 0; 1920 x 1080 in Rgba16Float gives 16,588,800 bytes, well under the
    // limit.
    if (bytes == 0 || bytes > kMaxFrameBytes)
        return false;
    if (!ensureFrameEvent())
        return false;
    // A frame left by an earlier run of this sender may have another size: start afresh.
    Mapping::unlink(m_name, spout::kTextureKind);
    Refusal why = Refusal::None;
    auto texture = notingModeFix(
        Mapping::create(m_name, static_cast<size_t>(bytes), spout::kTextureKind, &why),
        m_name + " (frame)");
    if (why == Refusal::NotOurs)
        return refuseForeign(m_name + " (frame)");
    if (!texture)
        return false;
    auto view = std::make_unique<MappedView>(texture->map());
    if (!*view) {
        Mapping::unlink(m_name, spout::kTextureKind);
        return false;
    }
    m_texture = std::move(texture);
    m_textureView = std::move(view);
    // A handle receivers can tell apart from the previous frame's: process and count.
    m_shareHandle = static_cast<uint32_t>(getpid()) * 2654435761u + ++m_textureCount;
    // The product wraps at 32 bits and can land on 0, which receivers read as no frame.
    if (m_shareHandle == 0)
        m_shareHandle = 1;
    m_width = static_cast<uint32_t>(width);
    m_height = static_cast<uint32_t>(height);
    m_format = format;
    // Either call may end in refuseForeign, which releases the frame again; the return below then
    // reports false.
    registerName();
    writeInfo(m_width, m_height, m_shareHandle, m_format);
    return m_initialised && m_texture != nullptr;
}

bool SpoutSender::registerName() {
    if (m_name.empty())
        return false;
    Refusal why = Refusal::None;
    // Both list objects are made once and kept across calls; a null result for any reason other
    // than NotOurs falls through to the check below.
    if (!m_namesMutex &&
        !(m_namesMutex =
              notingModeFix(Semaphore::create(spout::kNamesMutex, 1, &why), spout::kNamesMutex)) &&
        why == Refusal::NotOurs)
        return refuseForeign(spout::kNamesMutex);
    if (!m_namesMap &&
        !(m_namesMap =
              notingModeFix(Mapping::create(spout::kNamesRecord, spout::kNamesBytes, {}, &why),
                            spout::kNamesRecord)) &&
        why == Refusal::NotOurs)
        return refuseForeign(spout::kNamesRecord);
    if (!m_namesMap || !m_namesMutex)
        return false;
    {
        NamedLock lock(m_namesMutex.get(), m_lockTimeout);
        if (!lock)
            return false;
        MappedView view = m_namesMap->map();
        if (!view)
            return false;
        const std::span<uint8_t> names = view.bytes();
        bool listed = false;
        std::span<uint8_t> freeSlot;
        // The walk stops at this sender's name and otherwise remembers only the first free slot,
        // so the name is written at most once; if all 64 slots hold other names it stays unlisted
        // but is still made active.
        for (size_t i = 0; i < spout::kNameSlots && !listed; ++i) {
            const auto slot = names.subspan(i * spout::kNameSlotBytes, spout::kNameSlotBytes);
            if (slot[0] == 0) {
                if (freeSlot.empty())
                    freeSlot = slot;
            } else if (spout::slotText(slot) == m_name) {
                listed = true;
            }
        }
        if (!listed && !freeSlot.empty())
            spout::writeSlot(freeSlot, m_name);
    }
    // The active sender: made for this call only.
    auto activeMutex =
        notingModeFix(Semaphore::create(spout::kActiveMutex, 1, &why), spout::kActiveMutex);
    if (why == Refusal::NotOurs)
        return refuseForeign(spout::kActiveMutex);
    auto active = notingModeFix(
        Mapping::create(spout::kActiveRecord, spout::kActiveBytes, {}, &why), spout::kActiveRecord);
    if (why == Refusal::NotOurs)
        return refuseForeign(spout::kActiveRecord);
    // A timed-out lock leaves the active name unchanged, yet the call still returns true.
    if (active && activeMutex) {
        NamedLock lock(activeMutex.get(), m_lockTimeout);
        MappedView view = lock ? active->map() : MappedView();
        if (view)
            spout::writeSlot(view.bytes(), m_name);
    }
    return true;
}

void SpoutSender::unregisterName() {
    // If the list objects were never opened in this run, nothing was listed and nothing is
    // removed.
    if (m_name.empty() || !m_namesMap || !m_namesMutex)
        return;
    NamedLock lock(m_namesMutex.get(), m_lockTimeout);
    if (!lock)
        return;
    MappedView view = m_namesMap->map();
    if (!view)
        return;
    for (size_t i = 0; i < spout::kNameSlots; ++i) {
        const auto slot = view.bytes().subspan(i * spout::kNameSlotBytes, spout::kNameSlotBytes);
        // Only the first match is cleared, since registerName writes the name at most once.
        if (slot[0] != 0 && spout::slotText(slot) == m_name) {
            std::fill(slot.begin(), slot.end(), 0);
            break;
        }
    }
}

bool SpoutSender::ensureInfoRecord() {
    Refusal why = Refusal::None;
    // The block's mutex starts at count 1 so it acts as a lock; like the list objects, both
    // handles are kept until withdraw.
    if (!m_infoMutex &&
        !(m_infoMutex = notingModeFix(Semaphore::create(m_name + spout::kMutexSuffix, 1, &why),
                                      m_name + spout::kMutexSuffix)) &&
        why == Refusal::NotOurs)
        return refuseForeign(m_name + spout::kMutexSuffix);
    if (!m_infoMap &&
        !(m_infoMap =
              notingModeFix(Mapping::create(m_name, spout::kInfoBytes, {}, &why), m_name)) &&
        why == Refusal::NotOurs)
        return refuseForeign(m_name);
    return m_infoMap && m_infoMutex;
}

bool SpoutSender::writeInfo(uint32_t width, uint32_t height, uint32_t shareHandle,
                            spout::PixelFormat format) {
    // A zero handle is never written, since receivers take 0 as no frame.
    if (m_name.empty() || shareHandle == 0 || !ensureInfoRecord())
        return false;
    NamedLock lock(m_infoMutex.get(), m_lockTimeout);
    if (!lock)
        return false;
    MappedView view = m_infoMap->map();
    if (!view)
        return false;
    // usage and partnerId stay 0.
    spout::SenderInfo info;
    info.shareHandle = shareHandle;
    info.width = width;
    info.height = height;
    info.format = static_cast<uint32_t>(format);
    info.description = spout::kDescription;
    spout::writeSenderInfo(view.bytes().first<spout::kInfoBytes>(), info);
    return true;
}

void SpoutSender::shutdown() {
    std::lock_guard lock(m_mutex);
    // m_enabled is cleared before withdrawing and m_initialised after, so sendFrame refuses until
    // init runs again.
    m_enabled = false;
    withdraw();
    m_initialised = false;
}

void SpoutSender::withdraw() {
    // The name leaves the list and the block is zeroed before the frame goes, so a receiver
    // reading the block finds handle 0 rather than a handle whose frame has vanished.
    unregisterName();
    if (m_infoMap && m_infoMutex) {
        NamedLock infoLock(m_infoMutex.get(), m_lockTimeout);
        MappedView view = infoLock ? m_infoMap->map() : MappedView();
        if (view)
            std::fill(view.bytes().begin(), view.bytes().end(), 0);
    }
    releaseSharedTexture();
    // POSIX objects outlive their handles: remove this sender's own names as the last
    // handle's close would. The shared lists stay for the other senders.
    if (m_infoMap)
        Mapping::unlink(m_name);
    if (m_infoMutex)
        Semaphore::unlink(m_name + spout::kMutexSuffix);
    if (m_frameEvent)
        Semaphore::unlink(m_name + spout::kFrameSuffix);
    m_frameEvent.reset();
    // The handles are dropped here, so a later registerName or writeInfo creates them afresh.
    m_namesMap.reset();
    m_namesMutex.reset();
    m_infoMap.reset();
    m_infoMutex.reset();
}
