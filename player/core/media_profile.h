#pragma once
// Per-media profiles: the record, the anonymised media key and the profile file format.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

struct MediaProfile {
    std::string motionToken = "target120";
    std::string qualityToken = "extreme";
    std::string clarityToken = "standard";
    std::string colorToken = "vivid";
    float volume = 0.85f;  // stored, never restored
    int volumeBoost = 1;   // stored, never restored
    bool muted = false;    // stored, never restored
    bool clarityEnabled = true;
    float sharpenStrength = 0.55f;
    float denoiseStrength = 0.35f;
    float vibranceStrength = 0.65f;
    float contrastStrength = 0.45f;
    float brightnessBoost = 0.3f;
    double subtitleDelay = 0.0;  // seconds
    std::string subtitleChoice;
};

// Key -> profile, iterated in insertion order (the file order and the eviction order).
class ProfileMap {
public:
    using Entry = std::pair<std::string, MediaProfile>;

    std::size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    bool contains(const std::string& key) const { return m_index.count(key) != 0; }
    const MediaProfile* find(const std::string& key) const;
    // Replaces an existing profile in place, else appends.
    void insertOrAssign(const std::string& key, MediaProfile profile);
    // Removes the entry that comes first in iteration order.
    void eraseFirst();
    void clear();
    std::vector<Entry>::const_iterator begin() const { return m_entries.begin(); }
    std::vector<Entry>::const_iterator end() const { return m_entries.end(); }

private:
    std::vector<Entry> m_entries;
    std::unordered_map<std::string, std::size_t> m_index;
};

inline constexpr std::size_t kMaxMediaProfiles = 300;

// Default salts of the media keys (settings "profileStreamSalt" and "profileFileSalt").
inline constexpr char kDefaultStreamSalt[] = "qorin.k4.veil.grit.brooks|";
inline constexpr char kDefaultFileSalt[] = "qorin.k4.veil.grit|";

struct ProfileSalts {
    std::string stream = kDefaultStreamSalt;
    std::string file = kDefaultFileSalt;
};

// <appDataDirectory>/anon_profiles_v1.tsv
std::wstring profileFilePath();
// Lower-case hex SHA-256; "" when hashing is unavailable.
std::string sha256Hex(std::string_view bytes);
// 64 hex digits identifying a stream URL (normalised) or a local file (size, first and last
// 4 KiB); "" when the media cannot be identified.
std::string mediaProfileKey(std::wstring_view pathOrUrl, const ProfileSalts& salts);
// The stream form's normalised text ("host/path?v=id"), the part that is hashed after the salt.
std::string normalizedStreamAddress(std::wstring_view url);

// One line of the profile file without its line end ("key motion quality ... choice").
std::string formatProfileLine(const std::string& key, const MediaProfile& profile);
// Parses the 16-field line or the older 15-field one (no quality token); a trailing CR is
// ignored. nullopt when the line does not parse.
std::optional<std::pair<std::string, MediaProfile>> parseProfileLine(std::string_view line);
// Whole-file forms: a missing file gives an empty map; saving writes a temporary file and
// renames it over the old one, so a failed write leaves the old file intact. Loading reads
// at most the file's last kMaxProfileFileReadBytes and keeps the last kMaxMediaProfiles
// keys, so an oversized file costs no more than a full one.
inline constexpr std::uintmax_t kMaxProfileFileReadBytes = 1u << 20;
ProfileMap loadProfileFile(const std::filesystem::path& file);
// Removes "<file>.tmp-<pid>" files of processes that no longer run (a kill mid-save).
void removeStaleProfileTemps(const std::filesystem::path& file);
[[nodiscard]] bool saveProfileFile(const std::filesystem::path& file, const ProfileMap& profiles);
