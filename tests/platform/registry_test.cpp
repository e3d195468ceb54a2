/*
 * Tests a registry-style store of keys and typed values kept in files under a root folder that
 * each test sets to its own temporary directory. Values are written and read back through raw and
 * typed helpers, then checked for byte layout, ASCII case folding with the first spelling kept,
 * creation order, key statistics and deletion rules. The on-disk form is checked too: lowercased
 * folders each hold an @key record and an @lock file, with 0700 folders and 0600 files. Damaged
 * records are moved aside, lost writes are reported, and bad paths are rejected. Separate
 * processes and threads write under the lock, and an injected hook makes chosen writes fail.
 */
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "player/platform/registry.h"
#include "player/platform/text.h"
#include "tests/support/hooks/registry_write_fault.h"

namespace {

namespace fs = std::filesystem;
using namespace platform::registry;

// Gives wide names a UTF-8 form for failure messages.
std::string encodeName(std::wstring_view s) {
    return platform::encodeUtf8(s);
}

// The backslash-separated key path that most tests write under.
constexpr wchar_t kKey[] = L"Software\\Kirun\\VelvoPlayer";

class RegistryTest : public ::testing::Test {
protected:
    // mkdtemp makes a fresh base folder; the root is a subfolder the store creates itself, which
    // leaves m_base free for checking that nothing appears beside the root.
    void SetUp() override {
        char pattern[] = "/tmp/platform-registry-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_base = pattern;
        m_root = m_base / "root";
        setRootFolder(m_root);
    }
    void TearDown() override {
        // An empty path returns the store to its default root, as RootIsInjectable shows.
        setRootFolder({});
        fs::remove_all(m_base);
    }

    // Gives an empty list when the key is missing, the same as for a key with no values.
    std::vector<std::wstring> valueNames(std::wstring_view key) {
        std::vector<std::wstring> names;
        auto values = enumerateValues(key);
        if (values) {
            for (const auto& v : *values) {
                names.push_back(v.name);
            }
        }
        return names;
    }

    fs::path m_base;
    fs::path m_root;
};

// A repeatable byte pattern i*7+3 that wraps at 256: index 0 gives 3, 1 gives 10, 37 gives
// 262-256=6.
std::vector<uint8_t> allBytes(std::size_t n) {
    std::vector<uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        v[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    return v;
}

// Each value must come back with its exact type and bytes, including 100000-byte data, empty data
// and a name holding a non-BMP character and a backslash, and enumeration must list them in the
// order they were written.
TEST_F(RegistryTest, EveryValueTypeRoundTripsInOrder) {
    const struct {
        std::wstring name;
        uint32_t type;
        std::vector<uint8_t> data;
    } cases[] = {
        {L"sz", 1, {'h', 0, 'i', 0, 0, 0}},
        {L"expand", 2, {'%', 0, 'X', 0, '%', 0, 0, 0}},
        {L"binary", 3, allBytes(100000)},
        {L"dword", 4, {0x78, 0x56, 0x34, 0x12}},
        {L"bigEndian", 5, {0x12, 0x34, 0x56, 0x78}},  // types beyond the enum still copy
        {L"multi", 7, {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}},
        {L"qword", 11, {1, 2, 3, 4, 5, 6, 7, 8}},
        {L"none", 0, {}},
        {L"", 1, {'d', 0, 0, 0}},  // the default value has an empty name
        {L"n\u00E4me \U0001F600\\x", 3, {0xFF}},
    };
    for (const auto& c : cases) {
        // Raw type numbers are cast so that types 5, 7 and 11 are stored as well.
        ASSERT_TRUE(setValue(kKey, c.name, static_cast<ValueType>(c.type), c.data));
    }
    for (const auto& c : cases) {
        const auto v = queryValue(kKey, c.name);
        ASSERT_TRUE(v) << encodeName(c.name);
        EXPECT_EQ(static_cast<uint32_t>(v->type), c.type);
        EXPECT_EQ(v->data, c.data);
    }
    const auto all = enumerateValues(kKey);
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), std::size(cases));
    for (std::size_t i = 0; i < all->size(); ++i) {
        EXPECT_EQ((*all)[i].name, cases[i].name);
        EXPECT_EQ((*all)[i].data, cases[i].data);
    }
}

