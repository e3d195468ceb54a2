#pragma once
// One player per user: a lock file marks the first instance, and a second
// start hands its path over through a per-user local socket. The record is a
// 32-bit tag (COPYDATA_OPEN_PATH), a 32-bit byte length and the path as
// UTF-16LE with its NUL, all little-endian; the answer is one byte, 1 when the
// record was accepted. Locking and sending need no application object.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

inline constexpr uint32_t COPYDATA_OPEN_PATH = 0x4B49524E;  // "KIRN"
// The longest path a record may carry: 32767 UTF-16 units and the NUL.
inline constexpr uint32_t kMaxHandOverBytes = 32768 * 2;

// The record's whole bytes: header and payload.
std::vector<uint8_t> encodeHandOverRecord(std::wstring_view path);
// The payload bytes of a path: UTF-16LE units and one NUL.
std::vector<uint8_t> encodeHandOverPayload(std::wstring_view path);
// The receiving side: nullopt (refused) for another tag, no data, length 0,
// above the bound or odd, or a NUL inside the path; otherwise the path with
// trailing NULs and one enclosing pair of double quotes removed (possibly empty).
std::optional<std::wstring> decodeHandOverPayload(uint32_t tag, const uint8_t* data,
                                                  uint32_t byteCount);
// The framing of received bytes: a record is taken only when the bytes end
// exactly where its length field says; more bytes, or a length above the
// bound, refuse it.
enum class HandOverFrame { Incomplete, Exact, Refused };
HandOverFrame handOverFrameState(const uint8_t* bytes, std::size_t size);
// One enclosing pair of double quotes removed; a lone quote becomes empty.
std::wstring stripEnclosingQuotes(std::wstring path);

// How long a second start looks for the first instance.
struct HandOverRetryPolicy {
    int attempts = 15;
    int intervalMs = 100;
    // True when attempt `index` (0-based) failed and another one follows.
    bool retryAfter(int index) const { return index + 1 < attempts; }
};

// The per-user folder of the lock and the socket: $XDG_RUNTIME_DIR when it is
// a private folder of this user; else <$TMPDIR or /tmp>/kirun-velvo-<uid>
// when that is (or can be made) a real folder of this user with mode 0700 and
// no link; else <home>/.kirun-velvo, made private. Another user who creates
// the shared name first gets no say.
std::string singleInstanceFolder();
// The same choice from explicit values ("" for unset).
std::string singleInstanceFolderFor(const std::string& runtimeDir, const std::string& tempDir,
                                    const std::string& homeDir);

class SingleInstance {
public:
    SingleInstance();
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    enum class Role { First, Second, Unprotected };
    // Takes the lock. Unprotected when the lock cannot be made at all (the run
    // goes on as a first instance without protection).
    Role acquire();

    // Second instance: connects (with the retry policy) and sends the record;
    // true when the first instance answered 1.
    [[nodiscard]] bool handOver(std::wstring_view absolutePath,
                                HandOverRetryPolicy policy = {}) const;

    // First instance, after the application object exists: listens for
    // records of the same user. `onRecord` runs on the GUI thread and returns
    // the answer byte's value.
    using RecordHandler = std::function<bool(uint32_t tag, const uint8_t* data, uint32_t bytes)>;
    [[nodiscard]] bool listen(RecordHandler onRecord);
    // Removes the socket and releases the lock (before a quick process end).
    void release();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace platform
