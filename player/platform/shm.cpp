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
constexpr size_t kKeptPrefixLength = 180;

bool isPlainByte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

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

uint64_t fnv1a64(std::string_view text) {
    uint64_t h = 14695981039346656037ull;
    for (const unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

size_t objectSize(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_size < 0)
        return 0;
    return static_cast<size_t>(st.st_size);
}

timespec deadlineAfter(std::chrono::milliseconds timeout) {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const long long ns = ts.tv_nsec + static_cast<long long>(timeout.count()) * 1'000'000;
    ts.tv_sec += static_cast<time_t>(ns / 1'000'000'000);
    ts.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    return ts;
}

std::string& namePrefix() {
    static std::string prefix;
    return prefix;
}

}  // namespace

void setObjectNamePrefix(std::string_view prefix) {
    namePrefix() = prefix.empty() ? std::string() : escaped(prefix) + ".";
}

std::string posixObjectName(std::string_view recordName, std::string_view kind) {
    std::string name = escaped(recordName);
    if (name.size() > kMaxEscapedLength) {
        char hash[24];
        std::snprintf(hash, sizeof hash, "~%016llx",
                      static_cast<unsigned long long>(fnv1a64(recordName)));
        name.resize(kKeptPrefixLength);
        name += hash;
    }
    if (!kind.empty())
        name += "." + escaped(kind);
    return "/" + namePrefix() + name;
}

std::unique_ptr<Mapping> Mapping::create(std::string_view recordName, size_t size,
                                         std::string_view kind) {
    if (size == 0)
        return nullptr;
    const std::string name = posixObjectName(recordName, kind);
    const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kUserOnly);
    if (fd < 0)
        return nullptr;
    size_t have = objectSize(fd);
    // An empty object is one just made (here or by another process): give it its size.
    if (have == 0 && ftruncate(fd, static_cast<off_t>(size)) == 0)
        have = objectSize(fd);
    if (have < size) {
        close(fd);
        return nullptr;
    }
    return std::unique_ptr<Mapping>(new Mapping(fd, size));
}

std::unique_ptr<Mapping> Mapping::open(std::string_view recordName, size_t size,
                                       std::string_view kind) {
    if (size == 0)
        return nullptr;
    const std::string name = posixObjectName(recordName, kind);
    const int fd = shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    if (objectSize(fd) < size) {
        close(fd);
        return nullptr;
    }
    return std::unique_ptr<Mapping>(new Mapping(fd, size));
}

void Mapping::unlink(std::string_view recordName, std::string_view kind) {
    shm_unlink(posixObjectName(recordName, kind).c_str());
}

Mapping::~Mapping() {
    close(m_fd);
}

bool Mapping::fits() const {
    return objectSize(m_fd) >= m_size;
}

MappedView Mapping::map() const {
    if (objectSize(m_fd) < m_size)
        return {};
    void* data = mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
    if (data == MAP_FAILED)
        return {};
    return MappedView(static_cast<uint8_t*>(data), m_size);
}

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

std::unique_ptr<Semaphore> Semaphore::create(std::string_view recordName, unsigned initialCount) {
    sem_t* sem = sem_open(posixObjectName(recordName).c_str(), O_CREAT, kUserOnly, initialCount);
    if (sem == SEM_FAILED)
        return nullptr;
    return std::unique_ptr<Semaphore>(new Semaphore(sem));
}

std::unique_ptr<Semaphore> Semaphore::open(std::string_view recordName) {
    sem_t* sem = sem_open(posixObjectName(recordName).c_str(), 0);
    if (sem == SEM_FAILED)
        return nullptr;
    return std::unique_ptr<Semaphore>(new Semaphore(sem));
}

void Semaphore::unlink(std::string_view recordName) {
    sem_unlink(posixObjectName(recordName).c_str());
}

Semaphore::~Semaphore() {
    sem_close(static_cast<sem_t*>(m_handle));
}

bool Semaphore::wait(std::chrono::milliseconds timeout) {
    sem_t* sem = static_cast<sem_t*>(m_handle);
    const timespec deadline = deadlineAfter(timeout);
    for (;;) {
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
    if (sem_getvalue(sem, &value) == 0 && value > 0)
        return;
    sem_post(sem);
}

}  // namespace platform::shm
