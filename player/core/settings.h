#pragma once
// Every user preference and the current playback options, one process-wide object.
// Persisted values live in the registry store under "Software\Kirun\VelvoPlayer".
// Fields are read directly; changes go through the setters (which end by notifying the
// listeners) or through the few interface handlers that write a field directly, together
// with its registry value (writeSettingDword / writeSettingString).

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/localization.h"
#include "core/media_profile.h"
#include "core/playback_options.h"

inline constexpr wchar_t kSettingsKeyPath[] = L"Software\\Kirun\\VelvoPlayer";
inline constexpr wchar_t kLegacySettingsKeyPath[] = L"Software\\Kirun\\Player";

// Registry value names; no other code spells them.
namespace setting_names {
inline constexpr wchar_t kCustomInitialized[] = L"customInitialized";
inline constexpr wchar_t kCustomMetalFXEnabled[] = L"customMetalFXEnabled";
inline constexpr wchar_t kCustomSharpenStrength[] = L"customSharpenStrength";
inline constexpr wchar_t kCustomDenoiseStrength[] = L"customDenoiseStrength";
inline constexpr wchar_t kCustomVibranceStrength[] = L"customVibranceStrength";
inline constexpr wchar_t kCustomContrastStrength[] = L"customContrastStrength";
inline constexpr wchar_t kCustomBrightnessBoost[] = L"customBrightnessBoost";
inline constexpr wchar_t kVolume[] = L"volume";
inline constexpr wchar_t kVolumeBoost[] = L"volumeBoost";
inline constexpr wchar_t kIsMuted[] = L"isMuted";
inline constexpr wchar_t kSearchEngine[] = L"searchEngine";
inline constexpr wchar_t kSubtitleEnabled[] = L"subtitleEnabled";
inline constexpr wchar_t kSubtitleFontSize[] = L"subtitleFontSize";
inline constexpr wchar_t kSubtitleBackgroundStyle[] = L"subtitleBackgroundStyle";
inline constexpr wchar_t kMotionGuardEnabled[] = L"motionGuardEnabled";
inline constexpr wchar_t kStillPixelThreshold[] = L"stillPixelThreshold";
inline constexpr wchar_t kHardsubGuardEnabled[] = L"hardsubGuardEnabled";
inline constexpr wchar_t kSpoutSenderEnabled[] = L"spoutSenderEnabled";
inline constexpr wchar_t kSpoutSenderName[] = L"spoutSenderName";
inline constexpr wchar_t kLanguage[] = L"Language";
inline constexpr wchar_t kHasSeenQuickGuide[] = L"hasSeenQuickGuide";
inline constexpr wchar_t kPerMediaProfileEnabled[] = L"perMediaProfileEnabled";
inline constexpr wchar_t kAutoCheckUpdates[] = L"autoCheckUpdates";
inline constexpr wchar_t kUpdateHost[] = L"updateHost";
inline constexpr wchar_t kProfileStreamSalt[] = L"profileStreamSalt";
inline constexpr wchar_t kProfileFileSalt[] = L"profileFileSalt";
inline constexpr wchar_t kModelKey[] = L"modelKey";
inline constexpr wchar_t kVaultPassphrase[] = L"vaultPassphrase";
inline constexpr wchar_t kPackageIndexHost[] = L"packageIndexHost";
inline constexpr wchar_t kPackageIndexCaFile[] = L"packageIndexCaFile";
}  // namespace setting_names

inline constexpr char kDefaultSpoutSenderName[] = "kirun-velvo-player";
inline constexpr char kDefaultPackageIndexHost[] = "pypi.nvidia.com";
// Hashed into the saved-playlist key; archives open only where the value is the same.
inline constexpr char kDefaultVaultPassphrase[] =
    "kirun.velvo.player.saved.playlist.vault.2025.archive.v1";
// A placeholder under the reserved ".invalid" domain: until a real host is configured, the
// update check resolves nothing.
inline constexpr wchar_t kDefaultUpdateHost[] = L"updates.kirun-velvo.invalid";
inline constexpr std::array<uint8_t, 32> kDefaultModelKey = {
    0xa4, 0xa6, 0x4f, 0xe4, 0xd5, 0xb1, 0xb4, 0xfa, 0x0d, 0x34, 0x1c, 0x44, 0xae, 0xde, 0x63, 0xfe,
    0xee, 0x18, 0xd9, 0xc7, 0xd7, 0x7e, 0x13, 0x36, 0x6f, 0x4d, 0xc4, 0x32, 0xc7, 0xc2, 0xc4, 0xa9};

