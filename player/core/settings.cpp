/*
 * Reads and writes the player's settings in the registry key kSettingsKeyPath and keeps per-media
 * profiles in a separate profile file. Settings::instance builds one shared object; its construct
 * step installs the registry fault reporter, moves values out of the legacy key, seeds the custom
 * image values on a first run, reads each stored value with type and range checks, then loads the
 * profiles. Setters change fields, write some values to the registry at once, record the current
 * media's profile through captureProfile and notify listeners. Volume writes are debounced by
 * VolumeSaver and profile writes run on ProfileSaver's thread, while failed writes feed one shared
 * fault record.
 */
#include "core/settings.h"

#include <pthread.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "core/debug_log.h"
#include "core/folders.h"
#include "core/text_utils.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace reg = platform::registry;
namespace names = setting_names;

namespace {

// How often the volume saver thread wakes to look for a settled change.
constexpr std::chrono::milliseconds kSaverPoll{50};
// A pending volume pair is written only once this long has passed since its last change. For
// example, changes at 0, 100 and 200 ms give one write at the first poll at or after 350 ms.
constexpr std::chrono::milliseconds kSaverSettle{150};

// The update host goes into a URL: nothing but a host name and a port may come through.
bool isPlainHostName(std::wstring_view text) {
    // 253 is the longest name accepted. A leading dot or hyphen is refused, so ".host" and "-host"
    // fail while "host-1:8080" passes.
    if (text.empty() || text.size() > 253 || text.front() == L'.' || text.front() == L'-')
        return false;
    for (const wchar_t c : text) {
        // Only ASCII letters, digits, dot, hyphen and colon are allowed, so a slash, '@', '?' or a
        // space ends the check with false.
        const bool plain = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') ||
                           (c >= L'0' && c <= L'9') || c == L'.' || c == L'-' || c == L':';
        if (!plain)
            return false;
    }
    return true;
}

// Stored strings longer than this many bytes are refused outright. At two bytes per UTF-16 unit
// this matches kMaxStringChars.
constexpr std::size_t kMaxStringBytes = 1024;
// Cap on the UTF-16 units decoded from one stored string.
constexpr std::size_t kMaxStringChars = 512;
// The saved-playlist order lives in the legacy key between runs.
constexpr wchar_t kVaultOrderValue[] = L"kirun.playlist.vault.order.v1";

// Returns a value only when it is stored as a DWORD of exactly four bytes; a missing value,
// another type or another size gives nullopt.
std::optional<uint32_t> readDword(std::wstring_view name) {
    const auto value = reg::queryValue(kSettingsKeyPath, name);
    if (!value || value->type != reg::ValueType::Dword || value->data.size() != 4) {
        return std::nullopt;
    }
    // The bytes are little-endian: the data {0x01, 0x00, 0x00, 0x00} gives 1, and {0x00, 0x01,
    // 0x00, 0x00} gives 256.
    return static_cast<uint32_t>(value->data[0]) | (static_cast<uint32_t>(value->data[1]) << 8) |
           (static_cast<uint32_t>(value->data[2]) << 16) |
           (static_cast<uint32_t>(value->data[3]) << 24);
}

// Any nonzero DWORD reads as true. A missing or malformed value leaves the field as it was.
void readBool(std::wstring_view name, bool& field) {
    if (const auto v = readDword(name)) {
        field = *v != 0;
    }
}

// The DWORD's bits are reinterpreted as a float, the reverse of writeSettingFloat. The value
// itself is not checked here, so NaN can come through.
void readFloat(std::wstring_view name, float& field) {
    if (const auto v = readDword(name)) {
        field = std::bit_cast<float>(*v);
    }
}

// A stored value outside [low, high] is ignored and the field keeps its current value. For
// searchEngine with range 0..3, a stored 7 changes nothing.
template <typename T>
void readRange(std::wstring_view name, T& field, uint32_t low, uint32_t high) {
    if (const auto v = readDword(name); v && *v >= low && *v <= high) {
        field = static_cast<T>(*v);
    }
}

// Widens each byte to one wchar_t without decoding it, so "en" becomes L"en". This suits only
// ASCII language codes.
std::wstring widenCode(const char* code) {
    std::wstring out;
    for (const char* c = code; *c != '\0'; ++c) {
        out += static_cast<wchar_t>(static_cast<unsigned char>(*c));
    }
    return out;
}

// Rounds to one decimal, halves away from zero.
double roundTenth(double value) {
    // For example, 1.26 becomes 12.6, rounds to 13 and gives 1.3; -0.25 becomes -2.5, rounds to -3
    // and gives -0.3.
    return std::round(value * 10.0) / 10.0;
}

}  // namespace

