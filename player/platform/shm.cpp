/*
 * Maps record names to POSIX shared-memory and semaphore names and opens those objects only after
 * checking, on the opened descriptor, that each is a regular object of this user. Every name
 * passes through posixObjectName, which adds the process-wide prefix from setObjectNamePrefix, so
 * that prefix must be set before any object is made or opened. Mapping::create and
 * Semaphore::create try an exclusive make first and fall back to open, which runs the ownership
 * check in keepIfOurs. A Mapping keeps its descriptor and rechecks the current size on each map();
 * a MappedView unmaps itself; a Semaphore keeps only a mapping of its backing file.
 */
#include "platform/shm.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <utility>

#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::shm {

namespace {

constexpr mode_t kUserOnly = 0600;
// Below NAME_MAX with room for "sem." and a kind.
constexpr size_t kMaxEscapedLength = 200;
// Escaped characters kept before the hash: 180 plus "~" and 16 hex digits gives 197, under
// kMaxEscapedLength.
constexpr size_t kKeptPrefixLength = 180;

// '.' is not among these bytes, so it stays free to separate the prefix and the kind.
bool isPlainByte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

// Every other byte becomes '%' and two upper-case hex digits. For example, "a b" becomes "a%20b":
// a space is 0x20, so the high nibble is 2 and the low nibble is 0.
std::string escaped(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const unsigned char c : text) {
        if (isPlainByte(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// Byte-wise xor-then-multiply over the unescaped record name, so two long names that share their
// first 180 escaped characters still get different suffixes.
uint64_t fnv1a64(std::string_view text) {
    uint64_t h = 14695981039346656037ull;
    for (const unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// Returns 0 when fstat fails, so a failed check reads as an object too small rather than a large
// one.
size_t objectSize(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_size < 0)
        return 0;
    return static_cast<size_t>(st.st_size);
}

// The descriptor of an opened object when it is ours, a regular object of this user;
// -1 with the reason otherwise. One of ours open to other users (left so by an earlier
// run) is made user-only again on this descriptor, and `widerMode` tells the mode it had.
int keepIfOurs(int fd, Refusal& reason, unsigned& widerMode) {
    // Cleared first so that a refusal never leaves a mode behind from an earlier call.
    widerMode = 0;
    if (fd < 0) {
        // Reads the errno left by the open call that produced fd, so nothing may run between that
        // open and this call.
        reason = errno == ENOENT                     ? Refusal::Missing
                 : errno == EACCES || errno == ELOOP ? Refusal::NotOurs
                                                     : Refusal::Failed;
        return -1;
    }
    struct stat st {};
    // Checked on the descriptor rather than on the name, so a name swapped after the open cannot
    // pass.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        close(fd);
        reason = Refusal::NotOurs;
        return -1;
    }
    // Any group or other bit set means others could open the object; only the permission bits are
    // reported, e.g. 0666.
    if ((st.st_mode & 077) != 0) {
        if (fchmod(fd, kUserOnly) != 0) {
            close(fd);
            reason = Refusal::NotOurs;
            return -1;
        }
        widerMode = st.st_mode & 07777;
    }
    return fd;
}

// Where the system keeps named shared memory and semaphores.
constexpr char kShmFolder[] = "/dev/shm/";

// lstat never follows a link at the path; the result only gates unlinking.
bool ownedByUs(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid();
}

// Builds the absolute monotonic deadline that sem_clockwait takes. For example, tv_nsec 900000000
// plus 250 ms gives 1150000000 ns, so one second is carried and tv_nsec becomes 150000000.
timespec deadlineAfter(std::chrono::milliseconds timeout) {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const long long ns = ts.tv_nsec + static_cast<long long>(timeout.count()) * 1'000'000;
    ts.tv_sec += static_cast<time_t>(ns / 1'000'000'000);
    ts.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    return ts;
}

// Shared by every name made later in this process.
std::string& namePrefix() {
    static std::string prefix;
    return prefix;
}

}  // namespace

namespace {

// The backing file is "sem." plus the POSIX name without its '/', so "/t1.lock" is found as
// "/dev/shm/sem.t1.lock".
std::string semaphorePath(std::string_view recordName) {
    return kShmFolder + ("sem." + posixObjectName(recordName).substr(1));
}

}  // namespace

void setObjectNamePrefix(std::string_view prefix) {
    namePrefix() = prefix.empty() ? std::string() : escaped(prefix) + ".";
}

// For example, prefix "t1", record "Foo/Bar" and kind "map" give "/t1.Foo%2FBar.map", because '/'
// is 0x2F. The same inputs give the same name in every process.
std::string posixObjectName(std::string_view recordName, std::string_view kind) {
    std::string name = escaped(recordName);
    // Only the escaped record name is measured; the prefix and kind are added after shortening.
    if (name.size() > kMaxEscapedLength) {
        char hash[24];
        std::snprintf(hash, sizeof hash, "~%016llx",
                      static_cast<unsigned long long>(fnv1a64(recordName)));
        name.resize(kKeptPrefixLength);
        name += hash;
    }
    if (!kind.empty()) {
        name += '.';
        name += escaped(kind);
    }
    std::string posix = "/";
    posix += namePrefix();
    posix += name;
    return posix;
}

std::unique_ptr<Mapping> Mapping::create(std::string_view recordName, size_t size,
                                         std::string_view kind, Refusal* why) {
    Refusal ignored;
    Refusal& reason = why ? *why : ignored;
    // Every early return below that sets no other reason reports Failed.
    reason = Refusal::Failed;
    if (size == 0)
        return nullptr;
    const std::string name = posixObjectName(recordName, kind);
    // A name removed between the exclusive make and the open is made again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // The exclusive make means an existing name is never taken over with new permissions.
        const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kUserOnly);
        if (fd >= 0) {
            // A new object starts empty; if the resize fails the object is removed, so no
            // zero-length object is left under the name.
            if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
                close(fd);
                shm_unlink(name.c_str());
                return nullptr;
            }
            reason = Refusal::None;
            return std::unique_ptr<Mapping>(new Mapping(fd, size));
        }
        if (errno != EEXIST)
            return nullptr;
        // Passes size 0 so that open skips its own size check; the size is judged below, after a
        // possible resize. Missing means the name vanished after the EEXIST, so the make is tried
        // again.
        auto existing = open(recordName, 0, kind, &reason);
        if (reason == Refusal::Missing)
            continue;
        if (!existing)
            return nullptr;
        size_t have = objectSize(existing->m_fd);
        // Ours and empty: just made by another process of ours, which gives it this size.
        if (have == 0 && ftruncate(existing->m_fd, static_cast<off_t>(size)) == 0)
            have = objectSize(existing->m_fd);
        if (have < size) {
            reason = Refusal::TooSmall;
            return nullptr;
        }
        // open recorded size 0; map() and fits() must check against the size asked for here.
        existing->m_size = size;
        reason = Refusal::None;
        return existing;
    }
    // Reached after three races in a row, with the reason left as Missing.
    return nullptr;
}

std::unique_ptr<Mapping> Mapping::open(std::string_view recordName, size_t size,
                                       std::string_view kind, Refusal* why) {
    Refusal ignored;
    Refusal& reason = why ? *why : ignored;
    const std::string name = posixObjectName(recordName, kind);
    unsigned widerMode = 0;
    // keepIfOurs reads the errno from shm_open, so nothing may run between the two calls.
    const int fd = keepIfOurs(shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0), reason, widerMode);
    if (fd < 0)
        return nullptr;
    // A larger object is accepted; only its first size bytes are ever mapped.
    if (objectSize(fd) < size) {
        close(fd);
        reason = Refusal::TooSmall;
        return nullptr;
    }
    reason = Refusal::None;
    return std::unique_ptr<Mapping>(new Mapping(fd, size, widerMode));
}

