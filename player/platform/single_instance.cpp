/*
 * Decides which run is the first for this user and passes a second run's path to it over a
 * Unix-domain socket. acquire takes a Qt lock file in the folder chosen by singleInstanceFolder.
 * The run holding the lock then calls listen; a run that finds the lock held calls handOver
 * instead. handOver writes one framed record and waits for a one-byte answer. The listener checks
 * that each peer is the same user, collects bytes until handOverFrameState sees a whole record,
 * lets the handler choose the answer, and closes the connection.
 */
#include "platform/single_instance.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QTimer>

#include "platform/text.h"

namespace platform {
namespace {

constexpr const char* kLockName = "KirunVelvoPlayer_SingleInstance.lock";
constexpr const char* kSocketName = "KirunVelvoPlayer_SingleInstance.sock";
// The header is the tag and the payload length, four bytes each.
constexpr uint32_t kHeaderBytes = 8;
// How long a connection may take to deliver its whole record before the listener aborts it.
constexpr int kReceiveTimeoutMs = 3000;
// The first instance opens the path before it answers; allow it some time.
constexpr int kReplyTimeoutMs = 10000;

// Low byte first, so 0x00000102 is pushed as 02 01 00 00.
void putLe32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t getLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// A real folder (not a link to one) of this user that nobody else may enter.
bool isPrivateFolder(const std::string& path) {
    // lstat makes a link to a folder fail S_ISDIR. All 077 bits must be clear, so 0700 passes and
    // 0750 does not.
    struct stat st {};
    return !path.empty() && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

std::string homeFolder() {
    // HOME is used when it is set and non-empty, then the password database; the result is empty
    // when neither has a home folder.
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return {};
}

std::string socketPath() {
    return singleInstanceFolder() + "/" + kSocketName;
}

// SO_PEERCRED reports the peer's credentials from connect time; a failed query counts as another
// user.
bool peerIsSameUser(qintptr descriptor) {
    struct ucred cred {};
    socklen_t length = sizeof(cred);
    if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0)
        return false;
    return cred.uid == ::getuid();
}

}  // namespace

// Each code point becomes one or two UTF-16 units, each written low byte first, followed by one
// NUL unit. For example, "ab" gives 61 00 62 00 00 00.
std::vector<uint8_t> encodeHandOverPayload(std::wstring_view path) {
    std::vector<uint8_t> out;
    auto unit = [&](uint16_t u) {
        out.push_back(static_cast<uint8_t>(u & 0xFF));
        out.push_back(static_cast<uint8_t>(u >> 8));
    };
    for (wchar_t wc : path) {
        // Surrogates that isEscapedFileNameByte does not accept, and values past 0x10FFFF, become
        // U+FFFD.
        auto c = static_cast<uint32_t>(wc);
        // A file name's undecodable bytes pass as lone units.
        if (c >= 0xD800 && c <= 0xDFFF && !isEscapedFileNameByte(c))
            c = 0xFFFD;
        if (c > 0x10FFFF)
            c = 0xFFFD;
        // For example, U+1F600 minus 0x10000 is 0xF600; its top ten bits, 0x3D, give 0xD83D and
        // its low ten bits, 0x200, give 0xDE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            unit(static_cast<uint16_t>(0xD800 + (c >> 10)));
            unit(static_cast<uint16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            unit(static_cast<uint16_t>(c));
        }
    }
    unit(0);
    return out;
}

std::vector<uint8_t> encodeHandOverRecord(std::wstring_view path) {
    const std::vector<uint8_t> payload = encodeHandOverPayload(path);
    std::vector<uint8_t> out;
    out.reserve(kHeaderBytes + payload.size());
    putLe32(out, COPYDATA_OPEN_PATH);
    // The length counts payload bytes only, NUL included, so "ab" gives length 6 and 14 bytes in
    // all.
    putLe32(out, static_cast<uint32_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

std::wstring stripEnclosingQuotes(std::wstring path) {
    if (!path.empty() && path.front() == L'"' && path.back() == L'"') {
        // A lone '"' matches at both ends and becomes empty; the size check keeps substr in range.
        path = path.size() >= 2 ? path.substr(1, path.size() - 2) : std::wstring();
    }
    return path;
}

HandOverFrame handOverFrameState(const uint8_t* bytes, std::size_t size) {
    if (size < kHeaderBytes)
        return HandOverFrame::Incomplete;
    // Bytes 0..3 are the tag, which is not checked here; the length comes from bytes 4..7.
    const uint32_t length = getLe32(bytes + 4);
    // Refused from the header alone, so an oversized claim is rejected without waiting for its
    // bytes.
    if (length > kMaxHandOverBytes)
        return HandOverFrame::Refused;
    const std::size_t whole = kHeaderBytes + length;
    if (size < whole)
        return HandOverFrame::Incomplete;
    // For example, length 6 needs 14 bytes: 13 bytes is Incomplete, 14 is Exact and 15 is Refused.
    return size == whole ? HandOverFrame::Exact : HandOverFrame::Refused;
}

std::optional<std::wstring> decodeHandOverPayload(uint32_t tag, const uint8_t* data,
                                                  uint32_t byteCount) {
    // Only whole UTF-16 units decode exactly; half of one is a damaged record.
    if (tag != COPYDATA_OPEN_PATH || data == nullptr || byteCount == 0 ||
        byteCount > kMaxHandOverBytes || byteCount % 2 != 0)
        return std::nullopt;
    std::u16string units;
    for (uint32_t i = 0; i + 1 < byteCount; i += 2) {
        units.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    }
    // Every trailing NUL goes, so "ab" followed by two NUL units decodes the same as with one.
    while (!units.empty() && units.back() == u'\0')
        units.pop_back();
    if (units.find(u'\0') != std::u16string::npos)
        return std::nullopt;  // a path holds no NUL: the length field lies
    std::wstring path;
    for (size_t i = 0; i < units.size(); ++i) {
        const uint32_t u = units[i];
        // A high surrogate followed by a low one joins into one code point, and the extra ++i
        // consumes the low unit.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            path.push_back(
                static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00)));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF && !isEscapedFileNameByte(u)) {
            path.push_back(L'\uFFFD');
        } else {
            path.push_back(static_cast<wchar_t>(u));
        }
    }
    // Quotes are stripped after the checks, so a payload of just two quotes yields an empty path
    // rather than nullopt.
    return stripEnclosingQuotes(std::move(path));
}

