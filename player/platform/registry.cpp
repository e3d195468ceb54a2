/*
 * Implements a hierarchical key and value store with case-insensitive names, kept on disk as one
 * folder and one record file per key. Each public call resolves a backslash path with locate(),
 * takes a flock on the key's @lock through KeyLock (shared to read, exclusive to write), and reads
 * or rewrites the whole record; writes go through a temp file and a rename. Creation walks down
 * from the root and registers each new child in its parent's list under the parent's exclusive
 * lock. Deletion removes the record first, then the folder, then the parent's entry. The root
 * folder, lock wait, report sink and fault reporter are process-wide.
 */
#include "player/platform/registry.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "player/platform/registry_write_gate.h"
#include "player/platform/system.h"
#include "player/platform/text.h"

// On-disk layout. A key is a folder below the root; the root folder itself is
// the user's root key. A key's folder name is its name folded to ASCII lower
// case, in UTF-8, with '%' and '@' written as %25 and %40, so the key's own
// files, whose names start with '@', never meet a subkey folder:
//   @key       the key's record (below); a key exists while this file exists
//   @key.tmp   the record being written; renamed over @key once synced
//   @key.bad   a record that could not be read, kept aside before a rewrite
//   @lock      flock target: exclusive for writers, shared for readers
// The record, little-endian:
//   "KRG1"
//   u32 subkey count, then per subkey: u32 byte length, UTF-8 name (as created)
//   u32 value count, then per value: u32 byte length, UTF-8 name,
//                                    u32 type, u32 data length, data bytes
// Both lists are in creation order. A subkey listed here whose folder holds no
// @key (an interrupted delete) does not count.

namespace platform::registry {

namespace fs = std::filesystem;

namespace {

constexpr char kMagic[4] = {'K', 'R', 'G', '1'};
// Name limits are counted in UTF-16 units through utf16Length, not in characters or UTF-8 bytes.
constexpr std::size_t kMaxKeyNameUnits = 255;
constexpr std::size_t kMaxValueNameUnits = 16383;
// Bounds the retries of a lock acquire whose @lock file was replaced, and the passes of setValue
// after a concurrent delete.
constexpr int kAttempts = 8;

// --- guarded by g_rootMutex; any thread
std::mutex g_rootMutex;
fs::path g_root;  // empty: the default below the config folder
std::chrono::milliseconds g_lockWait{2000};
std::function<void(const std::string&)> g_reportSink;

std::chrono::milliseconds lockWait() {
    std::lock_guard lock(g_rootMutex);
    return g_lockWait;
}

// The sink is copied under the mutex and called outside it, so a sink that calls a setter does not
// deadlock on g_rootMutex.
void report(const std::string& line) {
    std::function<void(const std::string&)> sink;
    {
        std::lock_guard lock(g_rootMutex);
        sink = g_reportSink;
    }
    if (sink) {
        sink(line);
    }
}

void onLockTimer(int) {}

// The signal that ends a lock wait; its handler does nothing, and is installed
// without SA_RESTART so the blocked flock returns EINTR.
int lockTimerSignal() {
    // Installed once, by the first lock wait on any thread, through the static initializer.
    // sa_flags stays zero.
    static const int number = [] {
        const int n = SIGRTMIN + 7;
        struct sigaction action {};
        action.sa_handler = onLockTimer;
        sigemptyset(&action.sa_mask);
        sigaction(n, &action, nullptr);
        return n;
    }();
    return number;
}

std::function<void(const Fault&)> g_faultReporter;  // guarded by g_rootMutex

// Records are small; one far larger is damaged and not read into memory.
constexpr std::uintmax_t kMaxRecordBytes = 64u << 20;

void reportFault(const std::string& what, bool writeLost) {
    // errno is captured first, before the mutex or the reporter can change it. A zero errno adds
    // no reason to the message.
    const int code = errno;
    std::function<void(const Fault&)> reporter;
    {
        std::lock_guard lock(g_rootMutex);
        reporter = g_faultReporter;
    }
    if (reporter) {
        reporter({what + (code != 0 ? std::string(": ") + std::strerror(code) : ""), writeLost});
    }
}

struct Record {
    std::vector<std::wstring> subkeys;
    std::vector<Value> values;
};

// fold and sameName must agree: one names the folder and the other matches listed names.
std::wstring fold(std::wstring_view s) {
    std::wstring out(s);
    for (auto& c : out) {
        c = asciiToLower(c);
    }
    return out;
}

// Compares the way fold() does without building folded copies, so Run and RUN are the same name.
bool sameName(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiToLower(a[i]) != asciiToLower(b[i])) {
            return false;
        }
    }
    return true;
}