TEST_F(RegistryTest, TypedHelpers) {
    // Stored little-endian: 0x3F59999A becomes 9A 99 59 3F, as the next check confirms.
    ASSERT_TRUE(setDword(kKey, L"volume", 0x3F59999A));
    EXPECT_EQ(queryDword(kKey, L"volume"), 0x3F59999Au);
    EXPECT_EQ(queryValue(kKey, L"volume")->data, (std::vector<uint8_t>{0x9A, 0x99, 0x59, 0x3F}));

    ASSERT_TRUE(setString(kKey, L"Language", L"Ab\U0001F600"));
    const auto raw = queryValue(kKey, L"Language");
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->type, ValueType::String);
    // The string is stored as UTF-16LE, the emoji as a surrogate pair, and ended by two zero
    // bytes.
    EXPECT_EQ(raw->data, (std::vector<uint8_t>{'A', 0, 'b', 0, 0x3D, 0xD8, 0x00, 0xDE, 0, 0}));
    EXPECT_EQ(queryString(kKey, L"Language"), L"Ab\U0001F600");

    // Wrong types are not read through the typed helpers.
    EXPECT_FALSE(queryString(kKey, L"volume"));
    EXPECT_FALSE(queryDword(kKey, L"Language"));
    const uint8_t three[] = {1, 2, 3};
    // A Dword value shorter than four bytes can be stored but is not read back by queryDword.
    ASSERT_TRUE(setValue(kKey, L"short", ValueType::Dword, three));
    EXPECT_FALSE(queryDword(kKey, L"short"));

    // Expandable strings read unexpanded, up to the first NUL; odd byte ignored.
    const uint8_t expand[] = {'%', 0, 'A', 0, 0, 0, 'B', 0, 'C'};
    ASSERT_TRUE(setValue(kKey, L"path", ValueType::ExpandString, expand));
    // Reading stops at the first UTF-16 NUL, so B is never reached and the odd trailing byte C
    // does not matter.
    EXPECT_EQ(queryString(kKey, L"path"), L"%A");
    const uint8_t noNul[] = {'x', 0, 'y'};
    ASSERT_TRUE(setValue(kKey, L"plain", ValueType::String, noNul));
    // With no terminator the whole units are kept: 'x' is read and the lone 'y' byte is dropped.
    EXPECT_EQ(queryString(kKey, L"plain"), L"x");

    EXPECT_FALSE(queryDword(kKey, L"missing"));
    // A missing value and a missing key both give an empty result.
    EXPECT_FALSE(queryDword(L"Software\\Nowhere", L"volume"));
}

// The second write targets the same key and value under other casing and overwrites it, while
// listings keep the first spellings: Volume, Kirun, Software.
TEST_F(RegistryTest, NamesAreCaseInsensitiveAndKeepSpelling) {
    ASSERT_TRUE(setDword(kKey, L"Volume", 1));
    ASSERT_TRUE(setDword(L"SOFTWARE\\kirun\\VELVOPLAYER", L"VOLUME", 2));
    EXPECT_EQ(queryDword(L"software\\KIRUN\\velvoplayer", L"vOlUmE"), 2u);
    EXPECT_EQ(valueNames(kKey), std::vector<std::wstring>{L"Volume"});
    EXPECT_EQ(enumerateSubkeys(L"software"), std::vector<std::wstring>{L"Kirun"});
    EXPECT_EQ(enumerateSubkeys(L""), std::vector<std::wstring>{L"Software"});

    // Only ASCII folds.
    ASSERT_TRUE(setDword(kKey, L"\u00C4", 1));
    ASSERT_TRUE(setDword(kKey, L"\u00E4", 2));
    EXPECT_EQ(queryDword(kKey, L"\u00C4"), 1u);
    EXPECT_EQ(queryDword(kKey, L"\u00E4"), 2u);
    ASSERT_TRUE(createKey(L"Software\\\u00C4"));
    ASSERT_TRUE(createKey(L"Software\\\u00E4"));
    EXPECT_EQ(enumerateSubkeys(L"Software"),
              (std::vector<std::wstring>{L"Kirun", L"\u00C4", L"\u00E4"}));
}