void Mapping::unlink(std::string_view recordName, std::string_view kind) {
    const std::string name = posixObjectName(recordName, kind);
    // Checked through the file under /dev/shm, so another user's object with the same name stays.
    if (ownedByUs(kShmFolder + name.substr(1)))
        shm_unlink(name.c_str());
}

Mapping::~Mapping() {
    close(m_fd);
}

bool Mapping::fits() const {
    return objectSize(m_fd) >= m_size;
}

MappedView Mapping::map() const {
    // Rechecked on every call, because a mapping that reaches past the object's end faults on
    // access instead of failing here.
    if (objectSize(m_fd) < m_size)
        return {};
    void* data = mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
    if (data == MAP_FAILED)
        return {};
    return MappedView(static_cast<uint8_t*>(data), m_size);
}

// Leaves the source empty, so only one of the two views ever unmaps.
MappedView::MappedView(MappedView&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)) {}

MappedView& MappedView::operator=(MappedView&& other) noexcept {
    if (this != &other) {
        if (m_data)
            munmap(m_data, m_size);
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

MappedView::~MappedView() {
    if (m_data)
        munmap(m_data, m_size);
}

std::unique_ptr<Semaphore> Semaphore::create(std::string_view recordName, unsigned initialCount,
                                             Refusal* why) {
    Refusal ignored;
    Refusal& reason = why ? *why : ignored;
    const std::string name = posixObjectName(recordName);
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Made whole, with its count, before its name appears; then opened like any other.
        sem_t* made = sem_open(name.c_str(), O_CREAT | O_EXCL, kUserOnly, initialCount);
        // The sem_open handle is closed at once, because this class uses its own mapping of the
        // checked file.
        if (made != SEM_FAILED)
            sem_close(made);
        else if (errno != EEXIST) {
            reason = Refusal::Failed;
            return nullptr;
        }
        // Both a made and a found semaphore go through open's ownership check. Missing means the
        // semaphore was unlinked in between, so the make is retried.
        auto sem = open(recordName, &reason);
        if (reason != Refusal::Missing)
            return sem;
    }
    return nullptr;
}

std::unique_ptr<Semaphore> Semaphore::open(std::string_view recordName, Refusal* why) {
    Refusal ignored;
    Refusal& reason = why ? *why : ignored;
    // The semaphore's own file, opened and checked here and mapped as the library maps it,
    // so the check and the use are of the same object.
    unsigned widerMode = 0;
    // O_NOFOLLOW makes a link at the path fail with ELOOP, which keepIfOurs reports as NotOurs.
    const int fd =
        keepIfOurs(::open(semaphorePath(recordName).c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC),
                   reason, widerMode);
    if (fd < 0)
        return nullptr;
    if (objectSize(fd) < sizeof(sem_t)) {
        close(fd);
        reason = Refusal::TooSmall;
        return nullptr;
    }
    void* data = mmap(nullptr, sizeof(sem_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // The mapping stays valid after the descriptor is closed, so the descriptor is not kept.
    close(fd);
    if (data == MAP_FAILED) {
        reason = Refusal::Failed;
        return nullptr;
    }
    reason = Refusal::None;
    return std::unique_ptr<Semaphore>(new Semaphore(data, widerMode));
}

void Semaphore::unlink(std::string_view recordName) {
    if (ownedByUs(semaphorePath(recordName)))
        sem_unlink(posixObjectName(recordName).c_str());
}

Semaphore::~Semaphore() {
    // Only this mapping is undone; the semaphore itself lives until it is unlinked.
    munmap(m_handle, sizeof(sem_t));
}

bool Semaphore::wait(std::chrono::milliseconds timeout) {
    sem_t* sem = static_cast<sem_t*>(m_handle);
    const timespec deadline = deadlineAfter(timeout);
    for (;;) {
        // The same absolute deadline is reused after each EINTR, so interruptions do not lengthen
        // the total wait.
        if (sem_clockwait(sem, CLOCK_MONOTONIC, &deadline) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

void Semaphore::post() {
    sem_post(static_cast<sem_t*>(m_handle));
}

void Semaphore::signal() {
    sem_t* sem = static_cast<sem_t*>(m_handle);
    int value = 0;
    // A count already present is left as it is, rather than raised to two.
    if (sem_getvalue(sem, &value) == 0 && value > 0)
        return;
    sem_post(sem);
}

}  // namespace platform::shm
