#pragma once
// Per-user key/value store in place of the current user's registry hive.
// Keys are backslash-separated paths below the user's root
// ("Software\\Kirun\\VelvoPlayer"); key and value names are case-insensitive
// (ASCII) and keep the spelling they were created with. Values keep their
// Windows type and raw bytes (strings as UTF-16LE with their NUL). Every call
// opens, locks (also against other processes) and closes the key; every write
// is atomic on disk. A path component must be non-empty, not "." or "..", and
// hold no '/' or control character; "" is the root key itself. Calls on any
// other path fail.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::registry {

enum class ValueType : uint32_t {
    String = 1,        // REG_SZ
    ExpandString = 2,  // REG_EXPAND_SZ
    Binary = 3,        // REG_BINARY
    Dword = 4,         // REG_DWORD, little-endian
    MultiString = 7,   // REG_MULTI_SZ
    Qword = 11,        // REG_QWORD, little-endian
};

struct Value {
    std::wstring name;
    ValueType type = ValueType::Binary;
    std::vector<uint8_t> data;
};

struct KeyInfo {
    uint32_t subkeyCount = 0;
    uint32_t valueCount = 0;
    uint32_t maxValueNameLength = 0;  // in UTF-16 units, without NUL
    uint32_t maxValueDataBytes = 0;
};

bool keyExists(std::wstring_view keyPath);
// Creates the key and any missing parents; true when it exists afterwards.
[[nodiscard]] bool createKey(std::wstring_view keyPath);
// Deletes a key that has no subkeys; false when missing or it has subkeys.
[[nodiscard]] bool deleteKey(std::wstring_view keyPath);
std::optional<KeyInfo> queryKeyInfo(std::wstring_view keyPath);
// Subkey names, in creation order.
std::vector<std::wstring> enumerateSubkeys(std::wstring_view keyPath);

// nullopt when the key or value is missing.
std::optional<Value> queryValue(std::wstring_view keyPath, std::wstring_view name);
// Values in creation order; nullopt when the key is missing.
std::optional<std::vector<Value>> enumerateValues(std::wstring_view keyPath);
// Creates the key when missing; replaces a value of the same name (any case),
// keeping its place and spelling. Any type number is kept as given. Fails for a
// name holding NUL or a surrogate.
[[nodiscard]] bool setValue(std::wstring_view keyPath, std::wstring_view name, ValueType type,
                            std::span<const uint8_t> data);
[[nodiscard]] bool deleteValue(std::wstring_view keyPath, std::wstring_view name);

// Typed helpers over the calls above.
std::optional<uint32_t> queryDword(std::wstring_view keyPath, std::wstring_view name);
[[nodiscard]] bool setDword(std::wstring_view keyPath, std::wstring_view name, uint32_t value);
// REG_SZ or REG_EXPAND_SZ (not expanded), up to the first NUL.
std::optional<std::wstring> queryString(std::wstring_view keyPath, std::wstring_view name);
// Stores REG_SZ as UTF-16LE with its terminating NUL.
[[nodiscard]] bool setString(std::wstring_view keyPath, std::wstring_view name,
                             std::wstring_view value);

// The folder holding the store; defaults to $XDG_CONFIG_HOME/kirun-registry
// (~/.config/kirun-registry). Tests point it at a temporary folder; an empty
// path restores the default.
void setRootFolder(const std::filesystem::path& folder);
std::filesystem::path rootFolder();

// A key's lock (held by another thread or process) is waited for at most this long
// (2 s by default); the call then fails and the report sink hears of it.
void setLockWait(std::chrono::milliseconds wait);
// Receives one line per lock wait that ran out (any thread). Empty: nothing is reported.
void setReportSink(std::function<void(const std::string& line)> sink);

// Told (on the writing thread) when the store cannot do what it was asked:
// the root folder cannot be made, a record cannot be written (full disk,
// no access), or an unreadable record was moved aside. One short sentence
// naming no path; writeLost is true when a write was lost.
struct Fault {
    std::string what;
    bool writeLost;
};
void setFaultReporter(std::function<void(const Fault&)> reporter);

// An unreadable record is kept aside as @key.bad: only the newest one, and at
// most this many bytes of it.
inline constexpr std::uintmax_t kMaxBadRecordBytes = 1u << 20;

}  // namespace platform::registry