class VolumeSaver;
class ProfileSaver;

class Settings {
public:
    // The process-wide object, made on first use (thread-safe).
    static Settings& instance();

    // Reads the store and loads the profile file (profileFilePath()). Tests make their own.
    Settings();
    explicit Settings(std::filesystem::path profileFile);
    // Writes a pending volume pair and stops the volume saver.
    ~Settings();
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    void notifyListeners();

    // --- setters (user-interface thread)
    void setLanguage(UiLanguage value);
    void setPerMediaProfileEnabled(bool value);
    void setMotionTarget(MotionTarget value);
    void setClarityPreset(ClarityPreset value);
    void setColorPreset(ColorPreset value);
    void setShowPlaybackInfo(bool value);
    // Clamped to 0..1; above 0.001 un-mutes; written by the volume saver once it settles.
    void setVolume(float value);
    void setSpeedIndex(int value);
    void setSubtitleEnabled(bool value);
    // Rounded to 0.1 s, clamped to -60..60, |v| < 0.04 -> 0.
    void setSubtitleDelay(double seconds);
    void setMotionGuardEnabled(bool value);
    void resetToDefaults();

    // Hands volume and isMuted to the volume saver (the mute button calls it after toggling).
    void queueVolumeSave();
    // Writes a pending volume pair now and stops the saver thread (the exit path calls it;
    // a later queueVolumeSave starts it again).
    void flushVolumeSaver();
    // The clock the volume saver measures its settling time on (steady_clock by default).
    void setVolumeSaverClock(std::function<std::chrono::steady_clock::time_point()> now);

    // --- per-media profiles
    void applyProfileForMedia(const std::wstring& path, bool keepCurrentForNew);
    void captureProfile();
    // Loads the profile file (capped) after removing temporary files a killed run left.
    void loadProfiles();
    // Hands a copy of the profiles to the profile writer thread: the interface
    // never waits for the disk. Repeated calls before it writes coalesce.
    void queueProfileSave();
    // Waits until every queued profile write is on disk.
    void flushProfileSaves();
    const std::filesystem::path& profileFile() const { return m_profileFile; }

    // --- fields (user-interface thread unless noted)
    std::string mediaKey;  // key of the media now open; "" when none
    bool applyingProfile = false;
    ProfileMap profiles;
    std::vector<std::function<void()>> changeListeners;  // appended to, never removed