bool isScalar(wchar_t c) {
    const auto cp = static_cast<uint32_t>(c);
    // Accepts only Unicode scalar values: nothing above U+10FFFF and no surrogate values.
    return cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
}

bool validKeyName(std::wstring_view name) {
    // '.' and '..' are refused because the folded name becomes a path component and they would
    // point at this folder or its parent.
    if (name.empty() || name == L"." || name == L".." || utf16Length(name) > kMaxKeyNameUnits) {
        return false;
    }
    for (wchar_t c : name) {
        // Refuses control characters, DEL and both slashes. The backslash is the path separator,
        // and '/' would split the folder path.
        if (!isScalar(c) || c < 0x20 || c == 0x7F || c == L'/' || c == L'\\') {
            return false;
        }
    }
    return true;
}

bool validValueName(std::wstring_view name) {
    // Unlike a key name, a value name may be empty. Only NUL and non-scalar characters are
    // refused.
    if (utf16Length(name) > kMaxValueNameUnits) {
        return false;
    }
    for (wchar_t c : name) {
        if (!isScalar(c) || c == 0) {
            return false;
        }
    }
    return true;
}

// Example: Foo@Bar% folds to foo@bar% and becomes foo%40bar%25. No folder name can begin with '@',
// and escaping '%' keeps the escapes unambiguous.
std::string folderName(std::wstring_view name) {
    const std::string utf8 = encodeUtf8(fold(name));
    std::string out;
    for (char c : utf8) {
        if (c == '%') {
            out += "%25";
        } else if (c == '@') {
            out += "%40";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Splits "A\\B\\C"; "" is the root key. nullopt for empty components and names
// that could leave the root.
std::optional<std::vector<std::wstring>> splitPath(std::wstring_view path) {
    std::vector<std::wstring> parts;
    if (path.empty()) {
        return parts;
    }
    std::size_t start = 0;
    while (true) {
        // Example: A\B gives the parts A and B. A doubled or trailing backslash yields an empty
        // part, which validKeyName refuses.
        const std::size_t end = path.find(L'\\', start);
        // On the last part end is npos, and substr clamps the oversized count to the rest of the
        // path.
        const std::wstring_view part = path.substr(start, end - start);
        if (!validKeyName(part)) {
            return std::nullopt;
        }
        parts.emplace_back(part);
        if (end == std::wstring_view::npos) {
            break;
        }
        start = end + 1;
    }
    return parts;
}

fs::path keyFolder(const fs::path& root, const std::vector<std::wstring>& parts,
                   std::size_t depth) {
    // depth is how many leading parts are joined: 0 gives the root folder itself, parts.size()
    // gives the key's own folder.
    fs::path dir = root;
    for (std::size_t i = 0; i < depth; ++i) {
        dir /= folderName(parts[i]);
    }
    return dir;
}

bool pathExists(const fs::path& p) {
    struct stat st {};
    // lstat does not follow a link, so the entry itself is tested.
    return lstat(p.c_str(), &st) == 0;
}

// --- record encoding

void putU32(std::vector<uint8_t>& out, uint32_t v) {
    // Little-endian: 0x01020304 is written as 04 03 02 01.
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

void putName(std::vector<uint8_t>& out, std::wstring_view name) {
    const std::string utf8 = encodeUtf8(name);
    putU32(out, static_cast<uint32_t>(utf8.size()));
    out.insert(out.end(), utf8.begin(), utf8.end());
}

std::vector<uint8_t> encodeRecord(const Record& r) {
    std::vector<uint8_t> out(kMagic, kMagic + 4);
    // Counts and lengths are stored in 32 bits. setValue refuses data longer than UINT32_MAX so
    // that a value's length fits.
    putU32(out, static_cast<uint32_t>(r.subkeys.size()));
    for (const auto& s : r.subkeys) {
        putName(out, s);
    }
    putU32(out, static_cast<uint32_t>(r.values.size()));
    for (const auto& v : r.values) {
        putName(out, v.name);
        putU32(out, static_cast<uint32_t>(v.type));
        putU32(out, static_cast<uint32_t>(v.data.size()));
        out.insert(out.end(), v.data.begin(), v.data.end());
    }
    return out;
}

class Reader {
public:
    explicit Reader(std::span<const uint8_t> bytes) : m_bytes(bytes) {}
    bool u32(uint32_t& v) {
        // Compares the bytes remaining rather than m_pos + 4, which cannot wrap because m_pos
        // never exceeds the size.
        if (m_bytes.size() - m_pos < 4) {
            return false;
        }
        v = 0;
        for (int i = 0; i < 4; ++i) {
            v |= uint32_t{m_bytes[m_pos + i]} << (8 * i);
        }
        m_pos += 4;
        return true;
    }
    bool bytes(uint32_t n, std::span<const uint8_t>& out) {
        // A length near 2^32 read from a damaged file fails here instead of wrapping.
        if (m_bytes.size() - m_pos < n) {
            return false;
        }
        out = m_bytes.subspan(m_pos, n);
        m_pos += n;
        return true;
    }
    bool name(std::wstring& out) {
        uint32_t n = 0;
        std::span<const uint8_t> raw;
        if (!u32(n) || !bytes(n, raw)) {
            return false;
        }
        // Names must be strict UTF-8. A bad sequence makes the whole record unreadable.
        auto decoded = decodeUtf8Strict(
            std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()));
        if (!decoded) {
            return false;
        }
        out = std::move(*decoded);
        return true;
    }
    bool atEnd() const { return m_pos == m_bytes.size(); }

private:
    std::span<const uint8_t> m_bytes;
    std::size_t m_pos = 0;
};

std::optional<Record> decodeRecord(std::span<const uint8_t> bytes) {
    // Any fault, from the magic to trailing bytes, rejects the whole record rather than keeping
    // what was read.
    if (bytes.size() < 4 || std::memcmp(bytes.data(), kMagic, 4) != 0) {
        return std::nullopt;
    }
    Reader in(bytes.subspan(4));
    Record r;
    uint32_t count = 0;
    if (!in.u32(count)) {
        return std::nullopt;
    }
    for (uint32_t i = 0; i < count; ++i) {
        std::wstring name;
        // Subkey names are checked again because they later become folder names.
        if (!in.name(name) || !validKeyName(name)) {
            return std::nullopt;
        }
        r.subkeys.push_back(std::move(name));
    }
    if (!in.u32(count)) {
        return std::nullopt;
    }
    for (uint32_t i = 0; i < count; ++i) {
        Value v;
        uint32_t type = 0, size = 0;
        std::span<const uint8_t> data;
        if (!in.name(v.name) || !in.u32(type) || !in.u32(size) || !in.bytes(size, data)) {
            return std::nullopt;
        }
        // The stored type number is taken as it is, without checking it against the ValueType
        // members.
        v.type = static_cast<ValueType>(type);
        v.data.assign(data.begin(), data.end());
        r.values.push_back(std::move(v));
    }
    if (!in.atEnd()) {
        return std::nullopt;
    }
    return r;
}

// --- files

bool readAll(const fs::path& file, std::vector<uint8_t>& out) {
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return false;
    }
    out.clear();
    struct stat info {};
    // A file over kMaxRecordBytes is not read. out becomes one zero byte, which fails the magic
    // check, so the caller sees Corrupt rather than Missing.
    if (fstat(fd, &info) == 0 && static_cast<std::uintmax_t>(info.st_size) > kMaxRecordBytes) {
        close(fd);
        out.assign(1, 0);  // read as damaged: no record is this large
        return true;
    }
    uint8_t buf[16384];
    bool ok = true;
    while (true) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) {
            break;
        }
        out.insert(out.end(), buf, buf + n);
    }
    close(fd);
    return ok;
}