// Order follows creation: replacing a value keeps its place, while deleting and re-adding moves it
// to the end; subkeys are also listed in creation order, not alphabetically.
TEST_F(RegistryTest, EnumerationKeepsCreationOrder) {
    for (const wchar_t* n : {L"c", L"a", L"b"}) {
        ASSERT_TRUE(setDword(kKey, n, 1));
    }
    ASSERT_TRUE(setDword(kKey, L"A", 5));  // replacing keeps the place
    EXPECT_EQ(valueNames(kKey), (std::vector<std::wstring>{L"c", L"a", L"b"}));
    ASSERT_TRUE(deleteValue(kKey, L"a"));
    ASSERT_TRUE(setDword(kKey, L"a", 1));
    EXPECT_EQ(valueNames(kKey), (std::vector<std::wstring>{L"c", L"b", L"a"}));

    for (const wchar_t* n : {L"Zeta", L"Mid", L"Alpha"}) {
        ASSERT_TRUE(createKey(std::wstring(kKey) + L"\\" + n));
    }
    EXPECT_EQ(enumerateSubkeys(kKey), (std::vector<std::wstring>{L"Zeta", L"Mid", L"Alpha"}));
}

TEST_F(RegistryTest, QueryKeyInfoCountsUtf16Units) {
    // A key that does not exist has no info; an empty key reports zero values and a zero name
    // length.
    EXPECT_FALSE(queryKeyInfo(kKey));
    ASSERT_TRUE(createKey(kKey));
    auto info = queryKeyInfo(kKey);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->valueCount, 0u);
    EXPECT_EQ(info->maxValueNameLength, 0u);

    ASSERT_TRUE(setDword(kKey, L"abc", 1));
    ASSERT_TRUE(setValue(kKey, L"\U0001F600\U0001F600x", ValueType::Binary, allBytes(300)));
    ASSERT_TRUE(setString(kKey, L"s", L"hello"));
    ASSERT_TRUE(createKey(std::wstring(kKey) + L"\\One"));
    ASSERT_TRUE(createKey(std::wstring(kKey) + L"\\Two\\Deeper"));
    info = queryKeyInfo(kKey);
    ASSERT_TRUE(info);
    // Only direct children count: One and Two, not Two\Deeper.
    EXPECT_EQ(info->subkeyCount, 2u);
    EXPECT_EQ(info->valueCount, 3u);
    // Lengths count UTF-16 units: each emoji is a surrogate pair, so 2+2+1=5, longer than "abc" at
    // 3.
    EXPECT_EQ(info->maxValueNameLength, 5u);  // two surrogate pairs and 'x'
    // The 300 bytes of binary data beat "hello" stored as UTF-16 with its terminator and the
    // four-byte dword.
    EXPECT_EQ(info->maxValueDataBytes, 300u);
}

TEST_F(RegistryTest, DeletingValuesAndKeys) {
    const std::wstring child = std::wstring(kKey) + L"\\Child";
    ASSERT_TRUE(setDword(kKey, L"v", 1));
    ASSERT_TRUE(setDword(child, L"w", 2));

    // Deleting fails for a missing value or key, and the value name matches without regard to
    // case.
    EXPECT_FALSE(deleteValue(kKey, L"missing"));
    EXPECT_FALSE(deleteValue(L"Software\\Nowhere", L"v"));
    EXPECT_TRUE(deleteValue(kKey, L"V"));
    EXPECT_FALSE(queryValue(kKey, L"v"));

    // A key with subkeys, the empty root path and a missing key cannot be deleted.
    EXPECT_FALSE(deleteKey(kKey)) << "a key with subkeys stays";
    EXPECT_TRUE(keyExists(kKey));
    EXPECT_FALSE(deleteKey(L""));
    EXPECT_FALSE(deleteKey(L"Software\\Nowhere"));

    EXPECT_TRUE(deleteKey(std::wstring(kKey) + L"\\CHILD"));
    EXPECT_FALSE(keyExists(child));
    EXPECT_FALSE(enumerateValues(child));
    // Once its child is gone, the key can be deleted; its parent stays with no subkeys, and the
    // lowercased folder is removed from disk.
    EXPECT_TRUE(deleteKey(kKey));
    EXPECT_FALSE(keyExists(kKey));
    EXPECT_TRUE(keyExists(L"Software\\Kirun"));
    EXPECT_TRUE(enumerateSubkeys(L"Software\\Kirun").empty());
    EXPECT_FALSE(fs::exists(m_root / "software" / "kirun" / "velvoplayer"));

    // Recreated keys start empty.
    ASSERT_TRUE(setDword(child, L"x", 3));
    EXPECT_FALSE(queryValue(child, L"w"));
    EXPECT_EQ(queryDword(child, L"x"), 3u);
}