// Writes the profile file on its own thread ("core/profiles"): the newest
// snapshot wins, so a burst of changes costs one write.
class ProfileSaver {
public:
    // The worker thread is not started here. The first queue call starts it.
    explicit ProfileSaver(std::filesystem::path file) : m_file(std::move(file)) {}
    ~ProfileSaver() {
        // Waits until every queued snapshot is written, so a change made just before destruction
        // still reaches the file.
        flush();
        {
            std::lock_guard lock(m_mutex);
            m_stopRequested = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

    // A newer snapshot replaces one that has not been taken yet. m_queued counts every call, so
    // flush can tell whether the newest one is written.
    void queue(ProfileMap snapshot) {
        {
            std::lock_guard lock(m_mutex);
            m_pending = std::move(snapshot);
            ++m_queued;
            if (!m_thread.joinable()) {
                // The thread is started lazily on the first snapshot and lives until the
                // destructor.
                m_thread = std::thread([this] { loop(); });
            }
        }
        m_wake.notify_all();
    }

    void flush() {
        std::unique_lock lock(m_mutex);
        // If the thread was never started, nothing was ever queued, so the second condition keeps
        // flush from waiting forever.
        m_done.wait(lock, [this] { return m_written == m_queued || !m_thread.joinable(); });
    }

private:
    void loop() {
        pthread_setname_np(pthread_self(), "core/profiles");
        std::unique_lock lock(m_mutex);
        while (true) {
            // The wait ends for stop or for a pending snapshot. A pending snapshot is always
            // handled before stop, so a last queue call is not dropped.
            m_wake.wait(lock, [this] { return m_stopRequested || m_pending.has_value(); });
            if (m_pending) {
                ProfileMap snapshot = std::move(*m_pending);
                m_pending.reset();
                // Takes the count as of this snapshot. Say three queues arrive before the thread
                // wakes: one write runs and sets m_written to 3. A fourth queue during the write
                // leaves m_written at 3 until the loop writes again.
                const uint64_t upTo = m_queued;
                // The file write runs without the lock, so queue calls from other threads do not
                // block on disk I/O.
                lock.unlock();
                if (!saveProfileFile(m_file, snapshot)) {
                    // writeLost is true, so a failed profile write counts as a lost save for the
                    // failure hook.
                    noteSettingsFault("the profile file could not be written", true);
                }
                lock.lock();
                m_written = upTo;
                m_done.notify_all();
                continue;
            }
            if (m_stopRequested) {
                return;
            }
        }
    }

    const std::filesystem::path m_file;
    // --- guarded by m_mutex
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::optional<ProfileMap> m_pending;
    // m_queued and m_written only grow; they are equal exactly when no queued snapshot is waiting
    // to be written.
    uint64_t m_queued = 0;
    uint64_t m_written = 0;
    bool m_stopRequested = false;
    std::thread m_thread;
};

// Debounces volume writes: a burst of changes becomes one registry write once it settles.
class VolumeSaver {
public:
    ~VolumeSaver() { stop(); }

    // Each call overwrites the pending pair and restarts the settle timer, so only the last pair
    // of a burst is written.
    void queue(float volume, bool muted) {
        {
            std::lock_guard lock(m_mutex);
            m_pendingVolume = volume;
            m_pendingMuted = muted;
            m_dirty = true;
            m_lastChange = m_now();
            if (!m_thread.joinable()) {
                // Clears any stop flag left behind, so a saver stopped earlier can start a fresh
                // thread.
                m_stopRequested = false;
                m_thread = std::thread([this] { loop(); });
            }
        }
        m_wake.notify_one();
    }

    // Writes a pending pair now, under the lock, so nothing queued is lost.
    void flushPending() {
        std::lock_guard lock(m_mutex);
        if (m_dirty) {
            write(m_pendingVolume, m_pendingMuted);
            m_dirty = false;
        }
    }

    // Replaces the time source used for m_lastChange and the settle check, so the debounce can run
    // on a controlled clock.
    void setClock(std::function<std::chrono::steady_clock::time_point()> now) {
        std::lock_guard lock(m_mutex);
        m_now = std::move(now);
    }

    // Drops the pending pair without writing it. A running thread then finds m_dirty false and
    // writes nothing.
    void discardPending() {
        std::lock_guard lock(m_mutex);
        m_dirty = false;
    }

    // Ends the worker without writing a pending pair; a caller that needs the pair written calls
    // flushPending first, as the destructor of Settings does.
    void stop() {
        {
            std::lock_guard lock(m_mutex);
            m_stopRequested = true;
        }
        m_wake.notify_all();
        // The join is skipped when stop runs on the saver thread itself, since a thread cannot
        // join itself.
        if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) {
            m_thread.join();
        }
        std::lock_guard lock(m_mutex);
        // After the join, the empty thread object and the cleared flag let a later queue call
        // start a new thread.
        m_thread = std::thread();
        m_stopRequested = false;
    }

private:
    // Writes both values through the shared setting writers, so a failure here is reported like
    // any other setting write.
    static void write(float volume, bool muted) {
        writeSettingFloat(names::kVolume, volume);
        writeSettingDword(names::kIsMuted, muted ? 1 : 0);
    }

    void loop() {
        pthread_setname_np(pthread_self(), "core/volsave");
        while (true) {
            std::unique_lock lock(m_mutex);
            // Wakes every kSaverPoll, or at once on stop. Stop returns without writing, leaving
            // any pending pair to flushPending.
            m_wake.wait_for(lock, kSaverPoll, [this] { return m_stopRequested; });
            if (m_stopRequested) {
                return;
            }
            // Writes only after kSaverSettle has passed since the last queue. The pair is copied
            // and m_dirty cleared before unlocking, so a queue call during the write marks a new
            // change, not a lost one.
            if (m_dirty && m_now() - m_lastChange >= kSaverSettle) {
                const float volume = m_pendingVolume;
                const bool muted = m_pendingMuted;
                m_dirty = false;
                lock.unlock();
                write(volume, muted);
            }
        }
    }

    // --- guarded by m_mutex; UI thread and saver thread
    std::mutex m_mutex;
    std::condition_variable m_wake;
    float m_pendingVolume = 0.0f;
    bool m_pendingMuted = false;
    bool m_dirty = false;
    std::chrono::steady_clock::time_point m_lastChange;
    // Starts on the real steady clock; setClock may replace it.
    std::function<std::chrono::steady_clock::time_point()> m_now = [] {
        return std::chrono::steady_clock::now();
    };
    bool m_stopRequested = false;
    std::thread m_thread;
};

namespace {

// A failing store (full disk, a lock held elsewhere) fails every write alike: the
// first failure is logged, the rest stay quiet until a write succeeds again.
std::atomic<bool> g_settingWriteFailing{false};

// Declared ahead because noteSettingWrite calls it before its definition.
void rearmSaveFailureNotice();

// Every registry write passes through here. A failure marks a lost save for the hook; a success
// re-arms the notice. Separately, the log line is printed only on the change from working to
// failing.
void noteSettingWrite(std::wstring_view name, bool ok) {
    if (!ok) {
        noteSettingsFault("a setting could not be saved", true);  // the user is told once
    } else {
        rearmSaveFailureNotice();
    }
    if (ok) {
        g_settingWriteFailing.store(false);
    } else if (!g_settingWriteFailing.exchange(true)) {
        debugLog("[Settings] cannot write \"" + wideToUtf8(name) +
                 "\"; later failures are not logged until a write succeeds");
    }
}

// logged holds each fault text already written to the log. saveFailed marks a lost write since the
// last re-arm, and announced marks that takeSettingsSaveFailure has reported it.
struct FaultNotes {
    std::mutex mutex;
    std::set<std::string> logged;
    std::function<void()> hook;
    bool saveFailed = false;
    bool announced = false;
};

FaultNotes& faultNotes() {
    // A function-local static, so the record exists before the first fault from any caller,
    // including the registry fault reporter.
    static FaultNotes notes;
    return notes;
}

// A write that works again: the next loss is told again.
void rearmSaveFailureNotice() {
    FaultNotes& notes = faultNotes();
    std::lock_guard lock(notes.mutex);
    // Both flags are cleared only after the loss was announced. A loss not yet taken stays pending
    // even when later writes succeed, so the user still hears of it.
    if (notes.saveFailed && notes.announced) {
        notes.saveFailed = false;
        notes.announced = false;
    }
}

}  // namespace

// Each distinct text is logged once per process. A lost write sets saveFailed only on the first
// loss since the last re-arm, and only that call runs the hook.
void noteSettingsFault(const std::string& what, bool writeLost) {
    FaultNotes& notes = faultNotes();
    std::function<void()> hook;
    bool firstLoss = false;
    {
        std::lock_guard lock(notes.mutex);
        if (notes.logged.insert(what).second) {
            debugLog("[Settings] " + what);
        }
        if (writeLost && !notes.saveFailed) {
            notes.saveFailed = true;
            firstLoss = true;
            // The hook is copied under the lock and called after it is released. If it called
            // takeSettingsSaveFailure under the lock, locking the same std::mutex again would
            // deadlock.
            hook = notes.hook;
        }
    }
    if (firstLoss && hook) {
        hook();
    }
}

void setSettingsSaveFailureHook(std::function<void()> hook) {
    FaultNotes& notes = faultNotes();
    std::lock_guard lock(notes.mutex);
    notes.hook = std::move(hook);
}

// Returns true once per loss streak and marks it announced; later calls return false until a
// successful write re-arms the notice and a new loss occurs.
bool takeSettingsSaveFailure() {
    FaultNotes& notes = faultNotes();
    std::lock_guard lock(notes.mutex);
    if (!notes.saveFailed || notes.announced) {
        return false;
    }
    notes.announced = true;
    return true;
}

void writeSettingDword(std::wstring_view name, uint32_t value) {
    noteSettingWrite(name, reg::setDword(kSettingsKeyPath, name, value));
}

void writeSettingFloat(std::wstring_view name, float value) {
    // The float's bits are stored as a DWORD, which readFloat reverses with bit_cast.
    writeSettingDword(name, std::bit_cast<uint32_t>(value));
}

void writeSettingString(std::wstring_view name, std::wstring_view value) {
    noteSettingWrite(name, reg::setString(kSettingsKeyPath, name, value));
}

// Returns false and leaves out untouched for a missing value, a non-string type or more than
// kMaxStringBytes bytes.
bool readSettingString(std::wstring_view name, std::wstring& out) {
    const auto value = reg::queryValue(kSettingsKeyPath, name);
    if (!value ||
        (value->type != reg::ValueType::String && value->type != reg::ValueType::ExpandString) ||
        value->data.size() > kMaxStringBytes) {
        return false;
    }
    std::u16string units;
    // Bytes are paired little-endian into UTF-16 units; an odd trailing byte is dropped. Decoding
    // stops at the first NUL or at kMaxStringChars units, so the data 'A',0,'B',0,0,0 gives "AB".
    for (std::size_t i = 0; i + 1 < value->data.size(); i += 2) {
        const char16_t unit = static_cast<char16_t>(value->data[i] | (value->data[i + 1] << 8));
        if (unit == 0 || units.size() >= kMaxStringChars) {
            break;
        }
        units += unit;
    }
    out = platform::decodeUtf16(units);
    return true;
}

// Runs only when the new key is missing and the legacy key exists; otherwise it returns without
// touching either key.
void migrateLegacySettingsKey() {
    if (reg::keyExists(kSettingsKeyPath) || !reg::keyExists(kLegacySettingsKeyPath)) {
        return;
    }
    const auto values = reg::enumerateValues(kLegacySettingsKeyPath);
    if (!values) {
        return;  // unreadable now: the next start tries again
    }
    // If the new key cannot be created, both keys stay as they are and the next start tries again.
    if (!reg::createKey(kSettingsKeyPath)) {
        return;
    }
    // Only what reached the new key leaves the old one, so a full disk or a lock
    // failure halfway loses nothing.
    std::size_t failed = 0;
    for (const reg::Value& value : *values) {
        if (!reg::setValue(kSettingsKeyPath, value.name, value.type, value.data)) {
            ++failed;
            continue;
        }
        // The saved-playlist order is read from the legacy key on every later run; it
        // stays there so the order survives the migration.
        if (toLowerWide(value.name) != kVaultOrderValue &&
            !reg::deleteValue(kLegacySettingsKeyPath, value.name)) {
            ++failed;
        }
    }
    // The legacy key is deleted only when no value failed and a fresh listing finds it empty,
    // which cannot happen while it holds the vault order value.
    const auto left = reg::enumerateValues(kLegacySettingsKeyPath);
    if (failed > 0) {
        debugLog("[Settings] " + std::to_string(failed) + " of " + std::to_string(values->size()) +
                 " values could not be moved from the old settings key; it keeps them");
    } else if (left && left->empty()) {
        (void)reg::deleteKey(kLegacySettingsKeyPath);
    }
}

Settings& Settings::instance() {
    static Settings settings;
    return settings;
}

// The profile file's location comes from profileFilePath.
Settings::Settings() : Settings(pathFromWide(profileFilePath())) {}

Settings::Settings(std::filesystem::path profileFile)
    : m_profileFile(std::move(profileFile)),
      m_volumeSaver(std::make_unique<VolumeSaver>()),
      m_profileSaver(std::make_unique<ProfileSaver>(m_profileFile)) {
    construct();
}

// Writes any pending volume pair before stopping the saver, so a change inside the settle window
// is not lost. The profile saver flushes in its own destructor.
Settings::~Settings() {
    m_volumeSaver->flushPending();
    m_volumeSaver->stop();
}

void Settings::construct() {
    // Installed first, so faults raised by the migration and by the reads below already reach the
    // fault record.
    reg::setFaultReporter(
        [](const reg::Fault& fault) { noteSettingsFault(fault.what, fault.writeLost); });
    migrateLegacySettingsKey();

    const auto marker = readDword(names::kCustomInitialized);
    // A missing key or a missing or zero marker counts as a first run, which seeds the custom
    // image values before the reads below pick them up.
    if (!reg::keyExists(kSettingsKeyPath) || !marker || *marker == 0) {
        writeSettingDword(names::kCustomInitialized, 1);
        writeSettingDword(names::kCustomMetalFXEnabled, 1);
        writeSettingFloat(names::kCustomSharpenStrength, 0.65f);
        writeSettingFloat(names::kCustomDenoiseStrength, 0.4f);
        writeSettingFloat(names::kCustomVibranceStrength, 0.75f);
        writeSettingFloat(names::kCustomContrastStrength, 0.5f);
        writeSettingFloat(names::kCustomBrightnessBoost, 0.35f);
    }

    readBool(names::kCustomMetalFXEnabled, customMetalFXEnabled);
    readFloat(names::kCustomSharpenStrength, customSharpenStrength);
    readFloat(names::kCustomDenoiseStrength, customDenoiseStrength);
    readFloat(names::kCustomVibranceStrength, customVibranceStrength);
    readFloat(names::kCustomContrastStrength, customContrastStrength);
    readFloat(names::kCustomBrightnessBoost, customBrightnessBoost);
    // Values out of range keep the field's current value, as in readRange.
    readRange(names::kSearchEngine, searchEngine, 0, 3);
    readBool(names::kHasSeenQuickGuide, hasSeenQuickGuide);
    readBool(names::kSubtitleEnabled, subtitleEnabled);
    readRange(names::kSubtitleFontSize, subtitleFontSize, 0, 3);
    readRange(names::kSubtitleBackgroundStyle, subtitleBackgroundStyle, 0, 1);
    readBool(names::kMotionGuardEnabled, motionGuardEnabled);
    readFloat(names::kStillPixelThreshold, stillPixelThreshold);
    readBool(names::kHardsubGuardEnabled, hardsubGuardEnabled);
    readBool(names::kSpoutSenderEnabled, spoutSenderEnabled);

    std::wstring text;
    if (readSettingString(names::kSpoutSenderName, text) && !text.empty()) {
        spoutSenderName = wideToUtf8(text);
    }
    if (readSettingString(names::kPackageIndexHost, text) && !text.empty()) {
        packageIndexHost = wideToUtf8(text);
    }
    // Unlike the two strings above, an empty stored CA file is accepted and replaces the current
    // value.
    if (readSettingString(names::kPackageIndexCaFile, text)) {
        packageIndexCaFile = wideToUtf8(text);
    }
    // A stored sender name equal to this earlier fixed value is replaced by
    // kDefaultSpoutSenderName and written back, so the check matches only once.
    if (spoutSenderName == "kirun-player") {
        spoutSenderName = kDefaultSpoutSenderName;
        writeSettingString(names::kSpoutSenderName, utf8ToWide(spoutSenderName));
    }

    UiLanguage stored = UiLanguage::System;
    if (readSettingString(names::kLanguage, text) && !text.empty()) {
        std::string code;
        for (wchar_t c : text) {
            // Each UTF-16 unit is truncated to one char. Codes are expected in ASCII, as widenCode
            // writes them.
            code += static_cast<char>(c);  // one 8-bit character per unit
        }
        stored = uiLanguageFromCode(code);
    }
    language.store(stored);

    if (readSettingString(names::kProfileStreamSalt, text) && !text.empty()) {
        profileSalts.stream = wideToUtf8(text);
    }
    if (readSettingString(names::kProfileFileSalt, text) && !text.empty()) {
        profileSalts.file = wideToUtf8(text);
    }
    if (readSettingString(names::kVaultPassphrase, text) && !text.empty()) {
        vaultPassphrase = wideToUtf8(text);
    }
    // The key is taken only as a binary value of exactly modelKey's size; anything else leaves
    // modelKey as it was.
    if (const auto v = reg::queryValue(kSettingsKeyPath, names::kModelKey);
        v && v->type == reg::ValueType::Binary && v->data.size() == modelKey.size()) {
        std::copy(v->data.begin(), v->data.end(), modelKey.begin());
    }

    if (const auto v = readDword(names::kVolume)) {
        const float stored = std::bit_cast<float>(*v);
        // A stored NaN keeps the current volume; any other value is clamped to [0, 1], so 1.7
        // reads as 1.0.
        volume = std::isnan(stored) ? volume : std::clamp(stored, 0.0f, 1.0f);
    }
    readRange(names::kVolumeBoost, volumeBoost, 1, 3);
    readBool(names::kIsMuted, isMuted);
    readBool(names::kPerMediaProfileEnabled, perMediaProfileEnabled);
    readBool(names::kAutoCheckUpdates, autoCheckUpdates);
    // An update host that fails isPlainHostName is ignored, and updateHost keeps its current
    // value.
    if (readSettingString(names::kUpdateHost, text) && isPlainHostName(text)) {
        updateHost = text;
    }

    // Profiles load last, after profileSalts is read, since profile keys are derived with those
    // salts.
    loadProfiles();
}

void Settings::notifyListeners() {
    for (const auto& listener : changeListeners) {
        // Empty std::function entries are skipped rather than called.
        if (listener) {
            listener();
        }
    }
}

void Settings::setLanguage(UiLanguage value) {
    // An unchanged language neither writes the registry nor notifies listeners.
    if (language.load() == value) {
        return;
    }
    language.store(value);
    writeSettingString(names::kLanguage, widenCode(uiLanguageCode(value)));
    notifyListeners();
}

void Settings::setPerMediaProfileEnabled(bool value) {
    if (perMediaProfileEnabled == value) {
        return;
    }
    perMediaProfileEnabled = value;
    writeSettingDword(names::kPerMediaProfileEnabled, value ? 1 : 0);
    // Turning per-media profiles on records the current values at once for the open media; turning
    // them off only stops later recording.
    if (value) {
        captureProfile();
    }
    notifyListeners();
}

void Settings::setMotionTarget(MotionTarget value) {
    motionTarget = value;
    captureProfile();
    notifyListeners();
}

void Settings::setClarityPreset(ClarityPreset value) {
    clarityPreset = value;
    // The custom triple comes from the persisted custom fields; a preset for which
    // clarityPresetValues yields no values falls back to it.
    applyClarityPreset(value, {customMetalFXEnabled, customSharpenStrength, customDenoiseStrength});
    captureProfile();
    notifyListeners();
}

void Settings::applyClarityPreset(ClarityPreset preset, const ClarityValues& custom) {
    const ClarityValues values = clarityPresetValues(preset).value_or(custom);
    clarityEnabled = values.enabled;
    sharpenStrength = values.sharpen;
    denoiseStrength = values.denoise;
}

void Settings::applyColorPreset(ColorPreset preset, const ColorValues& custom) {
    const ColorValues values = colorPresetValues(preset).value_or(custom);
    vibranceStrength = values.vibrance;
    contrastStrength = values.contrast;
    brightnessBoost = values.brightness;
}

void Settings::setColorPreset(ColorPreset value) {
    colorPreset = value;
    applyColorPreset(value,
                     {customVibranceStrength, customContrastStrength, customBrightnessBoost});
    captureProfile();
    notifyListeners();
}

void Settings::setShowPlaybackInfo(bool value) {
    showPlaybackInfo = value;
    notifyListeners();
}

void Settings::setVolume(float value) {
    // NaN becomes 0 and other values are clamped, so 1.4 becomes 1.0. Any volume above 0.001 also
    // clears mute.
    volume = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
    if (volume > 0.001f && isMuted) {
        isMuted = false;
    }
    // The registry write is debounced through VolumeSaver instead of written here.
    queueVolumeSave();
    notifyListeners();
}

void Settings::setSpeedIndex(int value) {
    speedIndex = value;
    notifyListeners();
}

void Settings::setSubtitleEnabled(bool value) {
    subtitleEnabled = value;
    writeSettingDword(names::kSubtitleEnabled, value ? 1 : 0);
    notifyListeners();
}

void Settings::setSubtitleDelay(double seconds) {
    // Non-finite input becomes 0. Rounded values are multiples of 0.1, so the check below only
    // catches zero itself: -0.02 rounds to -0.0, which becomes +0.0.
    double v = std::isfinite(seconds) ? roundTenth(seconds) : 0.0;
    v = std::clamp(v, -60.0, 60.0);
    if (std::abs(v) < 0.04) {
        v = 0.0;
    }
    subtitleDelay = v;
    captureProfile();
    notifyListeners();
}

void Settings::setMotionGuardEnabled(bool value) {
    if (motionGuardEnabled == value) {
        return;
    }
    motionGuardEnabled = value;
    writeSettingDword(names::kMotionGuardEnabled, value ? 1 : 0);
    notifyListeners();
}

void Settings::resetProfileValues() {
    motionTarget = MotionTarget::Target120;
    motionQuality = MotionQuality::Extreme;
    clarityPreset = ClarityPreset::Balanced;
    clarityEnabled = true;
    sharpenStrength = 0.55f;
    denoiseStrength = 0.35f;
    colorPreset = ColorPreset::Balanced;
    vibranceStrength = 0.65f;
    contrastStrength = 0.45f;
    brightnessBoost = 0.3f;
}

// applyingProfile stays true until the single captureProfile at the end, which records the reset
// values for the current media.
void Settings::resetToDefaults() {
    applyingProfile = true;
    // A pending pair from before the reset must not overwrite the reset volume later.
    m_volumeSaver->discardPending();

    isMuted = false;
    perMediaProfileEnabled = false;
    resetProfileValues();
    volume = 0.85f;
    volumeBoost = 1;
    // The volume is written at once, not queued, since the pending pair was just discarded.
    writeSettingFloat(names::kVolume, 0.85f);
    writeSettingDword(names::kVolumeBoost, 1);
    writeSettingDword(names::kIsMuted, 0);
    writeSettingDword(names::kPerMediaProfileEnabled, 0);

    repeatMode = RepeatMode::Off;
    speedIndex = 2;
    showPlaybackInfo = false;
    subtitleEnabled = true;
    subtitleFontSize = SubtitleSize::Medium;
    subtitleBackgroundStyle = SubtitleBackground::Outline;
    writeSettingDword(names::kSubtitleEnabled, 1);
    writeSettingDword(names::kSubtitleFontSize, 1);
    writeSettingDword(names::kSubtitleBackgroundStyle, 0);

    subtitleDelay = 0.0;
    subtitleChoice.clear();
    motionGuardEnabled = true;
    stillPixelThreshold = 0.15f;
    hardsubGuardEnabled = true;
    spoutSenderEnabled = false;
    spoutSenderName = kDefaultSpoutSenderName;
    language.store(UiLanguage::System);
    writeSettingString(names::kLanguage, L"system");
    writeSettingDword(names::kMotionGuardEnabled, 1);
    writeSettingFloat(names::kStillPixelThreshold, 0.15f);
    writeSettingDword(names::kHardsubGuardEnabled, 1);
    writeSettingDword(names::kSpoutSenderEnabled, 0);
    writeSettingString(names::kSpoutSenderName, utf8ToWide(kDefaultSpoutSenderName));

    applyingProfile = false;
    captureProfile();
    notifyListeners();
}

void Settings::queueVolumeSave() {
    m_volumeSaver->queue(volume, isMuted);
}

void Settings::setVolumeSaverClock(std::function<std::chrono::steady_clock::time_point()> now) {
    m_volumeSaver->setClock(std::move(now));
}

void Settings::flushVolumeSaver() {
    m_volumeSaver->flushPending();
    m_volumeSaver->stop();
}

void Settings::applyProfileForMedia(const std::wstring& path, bool keepCurrentForNew) {
    applyingProfile = true;
    // An empty key gives no lookup and counts as unknown media in the branches below.
    mediaKey = mediaProfileKey(path, profileSalts);
    const MediaProfile* p = mediaKey.empty() ? nullptr : profiles.find(mediaKey);
    if (p != nullptr) {
        // Image values are restored only with per-media profiles on, while subtitle delay and
        // choice are restored in either case.
        if (perMediaProfileEnabled) {
            motionTarget = motionTargetFromToken(p->motionToken);
            motionQuality = motionQualityFromToken(p->qualityToken);
            clarityPreset = clarityPresetFromToken(p->clarityToken);
            colorPreset = colorPresetFromToken(p->colorToken);
            applyClarityPreset(clarityPreset,
                               {p->clarityEnabled, p->sharpenStrength, p->denoiseStrength});
            applyColorPreset(colorPreset,
                             {p->vibranceStrength, p->contrastStrength, p->brightnessBoost});
        }
        const double delay = std::isfinite(p->subtitleDelay) ? p->subtitleDelay : 0.0;
        // The stored delay is rounded and clamped like setSubtitleDelay, so a damaged file cannot
        // yield a delay beyond ±60 s.
        subtitleDelay = std::clamp(roundTenth(delay), -60.0, 60.0);
        subtitleChoice = p->subtitleChoice;
    } else if (keepCurrentForNew || !perMediaProfileEnabled) {
        subtitleDelay = 0.0;
        subtitleChoice.clear();
        // Cleared before captureProfile, so with per-media profiles on the current values are
        // recorded as this media's first profile.
        applyingProfile = false;
        if (perMediaProfileEnabled) {
            captureProfile();
        }
    } else {
        // Unknown media with per-media profiles on and keepCurrentForNew false starts from the
        // defaults, and nothing is recorded because applyingProfile is still true.
        resetProfileValues();
        subtitleDelay = 0.0;
        subtitleChoice.clear();
    }
    applyingProfile = false;
    notifyListeners();
}

void Settings::captureProfile() {
    // Skipped while a profile is being applied or reset, so a half-set state is never stored, and
    // when no media key is known.
    if (applyingProfile || mediaKey.empty()) {
        return;
    }
    MediaProfile p;
    p.motionToken = motionTargetToken(motionTarget);
    p.qualityToken = motionQualityToken(motionQuality);
    p.clarityToken = clarityPresetToken(clarityPreset);
    p.colorToken = colorPresetToken(colorPreset);
    p.volume = volume;
    p.volumeBoost = volumeBoost;
    p.muted = isMuted;
    p.clarityEnabled = clarityEnabled;
    p.sharpenStrength = sharpenStrength;
    p.denoiseStrength = denoiseStrength;
    p.vibranceStrength = vibranceStrength;
    p.contrastStrength = contrastStrength;
    p.brightnessBoost = brightnessBoost;
    // Delays under 0.05 s store as 0; others are rounded to a tenth, so 1.26 is stored as 1.3.
    p.subtitleDelay = std::abs(subtitleDelay) < 0.05 ? 0.0 : roundTenth(subtitleDelay);
    p.subtitleChoice = subtitleChoice;
    // A full map evicts its first entry only when a new key arrives; updating an existing key
    // never evicts.
    if (profiles.size() >= kMaxMediaProfiles && !profiles.contains(mediaKey)) {
        profiles.eraseFirst();
    }
    profiles.insertOrAssign(mediaKey, std::move(p));
    // queue takes the map by value, so the saver thread writes a copy while this map keeps
    // changing.
    queueProfileSave();
}

void Settings::loadProfiles() {
    // Leftover temporary files beside the profile file are removed before the file is loaded.
    removeStaleProfileTemps(m_profileFile);
    profiles = loadProfileFile(m_profileFile);
}

void Settings::queueProfileSave() {
    m_profileSaver->queue(profiles);
}

void Settings::flushProfileSaves() {
    // Blocks until every queued profile snapshot has been written.
    m_profileSaver->flush();
}

// These free functions forward to the shared instance, building it on the first call.
void queueVolumeSave() {
    Settings::instance().queueVolumeSave();
}

void flushVolumeSaver() {
    Settings::instance().flushVolumeSaver();
}

std::string mediaProfileKey(std::wstring_view pathOrUrl) {
    return mediaProfileKey(pathOrUrl, Settings::instance().profileSalts);
}