bool writeAll(int fd, std::span<const uint8_t> data) {
    std::size_t pos = 0;
    while (pos < data.size()) {
        const ssize_t n = write(fd, data.data() + pos, data.size() - pos);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A zero-byte write counts as failure, so the loop cannot spin.
        if (n <= 0) {
            return false;
        }
        pos += static_cast<std::size_t>(n);
    }
    return true;
}

// Failures are ignored: the rename has already happened, and only whether it is durable is at
// stake.
void syncFolder(const fs::path& dir) {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// Temp file, fsync, rename, fsync of the folder: a crash leaves the old record
// or the new one, never a mix.
bool writeRecord(const fs::path& dir, const Record& r) {
    const fs::path tmp = dir / "@key.tmp";
    const std::vector<uint8_t> bytes = encodeRecord(r);
    // O_TRUNC reuses a @key.tmp left by an earlier crash. O_NOFOLLOW refuses one that is a link.
    const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        reportFault("a settings record could not be created", true);
        return false;
    }
    const bool written = writeAll(fd, bytes) && fsync(fd) == 0;
    const bool closed = close(fd) == 0;
    // On any failure the temp file is removed and @key is untouched, so the key keeps its last
    // complete record.
    if (!written || !closed || rename(tmp.c_str(), (dir / "@key").c_str()) != 0) {
        reportFault("a settings record could not be written", true);
        unlink(tmp.c_str());
        return false;
    }
    syncFolder(dir);
    return true;
}