TEST_F(RegistryTest, WritesAreAtomicAndPrivate) {
    // A crash mid-write leaves a stale temp file; it must not be read or kept.
    ASSERT_TRUE(setDword(kKey, L"keep", 7));
    const fs::path dir = m_root / "software" / "kirun" / "velvoplayer";
    // A leftover temporary record beside @key must not affect reads.
    std::ofstream(dir / "@key.tmp") << "half-written garbage";
    EXPECT_EQ(queryDword(kKey, L"keep"), 7u);

    // After 50 rewrites the last value, 49, wins, and the other value is untouched.
    for (uint32_t i = 0; i < 50; ++i) {
        ASSERT_TRUE(setDword(kKey, L"counter", i));
    }
    ASSERT_TRUE(createKey(L"Software\\Other"));
    EXPECT_EQ(queryDword(kKey, L"keep"), 7u);
    EXPECT_EQ(queryDword(kKey, L"counter"), 49u);

    // Only @key and @lock may remain anywhere, so later writes have removed the stale temporary
    // file. Folders must be 0700 and files 0600; lstat reports links themselves rather than their
    // targets.
    for (const auto& entry : fs::recursive_directory_iterator(m_root)) {
        struct stat st {};
        ASSERT_EQ(lstat(entry.path().c_str(), &st), 0);
        if (entry.is_directory()) {
            EXPECT_EQ(st.st_mode & 0777, 0700u) << entry.path();
            continue;
        }
        const auto name = entry.path().filename().string();
        EXPECT_TRUE(name == "@key" || name == "@lock") << "leftover " << entry.path();
        EXPECT_EQ(st.st_mode & 0777, 0600u) << entry.path();
    }
}

TEST_F(RegistryTest, UnreadableRecordIsKeptAside) {
    ASSERT_TRUE(setDword(kKey, L"old", 1));
    const fs::path dir = m_root / "software" / "kirun" / "velvoplayer";
    // The record is overwritten with a few bytes that do not form a valid record; the key still
    // exists, but its old values cannot be read.
    std::ofstream(dir / "@key", std::ios::trunc) << "KRG1\x05";
    EXPECT_TRUE(keyExists(kKey));
    EXPECT_FALSE(queryValue(kKey, L"old"));
    // Writing starts a new record and moves the damaged one to @key.bad.
    ASSERT_TRUE(setDword(kKey, L"new", 2));
    EXPECT_EQ(queryDword(kKey, L"new"), 2u);
    EXPECT_TRUE(fs::exists(dir / "@key.bad"));

    // A huge damaged record is kept aside bounded, and only the newest one.
    std::vector<Fault> faults;
    setFaultReporter([&](const Fault& fault) { faults.push_back(fault); });
    {
        std::ofstream out(dir / "@key", std::ios::trunc | std::ios::binary);
        // The same four-character prefix followed by 3u<<20 = 3145728 bytes, a damaged record
        // larger than the bad copy may be.
        out << "KRG1" << std::string(3u << 20, '\x7f');
    }
    ASSERT_TRUE(setDword(kKey, L"again", 3));
    // The new bad copy replaces the previous one and is cut to kMaxBadRecordBytes; the single
    // fault has writeLost false because the new write succeeded, and its text must not contain the
    // root path.
    EXPECT_EQ(fs::file_size(dir / "@key.bad"), kMaxBadRecordBytes);
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_FALSE(faults[0].writeLost);
    EXPECT_EQ(faults[0].what.find(m_root.string()), std::string::npos);  // names no path
    setFaultReporter({});
}

// A configuration folder that is a file, or one nobody may write: the write
// fails, and the reporter hears of the loss.
TEST_F(RegistryTest, LostWritesAreReported) {
    std::vector<Fault> faults;
    setFaultReporter([&](const Fault& fault) { faults.push_back(fault); });
    // A regular file now sits where the root folder would be created, so the write cannot reach
    // the disk.
    std::ofstream(m_root) << "a file where the folder belongs";
    EXPECT_FALSE(setDword(kKey, L"x", 1));
    ASSERT_FALSE(faults.empty());
    EXPECT_TRUE(faults.back().writeLost);
    setFaultReporter({});
}