    MotionTarget motionTarget = MotionTarget::Target120;    // profile
    MotionQuality motionQuality = MotionQuality::Extreme;   // profile
    ClarityPreset clarityPreset = ClarityPreset::Balanced;  // profile
    bool clarityEnabled = true;                             // profile
    float sharpenStrength = 0.55f;                          // profile
    float denoiseStrength = 0.35f;                          // profile
    bool customMetalFXEnabled = true;                       // "customMetalFXEnabled"
    float customSharpenStrength = 0.65f;                    // "customSharpenStrength" bits
    float customDenoiseStrength = 0.4f;                     // "customDenoiseStrength" bits
    ColorPreset colorPreset = ColorPreset::Balanced;        // profile
    float vibranceStrength = 0.65f;                         // profile
    float contrastStrength = 0.45f;                         // profile
    float brightnessBoost = 0.3f;                           // profile
    float customVibranceStrength = 0.75f;                   // "customVibranceStrength" bits
    float customContrastStrength = 0.5f;                    // "customContrastStrength" bits
    float customBrightnessBoost = 0.35f;                    // "customBrightnessBoost" bits
    bool showPlaybackInfo = false;
    float volume = 0.85f;  // 0..1, "volume" bits (volume saver)
    int volumeBoost = 1;   // 1..3, "volumeBoost"
    bool isMuted = false;  // "isMuted" (volume saver)
    RepeatMode repeatMode = RepeatMode::Off;
    int speedIndex = 2;           // 0..5, playbackSpeedFactor
    int searchEngine = 0;         // 0..3, "searchEngine"; read, never written
    bool subtitleEnabled = true;  // "subtitleEnabled"
    SubtitleSize subtitleFontSize = SubtitleSize::Medium;                      // "subtitleFontSize"
    SubtitleBackground subtitleBackgroundStyle = SubtitleBackground::Outline;  // "...Style"
    double subtitleDelay = 0.0;                                                // seconds, profile
    std::string subtitleChoice;         // "off", a language code or a track id; profile
    bool motionGuardEnabled = true;     // "motionGuardEnabled"
    float stillPixelThreshold = 0.15f;  // "stillPixelThreshold" bits
    bool hardsubGuardEnabled = true;    // "hardsubGuardEnabled"
    bool spoutSenderEnabled = false;    // "spoutSenderEnabled"
    std::string spoutSenderName = kDefaultSpoutSenderName;  // UTF-8, "spoutSenderName"
    // Runtime download: "host" or "host:port" (UTF-8), reached over https only.
    std::string packageIndexHost = kDefaultPackageIndexHost;  // "packageIndexHost"
    // A trust anchor (PEM file) in place of the system's for that host; "" = system.
    std::string packageIndexCaFile;  // "packageIndexCaFile"
    // Read by the runtime-setup worker while the interface writes it.
    std::atomic<UiLanguage> language{UiLanguage::System};  // "Language" code
    bool hasSeenQuickGuide = false;                        // "hasSeenQuickGuide"
    bool perMediaProfileEnabled = false;                   // "perMediaProfileEnabled"
    bool autoCheckUpdates = true;                          // "autoCheckUpdates"; nothing writes it
    // Host of the update manifest's default endpoints; "updateHost", a bare host name
    // (letters, digits, '.', '-', an optional ':' port); read, never written.
    std::wstring updateHost = kDefaultUpdateHost;
    // Salts of the media keys; read from the store, default to the historic values so
    // existing profile files keep matching.
    ProfileSalts profileSalts;
    // AES-256 key of the encrypted motion model; "modelKey" (REG_BINARY, 32 bytes)
    // replaces the default, which opens the model files that ship.
    std::array<uint8_t, 32> modelKey = kDefaultModelKey;
    // Passphrase of the saved-playlist vault and archives; "vaultPassphrase" (REG_SZ,
    // not empty) replaces the default. UTF-8 bytes.
    std::string vaultPassphrase = kDefaultVaultPassphrase;

private:
    void construct();
    // The preset's own values, or `custom` for Custom (and unknown presets).
    void applyClarityPreset(ClarityPreset preset, const ClarityValues& custom);
    void applyColorPreset(ColorPreset preset, const ColorValues& custom);
    // Motion, clarity and colour back to their defaults (the per-media profile's values).
    void resetProfileValues();

    std::filesystem::path m_profileFile;
    std::unique_ptr<VolumeSaver> m_volumeSaver;
    std::unique_ptr<ProfileSaver> m_profileSaver;
};

// Faults of the settings store and the profile file are logged once each. A
// lost write raises a notice the interface takes with takeSettingsSaveFailure
// (true once, until a later write succeeds and a new loss raises it again); the
// hook runs on the failing thread and may only wake.
void setSettingsSaveFailureHook(std::function<void()> hook);
bool takeSettingsSaveFailure();
void noteSettingsFault(const std::string& what, bool writeLost);

// Settings::instance().queueVolumeSave() / flushVolumeSaver().
void queueVolumeSave();
void flushVolumeSaver();

// One REG_DWORD under the settings key; a failure is logged (once until a write succeeds).
// Floats go as their bit pattern.
void writeSettingDword(std::wstring_view name, uint32_t value);
void writeSettingFloat(std::wstring_view name, float value);
// One REG_SZ under the settings key; failures logged as above.
void writeSettingString(std::wstring_view name, std::wstring_view value);
// REG_SZ or REG_EXPAND_SZ (not expanded), at most 512 characters, up to the first NUL;
// false when missing, of another type or longer than 1024 bytes.
[[nodiscard]] bool readSettingString(std::wstring_view name, std::wstring& out);
// Copies the legacy key into a missing settings key and deletes from it what was copied
// (except the saved-playlist order); the legacy key stays while anything failed.
void migrateLegacySettingsKey();
// mediaProfileKey with the salts of Settings::instance().
std::string mediaProfileKey(std::wstring_view pathOrUrl);