enum class Load { Ok, Missing, Corrupt };

// A record that cannot be opened is Missing. One that opens but does not decode is Corrupt and
// leaves r empty.
Load loadRecord(const fs::path& dir, Record& r) {
    std::vector<uint8_t> bytes;
    if (!readAll(dir / "@key", bytes)) {
        return Load::Missing;
    }
    auto decoded = decodeRecord(bytes);
    if (!decoded) {
        r = {};
        return Load::Corrupt;
    }
    r = std::move(*decoded);
    return Load::Ok;
}

// Loads for a rewrite; an unreadable record is kept aside rather than lost.
bool loadForWrite(const fs::path& dir, Record& r, bool isRoot) {
    switch (loadRecord(dir, r)) {
        case Load::Ok:
            return true;
        case Load::Missing:
            r = {};
            // A missing record is acceptable only at the root, whose record may not exist yet.
            // Anywhere else it means the key was deleted.
            return isRoot;
        case Load::Corrupt: {
            // One kept aside, the newest, bounded: the rename replaces an older one.
            const fs::path bad = dir / "@key.bad";
            // Example: a damaged @key is renamed to @key.bad, replacing any earlier one, and cut
            // down to kMaxBadRecordBytes. The caller then writes a fresh record from the empty r.
            if (rename((dir / "@key").c_str(), bad.c_str()) == 0) {
                struct stat info {};
                if (lstat(bad.c_str(), &info) == 0 &&
                    static_cast<std::uintmax_t>(info.st_size) > kMaxBadRecordBytes) {
                    (void)truncate(bad.c_str(), static_cast<off_t>(kMaxBadRecordBytes));
                }
                // Cleared so the report carries no unrelated reason.
                errno = 0;
                reportFault("an unreadable settings record was moved aside as @key.bad", false);
            }
            // True even when the rename failed, so the rewrite goes ahead over the damaged record.
            return true;
        }
    }
    return false;
}

// flock on the key's @lock. Closing the descriptor releases it; a lock file
// unlinked by a concurrent delete while we waited is detected and retried.
class KeyLock {
public:
    KeyLock() = default;
    KeyLock(const KeyLock&) = delete;
    KeyLock& operator=(const KeyLock&) = delete;
    ~KeyLock() { release(); }

    [[nodiscard]] bool acquire(const fs::path& dir, bool exclusive) {
        release();
        m_timedOut = false;
        const fs::path file = dir / "@lock";
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            // O_CREAT makes the lock file on first use. A missing folder makes open fail, with no
            // retry.
            const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (fd < 0) {
                return false;  // the key's folder is gone
            }
            const LockResult locked = lockWithin(fd, exclusive);
            if (locked != LockResult::Held) {
                close(fd);
                m_timedOut = locked == LockResult::TimedOut;
                if (m_timedOut) {
                    report("registry: key " + dir.filename().string() + " stayed locked for " +
                           std::to_string(lockWait().count()) + " ms; the call failed");
                }
                return false;
            }
            struct stat held {
            }, current{};
            // If a delete unlinked @lock while this thread waited, the lock held is on an orphaned
            // file. The inodes then differ, the descriptor is closed and a fresh @lock is tried,
            // up to kAttempts times.
            if (fstat(fd, &held) == 0 && lstat(file.c_str(), &current) == 0 &&
                held.st_dev == current.st_dev && held.st_ino == current.st_ino) {
                m_fd = fd;
                return true;
            }
            close(fd);
        }
        return false;
    }
    // The last acquire failed because the lock stayed held (it was reported).
    bool timedOut() const { return m_timedOut; }
    void release() {
        if (m_fd >= 0) {
            close(m_fd);
            m_fd = -1;
        }
    }

