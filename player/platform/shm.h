#pragma once
// Named shared memory and named semaphores, standing in for named file mappings, mutexes
// and auto-reset events. Objects are named by 8-bit record names as a protocol spells
// them; posixObjectName turns a record name into a valid POSIX name the same way in
// every process. Objects outlive their handles, as POSIX objects do, until unlinked.
//
// The names are global to the machine, so an object is made exclusively, user-only
// (0600), and one that exists already is used only when it is ours: a regular object
// owned by this user, checked on the opened descriptor. One of ours that others may open
// too is made user-only first (madeUserOnlyFrom tells); handles others opened before
// stay theirs. Anything else is refused (Refusal::NotOurs) and never read or written.
//
// A mapping is only ever accessed through a view whose size was checked against the
// object's current size, so a smaller object made by another process is refused instead
// of faulting on access.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace platform::shm {

// "/" + the record name with every byte outside [A-Za-z0-9_-] as %XX; a long result is
// shortened and ends in a hash of the whole name. `kind`, when given, is appended after a
// '.', which the escaping never produces, so objects of different kinds never collide.
std::string posixObjectName(std::string_view recordName, std::string_view kind = {});
// Puts every later name of this process under `prefix` (escaped like a record name), so
// that test programs running side by side never share objects. Empty by default.
void setObjectNamePrefix(std::string_view prefix);

class MappedView;

// Why an object could not be had.
enum class Refusal {
    None,
    Missing,   // open: there is no such object
    NotOurs,   // another user's, not a regular object, or ours but cannot be made user-only
    TooSmall,  // fewer bytes than asked for
    Failed,    // the system refused (no memory, too many files, ...)
};

class Mapping {
public:
    // Makes the object with `size` bytes, or opens it when it exists and is ours; an empty
    // one (just made by another process of ours) is given its size. nullptr, with the
    // reason in `why`, otherwise.
    static std::unique_ptr<Mapping> create(std::string_view recordName, size_t size,
                                           std::string_view kind = {}, Refusal* why = nullptr);
    // Opens an existing object of ours of at least `size` bytes.
    static std::unique_ptr<Mapping> open(std::string_view recordName, size_t size,
                                         std::string_view kind = {}, Refusal* why = nullptr);
    // Removes the name when the object is this user's; open handles and views stay valid.
    static void unlink(std::string_view recordName, std::string_view kind = {});
    ~Mapping();
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;

    size_t size() const { return m_size; }
    // The permission bits the object had when this handle found it open to other users
    // and made it user-only; 0 when it was user-only already.
    unsigned madeUserOnlyFrom() const { return m_madeUserOnlyFrom; }
    // True while the object still has at least size() bytes: check before touching a view
    // that is kept across calls.
    bool fits() const;
    // A read-write view of the first size() bytes; empty when the object has shrunk below
    // that meanwhile or mapping failed.
    MappedView map() const;

private:
    Mapping(int fd, size_t size, unsigned madeUserOnlyFrom = 0)
        : m_fd(fd), m_size(size), m_madeUserOnlyFrom(madeUserOnlyFrom) {}
    int m_fd;
    size_t m_size;
    unsigned m_madeUserOnlyFrom;
};

class MappedView {
public:
    MappedView() = default;
    MappedView(MappedView&& other) noexcept;
    MappedView& operator=(MappedView&& other) noexcept;
    ~MappedView();
    explicit operator bool() const { return m_data != nullptr; }
    std::span<uint8_t> bytes() const { return {m_data, m_size}; }

private:
    friend class Mapping;
    MappedView(uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    uint8_t* m_data = nullptr;
    size_t m_size = 0;
};

// A named semaphore: a mutex (initial count 1) or an auto-reset event (initial count 0).
class Semaphore {
public:
    // Makes the semaphore with `initialCount`, or opens it when it exists and is ours.
    static std::unique_ptr<Semaphore> create(std::string_view recordName, unsigned initialCount,
                                             Refusal* why = nullptr);
    // Opens an existing semaphore of ours.
    static std::unique_ptr<Semaphore> open(std::string_view recordName, Refusal* why = nullptr);
    // Removes the name when the semaphore is this user's.
    static void unlink(std::string_view recordName);
    ~Semaphore();
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // Takes one count, waiting up to `timeout`; false when none came in time.
    [[nodiscard]] bool wait(std::chrono::milliseconds timeout);
    // Gives one count back (mutex release).
    void post();
    // Sets the event: one count when there is none, so waiters see at most one signal.
    void signal();
    // As Mapping::madeUserOnlyFrom.
    unsigned madeUserOnlyFrom() const { return m_madeUserOnlyFrom; }

private:
    Semaphore(void* handle, unsigned madeUserOnlyFrom)
        : m_handle(handle), m_madeUserOnlyFrom(madeUserOnlyFrom) {}
    void* m_handle;  // sem_t*, mapped from the checked object
    unsigned m_madeUserOnlyFrom;
};

}  // namespace platform::shm
