/*
 * Tests Settings against a scratch registry and a scratch profile folder. The tests cover
 * first-start seeding, how stored values of each type and range are read or rejected, migration of
 * the legacy key, and what each setter notifies, writes and captures. They also cover the
 * debounced volume saver, subtitle delay rounding, reset, and persistence across a real process
 * restart. Helpers build raw little-endian registry data, snapshot the settings key to see which
 * names a step wrote, count matching lines in this run's debug log, and inject write failures
 * through a hook.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <thread>

#include "core/debug_log.h"
#include "core/folders.h"
#include "core/settings.h"
#include "core/text_utils.h"
#include "core_test_support.h"
#include "platform/registry.h"
#include "tests/support/give_up.h"
#include "tests/support/hooks/registry_write_fault.h"

namespace {

namespace reg = platform::registry;
namespace names = setting_names;
using namespace std::chrono_literals;
using core_test::settingDword;
using core_test::settingExists;
using core_test::settingString;

// Low byte first, the layout a registry DWORD uses: 0x01020304 becomes 04 03 02 01.
std::vector<uint8_t> dwordBytes(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

// Each UTF-16 unit is written low byte first. withNul adds the two-byte terminator; leaving it off
// tests a value stored without one.
std::vector<uint8_t> utf16Bytes(std::u16string_view text, bool withNul = true) {
    std::vector<uint8_t> out;
    for (char16_t c : text) {
        out.push_back(static_cast<uint8_t>(c));
        out.push_back(static_cast<uint8_t>(c >> 8));
    }
    if (withNul) {
        out.insert(out.end(), {0, 0});
    }
    return out;
}

// Floats are stored as their 32-bit pattern in a DWORD, so expected values are compared as bit
// patterns.
uint32_t bits(float f) {
    return std::bit_cast<uint32_t>(f);
}

void put(std::wstring_view name, reg::ValueType type, const std::vector<uint8_t>& data,
         std::wstring_view key = kSettingsKeyPath) {
    // An ASSERT inside a void helper leaves only this helper; the calling test continues after a
    // failed write.
    ASSERT_TRUE(reg::setValue(key, name, type, data));
}

void putDword(std::wstring_view name, uint32_t value) {
    put(name, reg::ValueType::Dword, dwordBytes(value));
}

// The value type is appended to the data, so a change of type alone also counts as a change. A
// missing key gives an empty map.
std::map<std::wstring, std::vector<uint8_t>> snapshot() {
    std::map<std::wstring, std::vector<uint8_t>> out;
    if (const auto values = reg::enumerateValues(kSettingsKeyPath)) {
        for (const auto& v : *values) {
            std::vector<uint8_t> tagged = v.data;
            tagged.push_back(static_cast<uint8_t>(v.type));
            out[v.name] = tagged;
        }
    }
    return out;
}

// Names whose value was added or changed between two snapshots.
std::vector<std::wstring> written(const std::map<std::wstring, std::vector<uint8_t>>& before,
                                  const std::map<std::wstring, std::vector<uint8_t>>& after) {
    std::vector<std::wstring> out;
    for (const auto& [name, data] : after) {
        const auto it = before.find(name);
        if (it == before.end() || it->second != data) {
            out.push_back(name);
        }
    }
    return out;
}

// Lines of this run's debug log that hold `needle`.
int logLinesWith(std::string_view needle) {
    const std::string log = core_test::readFile(
        pathFromWide(logsDirectory() + L"/kirun_debug_" + logFileStamp() + L".log"));
    int count = 0;
    for (std::size_t at = log.find(needle); at != std::string::npos;
         at = log.find(needle, at + 1)) {
        ++count;
    }
    return count;
}

// Makes setValue fail for the given key and value names while alive ("" matches any name).
class WriteFault {
public:
    WriteFault(std::wstring key, std::wstring name) {
        // The key and value names compare case-insensitively, as registry names do.
        test_support::setRegistryWriteFault([key, name](std::wstring_view k, std::wstring_view n) {
            return toLowerWide(std::wstring(k)) == toLowerWide(key) &&
                   (name.empty() || toLowerWide(std::wstring(n)) == toLowerWide(name));
        });
    }
    // An empty hook lets writes succeed again once the fault leaves scope.
    ~WriteFault() { test_support::setRegistryWriteFault({}); }
};

// Each test starts from an empty registry and data folder; make() builds a Settings over the
// profile file there.
class SettingsTest : public ::testing::Test {
protected:
    std::unique_ptr<Settings> make() {
        return std::make_unique<Settings>(m_data.path() / "anon_profiles_v1.tsv");
    }
    core_test::ScratchRegistry m_registry;
    core_test::ScratchFolder m_data;
};

TEST_F(SettingsTest, FirstStartSeedsOnlyTheCustomValues) {
    const auto s = make();
    EXPECT_FLOAT_EQ(s->volume, 0.85f);
    EXPECT_EQ(s->volumeBoost, 1);
    EXPECT_EQ(s->spoutSenderName, "kirun-velvo-player");
    EXPECT_EQ(s->language.load(), UiLanguage::System);
    EXPECT_EQ(s->motionTarget, MotionTarget::Target120);
    EXPECT_EQ(s->profileSalts.stream, "qorin.k4.veil.grit.brooks|");
    EXPECT_EQ(s->profileSalts.file, "qorin.k4.veil.grit|");
    // First start writes exactly the marker and the six custom values; every other setting stays
    // absent until it is set.
    const auto values = snapshot();
    const std::map<std::wstring, uint32_t> expected = {
        {L"customInitialized", 1},
        {L"customMetalFXEnabled", 1},
        {L"customSharpenStrength", bits(0.65f)},
        {L"customDenoiseStrength", bits(0.4f)},
        {L"customVibranceStrength", bits(0.75f)},
        {L"customContrastStrength", bits(0.5f)},
        {L"customBrightnessBoost", bits(0.35f)},
    };
    EXPECT_EQ(values.size(), expected.size());
    for (const auto& [name, value] : expected) {
        EXPECT_EQ(settingDword(name), value) << std::string(name.begin(), name.end());
    }
}

TEST_F(SettingsTest, CustomValuesAreReseededWithoutTheMarker) {
    struct Case {
        std::optional<uint32_t> marker;
        float expectedSharpen;
    };
    // Custom values are seeded again unless the marker is 1. With no marker, or a marker of 0, the
    // stored 0.9 is overwritten by the default 0.65, and the marker ends as 1 either way.
    for (const Case& c : {Case{std::nullopt, 0.65f}, Case{0u, 0.65f}, Case{1u, 0.9f}}) {
        core_test::ScratchRegistry fresh;
        putDword(names::kCustomSharpenStrength, bits(0.9f));
        if (c.marker) {
            putDword(names::kCustomInitialized, *c.marker);
        }
        const auto s = make();
        EXPECT_FLOAT_EQ(s->customSharpenStrength, c.expectedSharpen);
        EXPECT_EQ(settingDword(names::kCustomInitialized), 1u);
    }
}

TEST_F(SettingsTest, StoredValuesOfEveryTypeAndRange) {
    using VT = reg::ValueType;
    struct Case {
        const wchar_t* name;
        VT type;
        std::vector<uint8_t> data;
        std::function<std::string(const Settings&)> field;
        std::string expected;
    };
    const auto f = [](float v) { return std::to_string(v); };
    const auto volume = [f](const Settings& s) { return f(s.volume); };
    const auto boost = [](const Settings& s) { return std::to_string(s.volumeBoost); };
    const auto muted = [](const Settings& s) { return std::to_string(s.isMuted); };
    const auto spout = [](const Settings& s) { return s.spoutSenderName; };
    const auto host = [](const Settings& s) {
        return std::string(s.updateHost.begin(), s.updateHost.end());
    };
    // The value that an empty or rejected update host is replaced with.
    const std::string kPlaceholderHost = "updates.kirun-velvo.invalid";
    const auto lang = [](const Settings& s) {
        return std::to_string(static_cast<int>(s.language.load()));
    };
    // Out-of-range numbers are clamped (volume) or replaced by the default (boost 0 or 4, font
    // size 4, background 2, search engine 7). Any nonzero DWORD is true for a flag. A wrong value
    // type counts as missing. Expand strings are taken literally, without expansion. Strings are
    // turned into UTF-8, and one without a terminator is accepted. Language must be an exact
    // lowercase code. An update host may carry a port, but one with a path, query or user part is
    // rejected.
    const std::vector<Case> cases = {
        {L"volume", VT::Dword, dwordBytes(bits(1.7f)), volume, f(1.0f)},
        {L"volume", VT::Dword, dwordBytes(bits(-0.2f)), volume, f(0.0f)},
        {L"volume", VT::Dword, dwordBytes(bits(0.5f)), volume, f(0.5f)},
        {L"volume", VT::String, utf16Bytes(u"0.5"), volume, f(0.85f)},
        {L"volume", VT::Qword, {0, 0, 0, 0x3f, 0, 0, 0, 0}, volume, f(0.85f)},
        {L"VOLUME", VT::Dword, dwordBytes(bits(0.25f)), volume, f(0.25f)},  // names ignore case
        {L"volumeBoost", VT::Dword, dwordBytes(0), boost, "1"},
        {L"volumeBoost", VT::Dword, dwordBytes(4), boost, "1"},
        {L"volumeBoost", VT::Dword, dwordBytes(3), boost, "3"},
        {L"isMuted", VT::Dword, dwordBytes(5), muted, "1"},
        {L"isMuted", VT::String, utf16Bytes(u"1"), muted, "0"},
        {L"subtitleFontSize", VT::Dword, dwordBytes(4),
         [](const Settings& s) { return std::to_string(static_cast<int>(s.subtitleFontSize)); },
         "1"},
        {L"subtitleFontSize", VT::Dword, dwordBytes(3),
         [](const Settings& s) { return std::to_string(static_cast<int>(s.subtitleFontSize)); },
         "3"},
        {L"subtitleBackgroundStyle", VT::Dword, dwordBytes(2),
         [](const Settings& s) {
             return std::to_string(static_cast<int>(s.subtitleBackgroundStyle));
         },
         "0"},
        {L"subtitleBackgroundStyle", VT::Dword, dwordBytes(1),
         [](const Settings& s) {
             return std::to_string(static_cast<int>(s.subtitleBackgroundStyle));
         },
         "1"},
        {L"searchEngine", VT::Dword, dwordBytes(7),
         [](const Settings& s) { return std::to_string(s.searchEngine); }, "0"},
        {L"searchEngine", VT::Dword, dwordBytes(3),
         [](const Settings& s) { return std::to_string(s.searchEngine); }, "3"},
        {L"subtitleEnabled", VT::Dword, dwordBytes(0),
         [](const Settings& s) { return std::to_string(s.subtitleEnabled); }, "0"},
        {L"hasSeenQuickGuide", VT::Dword, dwordBytes(1),
         [](const Settings& s) { return std::to_string(s.hasSeenQuickGuide); }, "1"},
        {L"motionGuardEnabled", VT::Dword, dwordBytes(0),
         [](const Settings& s) { return std::to_string(s.motionGuardEnabled); }, "0"},
        {L"hardsubGuardEnabled", VT::Dword, dwordBytes(0),
         [](const Settings& s) { return std::to_string(s.hardsubGuardEnabled); }, "0"},
        {L"spoutSenderEnabled", VT::Dword, dwordBytes(2),
         [](const Settings& s) { return std::to_string(s.spoutSenderEnabled); }, "1"},
        {L"perMediaProfileEnabled", VT::Dword, dwordBytes(1),
         [](const Settings& s) { return std::to_string(s.perMediaProfileEnabled); }, "1"},
        {L"autoCheckUpdates", VT::Dword, dwordBytes(0),
         [](const Settings& s) { return std::to_string(s.autoCheckUpdates); }, "0"},
        {L"stillPixelThreshold", VT::Dword, dwordBytes(bits(0.5f)),
         [f](const Settings& s) { return f(s.stillPixelThreshold); }, f(0.5f)},
        {L"spoutSenderName", VT::String, utf16Bytes(u"Kirun-Player"), spout, "Kirun-Player"},
        {L"spoutSenderName", VT::String, utf16Bytes(u""), spout, "kirun-velvo-player"},
        {L"spoutSenderName", VT::ExpandString, utf16Bytes(u"%USER%"), spout, "%USER%"},
        {L"spoutSenderName", VT::String, utf16Bytes(u"Caf\u00E9"), spout, "Caf\xC3\xA9"},
        {L"spoutSenderName", VT::String, utf16Bytes(u"ab", false), spout, "ab"},
        {L"spoutSenderName", VT::Binary, utf16Bytes(u"abc"), spout, "kirun-velvo-player"},
        {L"spoutSenderName", VT::String, utf16Bytes(std::u16string(512, u'x')), spout,
         "kirun-velvo-player"},  // 1026 bytes: too long, counts as missing
        {L"Language", VT::String, utf16Bytes(u"ko"), lang, "16"},
        {L"Language", VT::String, utf16Bytes(u"zh-Hant"), lang, "18"},
        {L"Language", VT::String, utf16Bytes(u"KO"), lang, "0"},
        {L"Language", VT::String, utf16Bytes(u"pt"), lang, "0"},
        {L"Language", VT::Dword, dwordBytes(16), lang, "0"},
        {L"profileStreamSalt", VT::String, utf16Bytes(u"other|"),
         [](const Settings& s) { return s.profileSalts.stream; }, "other|"},
        {L"updateHost", VT::String, utf16Bytes(u"updates.example.com:8443"), host,
         "updates.example.com:8443"},
        {L"updateHost", VT::String, utf16Bytes(u"evil.example/x?"), host, kPlaceholderHost},
        {L"updateHost", VT::String, utf16Bytes(u"user@evil.example"), host, kPlaceholderHost},
        {L"updateHost", VT::String, utf16Bytes(u""), host, kPlaceholderHost},
    };
    // Each case gets a fresh registry, so one row's stored value cannot leak into the next.
    for (const Case& c : cases) {
        core_test::ScratchRegistry fresh;
        put(c.name, c.type, c.data);
        const auto s = make();
        // The name is narrowed to char for the failure message, which is enough for these ASCII
        // names.
        EXPECT_EQ(c.field(*s), c.expected) << std::string(c.name, c.name + std::wcslen(c.name));
    }
}

TEST_F(SettingsTest, ModelKeyTakesOnlyA32ByteBinaryValue) {
    EXPECT_EQ(make()->modelKey, kDefaultModelKey);
    std::vector<uint8_t> key(32);
    for (size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<uint8_t>(i * 7 + 1);
    }
    // The model key is taken only from a binary value of exactly 32 bytes. A 32-byte string and a
    // 31-byte binary both keep the default.
    put(names::kModelKey, reg::ValueType::String, key);
    EXPECT_EQ(make()->modelKey, kDefaultModelKey);
    key.pop_back();
    put(names::kModelKey, reg::ValueType::Binary, key);
    EXPECT_EQ(make()->modelKey, kDefaultModelKey);
    key.push_back(0xee);
    put(names::kModelKey, reg::ValueType::Binary, key);
    const auto s = make();
    EXPECT_TRUE(std::equal(key.begin(), key.end(), s->modelKey.begin()));
}

TEST_F(SettingsTest, LegacySenderNameIsRenamedAndWrittenBack) {
    // The old default sender name is replaced by the current one in memory and in the store.
    put(names::kSpoutSenderName, reg::ValueType::String, utf16Bytes(u"kirun-player"));
    const auto s = make();
    EXPECT_EQ(s->spoutSenderName, "kirun-velvo-player");
    EXPECT_EQ(settingString(names::kSpoutSenderName), L"kirun-velvo-player");
}

TEST_F(SettingsTest, LegacyKeyIsCopiedWhenTheSettingsKeyIsMissing) {
    using VT = reg::ValueType;
    put(L"volumeBoost", VT::Dword, dwordBytes(3), kLegacySettingsKeyPath);
    put(L"Language", VT::String, utf16Bytes(u"de"), kLegacySettingsKeyPath);
    put(L"blob", VT::Binary, {1, 2, 3}, kLegacySettingsKeyPath);
    put(L"big", VT::Qword, {1, 2, 3, 4, 5, 6, 7, 8}, kLegacySettingsKeyPath);
    put(L"list", VT::MultiString, utf16Bytes(u"a\0b\0", true), kLegacySettingsKeyPath);
    const auto legacy = reg::enumerateValues(kLegacySettingsKeyPath);
    ASSERT_TRUE(legacy);

    // With the settings key absent, each legacy value of any type is copied with its type and data
    // unchanged and read as a setting, and then the legacy key is deleted.
    const auto s = make();
    EXPECT_EQ(s->volumeBoost, 3);
    EXPECT_EQ(s->language.load(), UiLanguage::German);
    for (const reg::Value& v : *legacy) {
        const auto copy = reg::queryValue(kSettingsKeyPath, v.name);
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->type, v.type);
        EXPECT_EQ(copy->data, v.data);
    }
    EXPECT_FALSE(reg::keyExists(kLegacySettingsKeyPath));
}

TEST_F(SettingsTest, LegacyKeyKeepsTheSavedPlaylistOrder) {
    put(L"volumeBoost", reg::ValueType::Dword, dwordBytes(2), kLegacySettingsKeyPath);
    put(L"kirun.playlist.vault.order.v1", reg::ValueType::String, utf16Bytes(u"a;b"),
        kLegacySettingsKeyPath);
    // The playlist order value stays in the legacy key while the others move, so the key survives.
    const auto s = make();
    EXPECT_EQ(s->volumeBoost, 2);
    EXPECT_EQ(reg::queryString(kLegacySettingsKeyPath, L"kirun.playlist.vault.order.v1"), L"a;b");
    EXPECT_FALSE(reg::queryValue(kLegacySettingsKeyPath, L"volumeBoost"));
}

TEST_F(SettingsTest, LegacyKeyIsLeftAloneWhenTheSettingsKeyExists) {
    putDword(names::kVolumeBoost, 1);
    put(L"volumeBoost", reg::ValueType::Dword, dwordBytes(3), kLegacySettingsKeyPath);
    // An existing settings key, even with one value, means no migration, so the legacy 3 is
    // ignored.
    const auto s = make();
    EXPECT_EQ(s->volumeBoost, 1);
    EXPECT_TRUE(reg::keyExists(kLegacySettingsKeyPath));
}

TEST_F(SettingsTest, LegacyValuesThatFailToCopyStayInTheLegacyKey) {
    using VT = reg::ValueType;
    put(L"volumeBoost", VT::Dword, dwordBytes(3), kLegacySettingsKeyPath);
    put(L"isMuted", VT::Dword, dwordBytes(1), kLegacySettingsKeyPath);
    const int before = logLinesWith("could not be moved from the old settings key");
    std::unique_ptr<Settings> s;
    {
        const WriteFault fault(kSettingsKeyPath, L"volumeBoost");
        s = make();
    }
    // Only the value whose copy failed stays behind. It is not read, so boost keeps its default of
    // 1, while the copied isMuted is removed from the legacy key and one log line reports the
    // failure.
    EXPECT_EQ(s->volumeBoost, 1);
    EXPECT_TRUE(s->isMuted);
    ASSERT_TRUE(reg::keyExists(kLegacySettingsKeyPath));
    EXPECT_EQ(reg::queryDword(kLegacySettingsKeyPath, L"volumeBoost"), 3u);
    EXPECT_FALSE(reg::queryValue(kLegacySettingsKeyPath, L"isMuted"));  // copied, so moved
    EXPECT_EQ(logLinesWith("could not be moved from the old settings key"), before + 1);
}

TEST_F(SettingsTest, FailingWritesAreLoggedOncePerRun) {
    const auto s = make();
    const std::string line = "cannot write \"volumeBoost\"";
    const int before = logLinesWith(line);
    {
        const WriteFault fault(kSettingsKeyPath, L"");
        // Three failures of the same name give one log line. After a successful write, a new
        // failure logs again.
        for (uint32_t v : {1u, 2u, 3u}) {
            writeSettingDword(names::kVolumeBoost, v);
        }
        EXPECT_EQ(logLinesWith(line), before + 1);
    }
    writeSettingDword(names::kVolumeBoost, 2);  // works again
    EXPECT_EQ(settingDword(names::kVolumeBoost), 2u);
    {
        const WriteFault fault(kSettingsKeyPath, L"");
        writeSettingDword(names::kVolumeBoost, 3);
    }
    EXPECT_EQ(logLinesWith(line), before + 2);

    // A profile file that cannot be written: one line however often it is tried.
    const std::string saveLine = "the profile file could not be written";
    // The profile folder does not exist, so both saves fail, yet they produce a single log line.
    Settings blocked(m_data.path() / "missing-folder" / "profiles.tsv");
    for (int i = 0; i < 2; ++i) {
        blocked.queueProfileSave();
        blocked.flushProfileSaves();
    }
    EXPECT_EQ(logLinesWith(saveLine), 1);
}

TEST_F(SettingsTest, SetterNotificationWriteAndCaptureMatrix) {
    // Each row gives a setup, an action, the expected listener calls, the names written to the
    // store, and whether the clip's profile is captured.
    struct Row {
        const char* label;
        std::function<void(Settings&)> prepare;
        std::function<void(Settings&)> act;
        int notifications;
        std::vector<std::wstring> writes;
        bool captures;
    };
    const auto none = [](Settings&) {};
    // Same-value calls differ by setter. Language, profile switch and motion guard do nothing.
    // Motion, clarity and delay still notify and capture. setSubtitleEnabled still writes its
    // name. Speed, volume and playback info notify without capturing.
    const std::vector<Row> rows = {
        {"language changed",
         none,
         [](Settings& s) { s.setLanguage(UiLanguage::German); },
         1,
         {L"Language"},
         false},
        {"language same",
         none,
         [](Settings& s) { s.setLanguage(UiLanguage::System); },
         0,
         {},
         false},
        {"profiles on",
         none,
         [](Settings& s) { s.setPerMediaProfileEnabled(true); },
         1,
         {L"perMediaProfileEnabled"},
         true},
        {"profiles off again",
         [](Settings& s) { s.perMediaProfileEnabled = true; },
         [](Settings& s) { s.setPerMediaProfileEnabled(false); },
         1,
         {L"perMediaProfileEnabled"},
         false},
        {"profiles same",
         none,
         [](Settings& s) { s.setPerMediaProfileEnabled(false); },
         0,
         {},
         false},
        {"motion target same",
         none,
         [](Settings& s) { s.setMotionTarget(MotionTarget::Target120); },
         1,
         {},
         true},
        {"clarity same",
         none,
         [](Settings& s) { s.setClarityPreset(ClarityPreset::Balanced); },
         1,
         {},
         true},
        {"color", none, [](Settings& s) { s.setColorPreset(ColorPreset::Vibrant); }, 1, {}, true},
        {"playback info same",
         none,
         [](Settings& s) { s.setShowPlaybackInfo(false); },
         1,
         {},
         false},
        {"speed", none, [](Settings& s) { s.setSpeedIndex(4); }, 1, {}, false},
        {"subtitles same",
         none,
         [](Settings& s) { s.setSubtitleEnabled(true); },
         1,
         {L"subtitleEnabled"},
         false},
        {"subtitle delay same", none, [](Settings& s) { s.setSubtitleDelay(0.0); }, 1, {}, true},
        {"volume", none, [](Settings& s) { s.setVolume(0.5f); }, 1, {}, false},
        {"motion guard same",
         none,
         [](Settings& s) { s.setMotionGuardEnabled(true); },
         0,
         {},
         false},
        {"motion guard off",
         none,
         [](Settings& s) { s.setMotionGuardEnabled(false); },
         1,
         {L"motionGuardEnabled"},
         false},
    };
    core_test::ScratchFolder media;
    const auto clip = media.path() / "clip.mkv";
    core_test::writeFile(clip, "tiny clip");
    for (const Row& row : rows) {
        // A fresh registry and no profile file per row, so no earlier write or profile is counted.
        core_test::ScratchRegistry fresh;
        std::filesystem::remove(m_data.path() / "anon_profiles_v1.tsv");
        const auto s = make();
        s->applyProfileForMedia(clip.wstring(), false);
        ASSERT_FALSE(s->mediaKey.empty());
        row.prepare(*s);
        // Profiles are cleared after prepare, so a capture seen afterwards comes only from the
        // action.
        s->profiles.clear();
        int notified = 0;
        s->changeListeners.push_back([&notified] { ++notified; });
        s->changeListeners.push_back(nullptr);  // empty callbacks are skipped
        const auto before = snapshot();
        row.act(*s);
        EXPECT_EQ(notified, row.notifications) << row.label;
        // The volume reaches the store through the saver, checked on its own below.
        if (std::string_view(row.label) != "volume") {
            EXPECT_EQ(written(before, snapshot()), row.writes) << row.label;
        }
        EXPECT_EQ(s->profiles.contains(s->mediaKey), row.captures) << row.label;
        // Flushes the pending volume write so it does not outlive this row.
        s->flushVolumeSaver();
    }
}

TEST_F(SettingsTest, ListenersRunInOrder) {
    const auto s = make();
    std::string order;
    s->changeListeners.push_back([&order] { order += 'a'; });
    s->changeListeners.push_back([&order] { order += 'b'; });
    // Listeners run in the order they were added, each once per change.
    s->setSpeedIndex(1);
    EXPECT_EQ(order, "ab");
}

TEST_F(SettingsTest, PresetsApplyTableOrCustomValues) {
    const auto s = make();
    s->customMetalFXEnabled = false;
    s->customSharpenStrength = 0.11f;
    s->customDenoiseStrength = 0.22f;
    s->customVibranceStrength = 0.33f;
    s->customContrastStrength = 0.44f;
    s->customBrightnessBoost = 0.55f;
    // Custom copies the custom fields, including customMetalFXEnabled into clarityEnabled.
    s->setClarityPreset(ClarityPreset::Custom);
    EXPECT_FALSE(s->clarityEnabled);
    EXPECT_FLOAT_EQ(s->sharpenStrength, 0.11f);
    EXPECT_FLOAT_EQ(s->denoiseStrength, 0.22f);
    // A table preset overwrites those fields with its own values: sharpen 0.85 for Vivid, vibrance
    // 0.35 for Natural.
    s->setClarityPreset(ClarityPreset::Vivid);
    EXPECT_TRUE(s->clarityEnabled);
    EXPECT_FLOAT_EQ(s->sharpenStrength, 0.85f);
    s->setColorPreset(ColorPreset::Custom);
    EXPECT_FLOAT_EQ(s->vibranceStrength, 0.33f);
    EXPECT_FLOAT_EQ(s->contrastStrength, 0.44f);
    EXPECT_FLOAT_EQ(s->brightnessBoost, 0.55f);
    s->setColorPreset(ColorPreset::Natural);
    EXPECT_FLOAT_EQ(s->vibranceStrength, 0.35f);
}

TEST_F(SettingsTest, VolumeClampAndUnmute) {
    const auto s = make();
    struct Case {
        float in;
        bool mutedBefore;
        float volume;
        bool mutedAfter;
    };
    // Volume is clamped to 0..1. A volume of 0.002 clears the mute, while 0.0005 and a clamped 0
    // leave it set.
    for (const Case& c : {Case{0.0005f, true, 0.0005f, true}, Case{0.002f, true, 0.002f, false},
                          Case{1.5f, false, 1.0f, false}, Case{-1.0f, true, 0.0f, true}}) {
        s->isMuted = c.mutedBefore;
        s->setVolume(c.in);
        EXPECT_FLOAT_EQ(s->volume, c.volume) << c.in;
        EXPECT_EQ(s->isMuted, c.mutedAfter) << c.in;
    }
}

TEST_F(SettingsTest, VolumeSaverWritesOnceAfterTheBurstSettles) {
    const auto s = make();
    // The saver's clock is the test's: only the saver's polling runs in real time.
    std::atomic<int64_t> nowMs{0};
    // The saver reads time only through this clock, so the test decides when the 150 ms quiet
    // period has passed.
    s->setVolumeSaverClock([&nowMs] {
        return std::chrono::steady_clock::time_point(std::chrono::milliseconds(nowMs.load()));
    });
    s->isMuted = true;
    s->setVolume(0.2f);
    nowMs = 40;
    s->setVolume(0.3f);
    nowMs = 80;
    s->setVolume(0.4f);  // the burst's last change
    // 149 ms after it nothing is written, however many times the saver looks.
    nowMs = 80 + 149;
    std::this_thread::sleep_for(250ms);  // several of the saver's polls
    EXPECT_FALSE(settingDword(names::kVolume));
    // At 150 ms the last value of the burst is written once, with the mute flag after it.
    nowMs = 80 + 150;
    std::optional<uint32_t> muted;
    const auto giveUp = std::chrono::steady_clock::now() +
                        std::chrono::duration<double>(3.0 * test_support::kGiveUpSlack);
    // The wait is on isMuted because it is written last. The deadline scales with the shared slack
    // so slow machines still pass.
    while (!muted && std::chrono::steady_clock::now() < giveUp) {
        muted = settingDword(names::kIsMuted);
        std::this_thread::sleep_for(2ms);
    }
    // 0.4 is above the unmute threshold, so the mute set at the start was cleared and stored as 0.
    EXPECT_EQ(muted, 0u);
    EXPECT_EQ(settingDword(names::kVolume), bits(0.4f));
}

TEST_F(SettingsTest, FlushAndDestructionWriteThePendingVolume) {
    auto s = make();
    s->setVolume(0.3f);
    s->flushVolumeSaver();
    EXPECT_EQ(settingDword(names::kVolume), bits(0.3f));
    s->setVolume(0.6f);  // the saver starts again after a flush
    // Destroying Settings writes the pending volume without an explicit flush.
    s.reset();
    EXPECT_EQ(settingDword(names::kVolume), bits(0.6f));
}

TEST_F(SettingsTest, SubtitleDelayRounding) {
    const auto s = make();
    // One decimal, rounded half away from zero: 0.05 gives 0.1 and -0.25 gives -0.3. Values are
    // clamped to plus or minus 60, and NaN becomes 0.
    const std::pair<double, double> cases[] = {{0.05, 0.1},   {-0.05, -0.1}, {0.04, 0.0},
                                               {75, 60},      {-61.3, -60},  {0.149, 0.1},
                                               {-0.25, -0.3}, {NAN, 0.0}};
    for (const auto& [in, out] : cases) {
        s->setSubtitleDelay(in);
        EXPECT_DOUBLE_EQ(s->subtitleDelay, out) << in;
    }
}

TEST_F(SettingsTest, ResetRestoresDefaultsAndKeepsTheRest) {
    core_test::ScratchFolder media;
    const auto clip = media.path() / "clip.mkv";
    core_test::writeFile(clip, "clip bytes");
    auto s = make();
    s->applyProfileForMedia(clip.wstring(), false);
    s->setClarityPreset(ClarityPreset::Vivid);
    s->customSharpenStrength = 0.9f;
    s->hasSeenQuickGuide = true;
    s->volume = 0.2f;
    s->volumeBoost = 3;
    s->isMuted = true;
    s->repeatMode = RepeatMode::All;
    s->subtitleDelay = 2.0;
    s->spoutSenderName = "mine";
    s->setLanguage(UiLanguage::Thai);
    int notified = 0;
    s->changeListeners.push_back([&notified] { ++notified; });

    // Reset gives one notification, restores defaults in memory and in the store, and leaves the
    // custom values and the quick-guide flag in memory. That flag was set directly, so it was
    // never stored, and reset does not write it. The defaults are then captured as the open
    // media's profile.
    s->resetToDefaults();
    EXPECT_EQ(notified, 1);
    EXPECT_FALSE(s->applyingProfile);
    EXPECT_EQ(s->clarityPreset, ClarityPreset::Balanced);
    EXPECT_FLOAT_EQ(s->sharpenStrength, 0.55f);
    EXPECT_FLOAT_EQ(s->volume, 0.85f);
    EXPECT_EQ(s->volumeBoost, 1);
    EXPECT_FALSE(s->isMuted);
    EXPECT_EQ(s->repeatMode, RepeatMode::Off);
    EXPECT_EQ(s->subtitleDelay, 0.0);
    EXPECT_EQ(s->spoutSenderName, "kirun-velvo-player");
    EXPECT_EQ(s->language.load(), UiLanguage::System);
    EXPECT_FLOAT_EQ(s->customSharpenStrength, 0.9f);
    EXPECT_TRUE(s->hasSeenQuickGuide);
    EXPECT_EQ(settingString(names::kLanguage), L"system");
    EXPECT_EQ(settingDword(names::kVolume), bits(0.85f));
    EXPECT_EQ(settingDword(names::kStillPixelThreshold), bits(0.15f));
    EXPECT_EQ(settingString(names::kSpoutSenderName), L"kirun-velvo-player");
    EXPECT_FALSE(settingExists(names::kHasSeenQuickGuide));
    const MediaProfile* p = s->profiles.find(s->mediaKey);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->clarityToken, "standard");  // the defaults became the open media's profile
}

TEST_F(SettingsTest, ValuesSurviveARestart) {
    {
        const auto s = make();
        s->setLanguage(UiLanguage::Korean);
        s->setSubtitleEnabled(false);
        s->setMotionGuardEnabled(false);
        s->setPerMediaProfileEnabled(true);
        s->setVolume(0.42f);
    }
    // Setters wrote through to the store, and the saver wrote the volume when the first instance
    // was destroyed, so this instance reads all of them.
    const auto s = make();
    EXPECT_EQ(s->language.load(), UiLanguage::Korean);
    EXPECT_FALSE(s->subtitleEnabled);
    EXPECT_FALSE(s->motionGuardEnabled);
    EXPECT_TRUE(s->perMediaProfileEnabled);
    EXPECT_FLOAT_EQ(s->volume, 0.42f);
}

}  // namespace

namespace {

// A real restart: the test runs itself twice in child processes that share one folder. The
// writer ends with _Exit right after flushing the volume and the profiles, as the player's
// exit path does, so nothing may rely on exit handlers.
const char* restartFolder() {
    // Set only in the child processes; without it the phase tests skip in a normal run.
    return std::getenv("CORE_RESTART_DIR");
}

std::unique_ptr<Settings> restartSettings() {
    // Both phases point the registry root and profile file at the shared folder, so the second
    // process sees the first one's writes.
    reg::setRootFolder(std::filesystem::path(restartFolder()) / "registry");
    return std::make_unique<Settings>(std::filesystem::path(restartFolder()) / "profiles.tsv");
}

TEST(ProcessRestartPhase, Write) {
    if (restartFolder() == nullptr) {
        GTEST_SKIP() << "run by ProcessRestart";
    }
    const auto s = restartSettings();
    s->setLanguage(UiLanguage::Japanese);
    s->applyProfileForMedia((std::filesystem::path(restartFolder()) / "clip.mkv").wstring(), false);
    s->setSubtitleDelay(2.5);
    s->setVolume(0.3f);
    s->flushVolumeSaver();
    s->flushProfileSaves();  // profiles are written on their own thread
    // The test root is removed here because _Exit runs no destructors or exit handlers.
    std::filesystem::remove_all(core_test::testRoot());
    std::_Exit(0);
}

TEST(ProcessRestartPhase, Read) {
    if (restartFolder() == nullptr) {
        GTEST_SKIP() << "run by ProcessRestart";
    }
    const auto s = restartSettings();
    // The float is compared exactly: the stored bit pattern of 0.3f reads back unchanged.
    const bool ok = s->language.load() == UiLanguage::Japanese && s->volume == 0.3f;
    s->applyProfileForMedia((std::filesystem::path(restartFolder()) / "clip.mkv").wstring(), false);
    const bool restored = s->subtitleDelay == 2.5;
    std::filesystem::remove_all(core_test::testRoot());
    // The exit code carries the result to runPhase, since assertions in this process are not
    // reported to the parent.
    std::_Exit(ok && restored ? 0 : 1);
}

int runPhase(const std::string& folder, const char* phase) {
    // Runs this test binary again with a filter for one phase. The result is the child's exit
    // code, 127 if exec failed, or -1 if the child did not exit normally.
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("CORE_RESTART_DIR", folder.c_str(), 1);
        const std::string filter = std::string("--gtest_filter=ProcessRestartPhase.") + phase;
        ::execl("/proc/self/exe", "core_tests", filter.c_str(), static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ProcessRestart, SettingsAndProfilesSurvive) {
    core_test::ScratchFolder folder;
    core_test::writeFile(folder.path() / "clip.mkv", "restart clip");
    // Write must succeed before Read, because Read checks what Write left in the folder.
    ASSERT_EQ(runPhase(folder.path().string(), "Write"), 0);
    EXPECT_EQ(runPhase(folder.path().string(), "Read"), 0);
}

}  // namespace

namespace {

// A settings folder that cannot be made (here: a file in its place) loses the
// write: the fault is logged once, and the interface is told once.
TEST(SettingsFaults, ALostWriteIsLoggedAndAnnouncedOnce) {
    core_test::ScratchFolder folder;
    core_test::ScratchRegistry registry;
    Settings settings(folder.path() / "profiles.tsv");  // installs the store's reporter
    (void)takeSettingsSaveFailure();                    // an earlier test's notice, if any
    writeSettingDword(L"Volume", 0);  // a write that works: a new loss is told again
    int woken = 0;
    setSettingsSaveFailureHook([&] { ++woken; });
    const std::filesystem::path blocked = folder.path() / "not-a-folder";
    std::ofstream(blocked) << "x";
    // A regular file as the registry root makes every write fail.
    platform::registry::setRootFolder(blocked);
    writeSettingDword(L"Volume", 1);
    writeSettingDword(L"Volume", 2);
    // Two failed writes wake the hook once.
    EXPECT_EQ(woken, 1);
    EXPECT_TRUE(takeSettingsSaveFailure());
    // takeSettingsSaveFailure clears the flag it returns, so the second call sees nothing.
    EXPECT_FALSE(takeSettingsSaveFailure());
    setSettingsSaveFailureHook({});
    const std::string log = core_test::readFile(
        pathFromWide(logsDirectory() + L"/kirun_debug_" + logFileStamp() + L".log"));
    const std::string line = "[Settings] the settings folder is not a folder";
    ASSERT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(log.find(line), log.rfind(line));  // once
}

}  // namespace