std::string singleInstanceFolderFor(const std::string& runtimeDir, const std::string& tempDir,
                                    const std::string& homeDir) {
    // The runtime folder is used only as found; it is never created or changed here.
    if (isPrivateFolder(runtimeDir))
        return runtimeDir;
    // A fixed name in a shared folder: anyone may make it first, so it is
    // taken only when it turns out to be ours and private.
    const std::string shared = (tempDir.empty() ? std::string("/tmp") : tempDir) + "/kirun-velvo-" +
                               std::to_string(::getuid());
    ::mkdir(shared.c_str(), 0700);
    // The mkdir result is ignored because it fails when the folder exists; this check judges
    // whatever is there.
    if (isPrivateFolder(shared))
        return shared;
    const std::string own = homeDir + "/.kirun-velvo";
    // An empty home would put the folder at the root, so nothing is created then.
    if (!homeDir.empty()) {
        ::mkdir(own.c_str(), 0700);
        struct stat st {};
        // Ours but too open (an old umask): close it; never chmod through a link.
        if (::lstat(own.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid())
            ::chmod(own.c_str(), 0700);
    }
    // Returned even when it could not be made private; acquire's isPrivateFolder check decides.
    return own;  // acquire() refuses it when it is still not private
}

std::string singleInstanceFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const char* tmp = std::getenv("TMPDIR");
    return singleInstanceFolderFor(runtime ? runtime : "", tmp ? tmp : "", homeFolder());
}

// lock is set only when acquire returns First; server and handler are set by listen.
struct SingleInstance::Impl {
    std::unique_ptr<QLockFile> lock;
    std::unique_ptr<QLocalServer> server;
    RecordHandler handler;
};

SingleInstance::SingleInstance() : m_impl(std::make_unique<Impl>()) {}

// release resets both members, so a release called earlier makes this call do nothing.
SingleInstance::~SingleInstance() {
    release();
}

SingleInstance::Role SingleInstance::acquire() {
    const std::string folder = singleInstanceFolder();
    // A folder that others could enter is not used, and the run goes on without the guard.
    if (!isPrivateFolder(folder))
        return Role::Unprotected;
    auto lock = std::make_unique<QLockFile>(QString::fromStdString(folder + "/" + kLockName));
    lock->setStaleLockTime(0);  // only a dead owner makes the lock stale
    // tryLock(0) does not wait. The lock object is kept only when the lock was taken; otherwise it
    // is destroyed on return.
    if (lock->tryLock(0)) {
        m_impl->lock = std::move(lock);
        return Role::First;
    }
    // LockFailedError means another process holds the lock; any other error, such as a permission
    // error, gives Unprotected.
    return lock->error() == QLockFile::LockFailedError ? Role::Second : Role::Unprotected;
}