TEST_F(RegistryTest, PathsNeverLeaveTheRoot) {
    // The escape is split into two literals so that \x01 does not absorb the b as another hex
    // digit; the list covers dot segments, empty or leading or trailing separators, a forward
    // slash, a control character and a lone surrogate.
    const wchar_t* bad[] = {L"..",
                            L".",
                            L"..\\x",
                            L"Software\\..\\..\\x",
                            L"Software\\.",
                            L"\\Software",
                            L"Software\\",
                            L"Software\\\\Kirun",
                            L"a/b",
                            L"../a",
                            L"a\x01"
                            L"b",
                            L"\xD800"};
    // All four operations must reject every bad path rather than resolve it.
    for (const wchar_t* path : bad) {
        EXPECT_FALSE(createKey(path)) << encodeName(path);
        EXPECT_FALSE(setDword(path, L"v", 1)) << encodeName(path);
        EXPECT_FALSE(keyExists(path)) << encodeName(path);
        EXPECT_FALSE(deleteKey(path)) << encodeName(path);
    }
    // Nothing appeared beside the root.
    std::set<std::string> beside;
    for (const auto& entry : fs::directory_iterator(m_base)) {
        beside.insert(entry.path().filename().string());
    }
    EXPECT_LE(beside, (std::set<std::string>{"root"}));

    // Names that look like the store's own files are ordinary keys.
    ASSERT_TRUE(setDword(L"A\\@key", L"v", 1));
    ASSERT_TRUE(setDword(L"A\\%40key", L"v", 2));
    ASSERT_TRUE(setDword(L"A\\@lock", L"v", 3));
    EXPECT_EQ(queryDword(L"A\\@key", L"v"), 1u);
    EXPECT_EQ(queryDword(L"A\\%40key", L"v"), 2u);
    EXPECT_EQ(enumerateSubkeys(L"A"), (std::vector<std::wstring>{L"@key", L"%40key", L"@lock"}));
    EXPECT_TRUE(keyExists(L"A"));

    // The count of 3 keeps the embedded NUL in the name, and such a value name is refused.
    EXPECT_FALSE(setDword(kKey, std::wstring(L"a\0b", 3), 1)) << "NUL in a value name";
}

// Switching roots switches the whole data set: the other root does not see value 1, and returning
// restores it.
TEST_F(RegistryTest, RootIsInjectable) {
    ASSERT_TRUE(setDword(kKey, L"v", 1));
    const fs::path other = m_base / "other";
    setRootFolder(other);
    EXPECT_EQ(rootFolder(), other);
    EXPECT_FALSE(queryDword(kKey, L"v"));
    ASSERT_TRUE(setDword(kKey, L"v", 2));
    setRootFolder(m_root);
    EXPECT_EQ(queryDword(kKey, L"v"), 1u);

    // The default follows the config folder.
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    // The value is copied before setenv, which may invalidate the pointer getenv returned.
    const std::string savedValue = saved ? saved : "";
    setenv("XDG_CONFIG_HOME", (m_base / "config").c_str(), 1);
    setRootFolder({});
    // With an empty root set, the default is a fixed subfolder of XDG_CONFIG_HOME, and the
    // top-level key appears there as the lowercased folder software holding its @key.
    EXPECT_EQ(rootFolder(), m_base / "config" / "kirun-registry");
    ASSERT_TRUE(setDword(kKey, L"v", 3));
    EXPECT_TRUE(fs::exists(m_base / "config" / "kirun-registry" / "software" / "@key"));
    if (saved) {
        setenv("XDG_CONFIG_HOME", savedValue.c_str(), 1);
    } else {
        unsetenv("XDG_CONFIG_HOME");
    }
    // The environment variable is restored first, then the test root, so later steps use this
    // test's folder.
    setRootFolder(m_root);
}

// Each writer adds its own values and rewrites a shared one; a lost update
// would drop some of another writer's values.
void writeMany(int writer, int count) {
    for (int i = 0; i < count; ++i) {
        const std::wstring name = L"w" + std::to_wstring(writer) + L"_" + std::to_wstring(i);
        if (!setDword(kKey, name, static_cast<uint32_t>(i)) ||
            !setDword(kKey, L"shared", static_cast<uint32_t>(writer))) {
            throw std::runtime_error("write failed");
        }
    }
}