private:
    // Blocks in the kernel (so waiters are served as the lock frees, not when a poll
    // happens to hit), but a timer signal ends the wait at the limit: a lock held
    // elsewhere (another player, a stuck process) cannot freeze the calling thread,
    // often the interface thread.
    enum class LockResult { Held, TimedOut, Failed };
    static LockResult lockWithin(int fd, bool exclusive) {
        const int op = exclusive ? LOCK_EX : LOCK_SH;
        // A free lock is taken at once without setting up a timer.
        if (flock(fd, op | LOCK_NB) == 0) {
            return LockResult::Held;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            return LockResult::Failed;
        }
        const std::chrono::milliseconds wait = lockWait();
        const auto deadline = std::chrono::steady_clock::now() + wait;
        const int signal = lockTimerSignal();
        sigevent event{};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = signal;
        // The timer signal goes to this thread alone, so only this thread's flock is interrupted.
        event._sigev_un._tid = static_cast<pid_t>(syscall(SYS_gettid));  // sigev_notify_thread_id
        timer_t timer{};
        if (timer_create(CLOCK_MONOTONIC, &event, &timer) != 0) {
            return LockResult::Failed;
        }
        sigset_t only{}, previous{};
        sigemptyset(&only);
        sigaddset(&only, signal);
        // Only the timer signal is unblocked, and only for this thread while it waits. The old
        // mask is restored afterwards.
        pthread_sigmask(SIG_UNBLOCK, &only, &previous);
        // Repeats after the limit, in case the first signal came before flock blocked.
        itimerspec when{};
        when.it_value.tv_sec = wait.count() / 1000;
        // The extra nanosecond keeps it_value non-zero, since a zero value disarms the timer; a 0
        // ms wait fires after 1 ns. The 10 ms interval supplies the repeats.
        when.it_value.tv_nsec = (wait.count() % 1000) * 1000000 + 1;
        when.it_interval.tv_nsec = 10 * 1000000;
        timer_settime(timer, 0, &when, nullptr);
        LockResult result = LockResult::Failed;
        while (true) {
            if (flock(fd, op) == 0) {
                result = LockResult::Held;
                break;
            }
            // Any error other than an interrupt is Failed. An interrupt before the deadline, from
            // this or another signal, retries the flock.
            if (errno != EINTR) {
                break;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                result = LockResult::TimedOut;
                break;
            }
        }
        timer_delete(timer);
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return result;
    }

    int m_fd = -1;
    bool m_timedOut = false;
};

fs::path currentRoot() {
    std::lock_guard lock(g_rootMutex);
    if (!g_root.empty()) {
        return g_root;
    }
    if (auto config = platform::configFolder()) {
        // Without a custom root the store lives below configFolder(). With neither, the empty path
        // makes locate() and ensureRoot() fail.
        return *config / "kirun-registry";
    }
    return {};
}

bool ensureRoot(const fs::path& root) {
    if (root.empty()) {
        return false;
    }
    std::error_code ec;
    if (!fs::is_directory(root, ec)) {
        // Errors making the parents are ignored, since the mkdir below reports the outcome. EEXIST
        // covers another thread or process making the folder first.
        fs::create_directories(root.parent_path(), ec);
        if (mkdir(root.c_str(), 0700) != 0 && errno != EEXIST) {
            reportFault("the settings folder could not be made", true);
            return false;
        }
    }
    // Checked again because an EEXIST from mkdir may come from a non-folder entry.
    if (!fs::is_directory(root, ec)) {
        errno = ENOTDIR;
        reportFault("the settings folder is not a folder", true);
        return false;
    }
    return true;
}

struct Located {
    fs::path root;
    std::vector<std::wstring> parts;
    fs::path dir;
};

std::optional<Located> locate(std::wstring_view keyPath) {
    auto parts = splitPath(keyPath);
    fs::path root = currentRoot();
    if (!parts || root.empty()) {
        return std::nullopt;
    }
    // The root key's folder is the root itself.
    fs::path dir = keyFolder(root, *parts, parts->size());
    return Located{std::move(root), std::move(*parts), std::move(dir)};
}