bool SingleInstance::handOver(std::wstring_view absolutePath, HandOverRetryPolicy policy) const {
    const std::string path = socketPath();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must hold the path and its NUL; a longer path cannot be addressed.
    if (path.size() >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    int fd = -1;
    for (int attempt = 0; attempt < policy.attempts; ++attempt) {
        // Each attempt uses a fresh socket, and the socket from the failed attempt is closed.
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0)
            break;
        ::close(fd);
        fd = -1;
        // With the default policy of 15 attempts 100 ms apart, retryAfter(14) is false after the
        // 15th failure, so the sleeps add up to 1.4 s.
        if (!policy.retryAfter(attempt))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(policy.intervalMs));
    }
    if (fd < 0)
        return false;

    // Ten seconds for both sending and receiving, so a first instance that stops answering cannot
    // hold this run indefinitely.
    timeval timeout{kReplyTimeoutMs / 1000, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
    const std::vector<uint8_t> record = encodeHandOverRecord(absolutePath);
    size_t sent = 0;
    while (sent < record.size()) {
        // With MSG_NOSIGNAL a closed peer gives an error return instead of SIGPIPE. A partial send
        // continues from where it stopped.
        const ssize_t n = ::send(fd, record.data() + sent, record.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    uint8_t reply = 0;
    ssize_t n;
    do {
        // A timeout or a closed connection leaves n at -1 or 0, and both count as refusal.
        n = ::recv(fd, &reply, 1, 0);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    return n == 1 && reply == 1;
}

bool SingleInstance::listen(RecordHandler onRecord) {
    auto& m = *m_impl;
    // Stored before listening, so the first connection already sees the handler.
    m.handler = std::move(onRecord);
    const QString path = QString::fromStdString(socketPath());
    // We hold the lock, so a socket file left behind belongs to a dead run.
    QLocalServer::removeServer(path);
    m.server = std::make_unique<QLocalServer>();
    // Limits the socket file to this user; peerIsSameUser checks each connection again.
    m.server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m.server->listen(path)) {
        m.server.reset();
        return false;
    }
    QObject::connect(m.server.get(), &QLocalServer::newConnection, [this] {
        auto& mm = *m_impl;
        while (QLocalSocket* socket = mm.server->nextPendingConnection()) {
            // Each socket deletes itself once disconnected, together with its timer and read
            // handler, which are parented to it.
            QObject::connect(socket, &QLocalSocket::disconnected, socket,
                             &QLocalSocket::deleteLater);
            if (!peerIsSameUser(socket->socketDescriptor())) {
                socket->abort();
                continue;
            }
            // A sender that never finishes its record is dropped.
            QTimer::singleShot(kReceiveTimeoutMs, socket, [socket] { socket->abort(); });
            // One buffer per connection, shared with its read handler, because a record may arrive
            // over several readyRead signals.
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket, buffer] {
                buffer->append(socket->readAll());
                if (buffer->size() < static_cast<qsizetype>(kHeaderBytes))
                    return;
                const auto* bytes = reinterpret_cast<const uint8_t*>(buffer->constData());
                const HandOverFrame frame =
                    handOverFrameState(bytes, static_cast<std::size_t>(buffer->size()));
                if (frame == HandOverFrame::Incomplete)
                    return;
                bool accepted = false;
                if (frame == HandOverFrame::Exact) {
                    const auto& handler = m_impl->handler;
                    // The tag comes from bytes 0..3 and the payload length from bytes 4..7; the
                    // handler gets only the payload.
                    accepted = handler &&
                               handler(getLe32(bytes), bytes + kHeaderBytes, getLe32(bytes + 4));
                }
                // A refused frame is also answered, with 0, so the sender need not wait for its
                // timeout.
                const char reply = accepted ? 1 : 0;
                socket->write(&reply, 1);
                socket->flush();
                socket->disconnectFromServer();
                buffer->clear();
            });
        }
    });
    return true;
}

void SingleInstance::release() {
    auto& m = *m_impl;
    if (m.server) {
        // The socket goes before the lock, so a run that takes the lock next cannot have its new
        // socket file removed by this close.
        m.server->close();  // removes the socket file
        m.server.reset();
    }
    if (m.lock) {
        m.lock->unlock();
        m.lock.reset();
    }
}

}  // namespace platform