// Expects writers*count own values plus the single "shared" one, for example 2*100+1=201, each
// holding its index.
void expectAllWritten(int writers, int count) {
    const auto values = enumerateValues(kKey);
    ASSERT_TRUE(values);
    EXPECT_EQ(values->size(), static_cast<std::size_t>(writers * count + 1));
    for (int w = 0; w < writers; ++w) {
        for (int i = 0; i < count; ++i) {
            const std::wstring name = L"w" + std::to_wstring(w) + L"_" + std::to_wstring(i);
            ASSERT_EQ(queryDword(kKey, name), static_cast<uint32_t>(i));
        }
    }
}

// Losses from races are the question here, not the bounded lock wait: on a
// loaded machine one fsync may hold the lock past the default 2 s.
constexpr auto kPatientLockWait = std::chrono::seconds(120);

TEST_F(RegistryTest, TwoProcessesWriteOneKeyWithoutLosses) {
    constexpr int kCount = 100;
    setLockWait(kPatientLockWait);  // the child inherits it
    // The child inherits the root folder and lock wait and writes through its own process; _exit
    // ends it without running the test framework's cleanup in the child.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        try {
            writeMany(1, kCount);
        } catch (...) {
            _exit(1);
        }
        _exit(0);
    }
    bool parentOk = true;
    try {
        writeMany(0, kCount);
    } catch (...) {
        parentOk = false;
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(parentOk);
    // Checked only after the child has been reaped, so all writes from both processes are done.
    expectAllWritten(2, kCount);
    // Restores the 2000 ms wait so later tests are not slowed by the patient setting.
    setLockWait(std::chrono::milliseconds(2000));
}

TEST_F(RegistryTest, ThreadsWriteOneKeyWithoutLosses) {
    constexpr int kThreads = 4, kCount = 40;
    setLockWait(kPatientLockWait);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Four threads each write 40 values, so 161 values are expected at the end.
        threads.emplace_back([t, &failures] {
            try {
                writeMany(t, kCount);
            } catch (...) {
                ++failures;
            }
        });
    }
    // A reader meanwhile always sees a whole record.
    for (int i = 0; i < 100; ++i) {
        // The key may not exist yet on the first rounds; once it does, every enumeration must
        // succeed.
        if (keyExists(kKey)) {
            ASSERT_TRUE(enumerateValues(kKey));
        }
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(failures.load(), 0);
    expectAllWritten(kThreads, kCount);
    setLockWait(std::chrono::milliseconds(2000));
}

TEST_F(RegistryTest, ALockHeldElsewhereIsWaitedForBoundedlyAndReported) {
    ASSERT_TRUE(setDword(kKey, L"a", 1));
    std::vector<std::string> reports;
    setReportSink([&](const std::string& line) { reports.push_back(line); });
    setLockWait(std::chrono::milliseconds(50));
    // Another process holding the key: a separate open file description conflicts.
    const fs::path lockFile = m_root / "software" / "kirun" / "velvoplayer" / "@lock";
    // The lock file sits in the key folder. A fresh open gives its own open file description, so
    // this flock conflicts with the store's even within one process.
    const int fd = open(lockFile.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    // With a 50 ms wait, both the write and the read fail while the lock is held, and each adds
    // one report.
    EXPECT_FALSE(setDword(kKey, L"a", 2));
    EXPECT_FALSE(queryDword(kKey, L"a"));
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_NE(reports[0].find("stayed locked for 50 ms"), std::string::npos) << reports[0];
    close(fd);
    // After the lock is released, writes and reads succeed again without adding a report.
    EXPECT_TRUE(setDword(kKey, L"a", 3));
    EXPECT_EQ(queryDword(kKey, L"a"), 3u);
    EXPECT_EQ(reports.size(), 2u);
    setLockWait(std::chrono::milliseconds(2000));
    // The empty sink and the 2000 ms wait are restored so later tests do not see these settings.
    setReportSink({});
}

TEST_F(RegistryTest, InjectedWriteFaultFailsOnlyMatchingValues) {
    // The hook is asked for each key and value name; it fails only the value named x, and clearing
    // it with {} lets x be written again.
    test_support::setRegistryWriteFault(
        [](std::wstring_view, std::wstring_view name) { return name == L"x"; });
    EXPECT_FALSE(setDword(kKey, L"x", 1));
    EXPECT_TRUE(setDword(kKey, L"y", 1));
    test_support::setRegistryWriteFault({});
    EXPECT_TRUE(setDword(kKey, L"x", 1));
}

}  // namespace