bool keyPresent(const Located& k) {
    // The root key always exists. Any other key exists exactly while its @key file does.
    return k.parts.empty() ? true : pathExists(k.dir / "@key");
}

// Makes `name` a subkey of the key in `parentDir`, which must exist.
bool ensureChild(const fs::path& parentDir, bool parentIsRoot, const std::wstring& name) {
    KeyLock parentLock;
    // The parent's exclusive lock serializes creates of its children. Its order matches deleteKey,
    // which also locks the parent before the child.
    if (!parentLock.acquire(parentDir, true)) {
        return false;
    }
    Record parent;
    if (!loadForWrite(parentDir, parent, parentIsRoot)) {
        return false;  // deleted while we were on our way down
    }
    const fs::path childDir = parentDir / folderName(name);
    // EEXIST is accepted: the folder may remain from an interrupted delete, or a racing creator
    // may have made it.
    if (mkdir(childDir.c_str(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    {
        KeyLock childLock;
        if (!childLock.acquire(childDir, true)) {
            return false;
        }
        // The child's record is written, and its lock released, before the parent's list is
        // updated.
        if (!pathExists(childDir / "@key") && !writeRecord(childDir, Record{})) {
            return false;
        }
    }
    // Matched case-insensitively: creating run under a parent that lists Run adds nothing and
    // keeps the first spelling.
    for (const auto& s : parent.subkeys) {
        if (sameName(s, name)) {
            return true;
        }
    }
    parent.subkeys.push_back(name);
    return writeRecord(parentDir, parent);
}

bool createLocated(const Located& k) {
    if (!ensureRoot(k.root)) {
        return false;
    }
    for (std::size_t depth = 0; depth < k.parts.size(); ++depth) {
        const fs::path parentDir = keyFolder(k.root, k.parts, depth);
        const fs::path childDir = keyFolder(k.root, k.parts, depth + 1);
        // A listed, existing child needs no lock on the parent.
        if (pathExists(childDir / "@key")) {
            Record parent;
            // A missing or damaged parent record takes the locked path, where loadForWrite sets a
            // damaged one aside.
            if (loadRecord(parentDir, parent) == Load::Ok) {
                bool listed = false;
                for (const auto& s : parent.subkeys) {
                    listed = listed || sameName(s, k.parts[depth]);
                }
                if (listed) {
                    continue;
                }
            }
        }
        // depth 0 means the parent is the root, whose record may be missing.
        if (!ensureChild(parentDir, depth == 0, k.parts[depth])) {
            return false;
        }
    }
    return true;
}

bool hasLiveSubkey(const fs::path& dir) {
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        // Scans the folder rather than the record, so a subkey is found even when the parent's
        // list lacks it. Links are skipped.
        if (it->is_directory(ec) && !it->is_symlink(ec) && pathExists(it->path() / "@key")) {
            return true;
        }
    }
    return false;
}

std::vector<std::wstring> liveSubkeys(const fs::path& dir, const Record& r) {
    std::vector<std::wstring> out;
    for (const auto& s : r.subkeys) {
        // Listed names whose folder has no @key, left by an interrupted delete, are dropped here.
        if (pathExists(dir / folderName(s) / "@key")) {
            out.push_back(s);
        }
    }
    return out;
}

// Reads the record of an existing key under a shared lock.
std::optional<Record> readKey(std::wstring_view keyPath, fs::path* dirOut = nullptr) {
    auto k = locate(keyPath);
    if (!k) {
        return std::nullopt;
    }
    if (dirOut) {
        *dirOut = k->dir;
    }
    KeyLock lock;
    // The shared lock fails when the key's folder is missing, because opening @lock then fails.
    if (!lock.acquire(k->dir, false)) {
        // The root key exists even before anything was stored.
        return k->parts.empty() ? std::optional<Record>(Record{}) : std::nullopt;
    }
    Record r;
    switch (loadRecord(k->dir, r)) {
        case Load::Ok:
        // A damaged record reads as an empty key. It is only set aside on the next write.
        case Load::Corrupt:
            return r;
        case Load::Missing:
            break;
    }
    return k->parts.empty() ? std::optional<Record>(Record{}) : std::nullopt;
}

}  // namespace

bool keyExists(std::wstring_view keyPath) {
    auto k = locate(keyPath);
    return k && keyPresent(*k);
}

bool createKey(std::wstring_view keyPath) {
    auto k = locate(keyPath);
    return k && createLocated(*k);
}

bool deleteKey(std::wstring_view keyPath) {
    auto k = locate(keyPath);
    // The root key cannot be deleted.
    if (!k || k->parts.empty()) {
        return false;
    }
    const fs::path parentDir = keyFolder(k->root, k->parts, k->parts.size() - 1);
    KeyLock parentLock, childLock;
    // Parent then child, in the same order as ensureChild. A key that still holds a live subkey is
    // refused.
    if (!parentLock.acquire(parentDir, true) || !childLock.acquire(k->dir, true) ||
        !pathExists(k->dir / "@key") || hasLiveSubkey(k->dir)) {
        return false;
    }
    // The record goes first: from then on the key is gone, whatever else fails.
    if (unlink((k->dir / "@key").c_str()) != 0) {
        return false;
    }
    syncFolder(k->dir);
    std::error_code ec;
    for (fs::directory_iterator it(k->dir, ec), end; !ec && it != end; it.increment(ec)) {
        // Removes the other files, such as @key.tmp and @key.bad, but keeps @lock until last.
        // Waiters on it then see the unlink through KeyLock's inode check.
        if (!it->is_directory(ec) && it->path().filename() != "@lock") {
            unlink(it->path().c_str());
        }
    }
    unlink((k->dir / "@lock").c_str());
    childLock.release();
    rmdir(k->dir.c_str());  // may stay behind when a stale subfolder is left; harmless

    Record parent;
    const bool parentIsRoot = k->parts.size() == 1;
    // The parent lock is still held here. If the rewrite fails, only a stale entry remains, which
    // liveSubkeys skips.
    if (loadForWrite(parentDir, parent, parentIsRoot)) {
        const auto& name = k->parts.back();
        std::erase_if(parent.subkeys, [&](const std::wstring& s) { return sameName(s, name); });
        (void)writeRecord(parentDir, parent);  // a stale entry is skipped when listed
    }
    return true;
}

std::optional<KeyInfo> queryKeyInfo(std::wstring_view keyPath) {
    fs::path dir;
    auto r = readKey(keyPath, &dir);
    if (!r) {
        return std::nullopt;
    }
    KeyInfo info;
    // Only listed subkeys whose @key exists are counted.
    info.subkeyCount = static_cast<uint32_t>(liveSubkeys(dir, *r).size());
    info.valueCount = static_cast<uint32_t>(r->values.size());
    for (const auto& v : r->values) {
        // Lengths are in UTF-16 units, the same as the name limits.
        info.maxValueNameLength =
            std::max(info.maxValueNameLength, static_cast<uint32_t>(utf16Length(v.name)));
        info.maxValueDataBytes =
            std::max(info.maxValueDataBytes, static_cast<uint32_t>(v.data.size()));
    }
    return info;
}

std::vector<std::wstring> enumerateSubkeys(std::wstring_view keyPath) {
    fs::path dir;
    auto r = readKey(keyPath, &dir);
    return r ? liveSubkeys(dir, *r) : std::vector<std::wstring>{};
}

std::optional<Value> queryValue(std::wstring_view keyPath, std::wstring_view name) {
    auto r = readKey(keyPath);
    if (!r) {
        return std::nullopt;
    }
    for (auto& v : r->values) {
        // The name is matched case-insensitively, and the first match wins.
        if (sameName(v.name, name)) {
            return std::move(v);
        }
    }
    return std::nullopt;
}

std::optional<std::vector<Value>> enumerateValues(std::wstring_view keyPath) {
    auto r = readKey(keyPath);
    if (!r) {
        return std::nullopt;
    }
    return std::move(r->values);
}

bool setValue(std::wstring_view keyPath, std::wstring_view name, ValueType type,
              std::span<const uint8_t> data) {
    auto k = locate(keyPath);
    // The length must fit the record's u32 field. writeAllowed can refuse the key and name before
    // anything is created.
    if (!k || !validValueName(name) || data.size() > UINT32_MAX || !writeAllowed(keyPath, name)) {
        return false;
    }
    // A concurrent delete between creating and locking the key makes us start over.
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // Each pass makes the path again, so a key deleted after an earlier pass is recreated.
        if (!createLocated(*k)) {
            return false;
        }
        KeyLock lock;
        if (!lock.acquire(k->dir, true)) {
            if (lock.timedOut()) {
                return false;  // waited once already; a retry would wait again
            }
            // A lock that failed without timing out means the folder vanished; the next pass
            // recreates it.
            continue;
        }
        Record r;
        if (!loadForWrite(k->dir, r, k->parts.empty())) {
            // A missing record means a delete won the race after createLocated, so the loop
            // retries.
            continue;
        }
        bool replaced = false;
        // An existing value keeps its place and its first spelling; only its type and data change.
        for (auto& v : r.values) {
            if (sameName(v.name, name)) {
                v.type = type;
                v.data.assign(data.begin(), data.end());
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            // New values are appended, which keeps creation order.
            r.values.push_back(Value{std::wstring(name), type, {data.begin(), data.end()}});
        }
        return writeRecord(k->dir, r);
    }
    return false;
}

bool deleteValue(std::wstring_view keyPath, std::wstring_view name) {
    auto k = locate(keyPath);
    if (!k) {
        return false;
    }
    KeyLock lock;
    if (!lock.acquire(k->dir, true)) {
        return false;
    }
    Record r;
    // Unlike setValue, a missing or damaged record is neither set aside nor recreated; the call
    // fails.
    if (loadRecord(k->dir, r) != Load::Ok) {
        return false;
    }
    const auto removed =
        std::erase_if(r.values, [&](const Value& v) { return sameName(v.name, name); });
    // False when no value had that name, and then nothing is written.
    return removed > 0 && writeRecord(k->dir, r);
}

std::optional<uint32_t> queryDword(std::wstring_view keyPath, std::wstring_view name) {
    auto v = queryValue(keyPath, name);
    // A Dword must hold exactly four bytes. Any other type or size reads as absent.
    if (!v || v->type != ValueType::Dword || v->data.size() != 4) {
        return std::nullopt;
    }
    return uint32_t{v->data[0]} | uint32_t{v->data[1]} << 8 | uint32_t{v->data[2]} << 16 |
           uint32_t{v->data[3]} << 24;
}

bool setDword(std::wstring_view keyPath, std::wstring_view name, uint32_t value) {
    // Little-endian: 0x01020304 is stored as 04 03 02 01.
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    return setValue(keyPath, name, ValueType::Dword, bytes);
}

std::optional<std::wstring> queryString(std::wstring_view keyPath, std::wstring_view name) {
    auto v = queryValue(keyPath, name);
    if (!v || (v->type != ValueType::String && v->type != ValueType::ExpandString)) {
        return std::nullopt;
    }
    std::u16string units;
    // Data is UTF-16LE. Reading stops at the first zero unit and drops an odd final byte: 61 00 62
    // 00 00 00 gives ab.
    for (std::size_t i = 0; i + 1 < v->data.size(); i += 2) {
        const auto u = static_cast<char16_t>(v->data[i] | (v->data[i + 1] << 8));
        if (u == 0) {
            break;
        }
        units.push_back(u);
    }
    return decodeUtf16(units);
}

bool setString(std::wstring_view keyPath, std::wstring_view name, std::wstring_view value) {
    const std::u16string units = encodeUtf16(value);
    std::vector<uint8_t> bytes;
    // Stored with a terminating zero unit, so ab becomes six bytes.
    bytes.reserve(2 * (units.size() + 1));
    for (char16_t u : units) {
        bytes.push_back(static_cast<uint8_t>(u));
        bytes.push_back(static_cast<uint8_t>(u >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return setValue(keyPath, name, ValueType::String, bytes);
}

void setFaultReporter(std::function<void(const Fault&)> reporter) {
    std::lock_guard lock(g_rootMutex);
    g_faultReporter = std::move(reporter);
}

void setRootFolder(const fs::path& folder) {
    std::lock_guard lock(g_rootMutex);
    g_root = folder;
}

fs::path rootFolder() {
    return currentRoot();
}

void setLockWait(std::chrono::milliseconds wait) {
    std::lock_guard lock(g_rootMutex);
    // A negative wait is raised to zero. A zero wait still blocks in flock until the 1 ns timer
    // interrupts it, then times out.
    g_lockWait = std::max(wait, std::chrono::milliseconds(0));
}

void setReportSink(std::function<void(const std::string& line)> sink) {
    std::lock_guard lock(g_rootMutex);
    g_reportSink = std::move(sink);
}

}  // namespace platform::registry
