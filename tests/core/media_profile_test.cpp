/*
 * Tests the per-media profile store. Keys hash a salt with either a normalised stream address or a
 * local file's size and leading bytes. The tests cover the one-line text form of a profile and its
 * parser, the whole-file save and load through a temporary file, and how Settings restores,
 * captures, caps and persists profiles as media are opened. Keys are compared with digests
 * computed outside this code, so a change to normalisation, salt use or the bytes read shows up as
 * a mismatch. The fixture pairs a scratch registry with one scratch folder for the profile file
 * and one for media.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cwchar>
#include <filesystem>
#include <memory>

#include "core/media_profile.h"
#include "core/settings.h"
#include "core_test_support.h"
#include "platform/text.h"

namespace {

namespace fs = std::filesystem;
using core_test::readFile;
using core_test::writeFile;

// Byte i is (i*7+3) mod 256, so i = 0, 1, 2 gives 3, 10, 17. Each size always yields the same
// file, and a change at any offset can be told apart.
std::string content(std::size_t n) {
    std::string out(n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = static_cast<char>((i * 7 + 3) % 256);
    }
    return out;
}

// Digests computed independently (Python hashlib) over the salt and the hashed pieces.
TEST(MediaProfileKey, StreamAddressesAgainstIndependentDigests) {
    // Default-constructed salts are the ones the expected digests were made with; the last check
    // of this test shows that another salt pair gives another key.
    const ProfileSalts salts;
    const std::string watch = "468a4a0fbff0bf585a39aea43cf1af34e12fb73e49a57ef6d19792a2698842ad";
    struct Case {
        const wchar_t* url;
        std::string key;
    };
    // The first three addresses differ in scheme, host case, parameter order, an extra t parameter
    // and a fragment, yet share one key. "?list=3" and a bare "?v" also share a key. An upper-case
    // scheme is not taken as a stream and, like the empty address, yields the empty key.
    const Case cases[] = {
        {L"https://Example.COM/watch?t=10&v=abc#frag", watch},
        {L"http://example.com/watch?v=abc&t=10", watch},
        {L"https://EXAMPLE.com/watch?v=abc", watch},
        {L"https://h/p?v=&id=7",
         "6cdbb2e7848edba3b24a61c9857a08a2709baa06cc31433d0760498ad7daa206"},
        {L"https://h/p?list=3", "817f2911fcc42f8a7796bd90353ca4cc0f984c486f494fbefe2bdc964b5521e1"},
        {L"https://h/p?v", "817f2911fcc42f8a7796bd90353ca4cc0f984c486f494fbefe2bdc964b5521e1"},
        {L"https://example.com",
         "060ecb838803246ee34723ff6e4ab633fd9832b93be1c49a0b84e0da3db1b7ef"},
        {L"HTTPS://example.com/watch?v=abc", ""},  // not a stream; no such file
        {L"", ""},
    };
    // The URL is streamed into the failure message by widening each wchar_t to char, enough to
    // tell ASCII cases apart.
    for (const Case& c : cases) {
        EXPECT_EQ(mediaProfileKey(c.url, salts), c.key)
            << std::string(c.url, c.url + wcslen(c.url));
    }
    // The host is lowered but the path keeps its case ("Watch"); t and the fragment are dropped
    // and only v is kept.
    EXPECT_EQ(normalizedStreamAddress(L"https://Example.COM/Watch?t=10&v=abc#frag"),
              "example.com/Watch?v=abc");
    // Same address, other salts, other digest: the salt is part of the hashed input.
    const ProfileSalts other{"other|", "x|"};
    EXPECT_EQ(mediaProfileKey(L"https://example.com/watch?v=abc", other),
              "bedada4ac71fbf2f6195a0837d3efa38bba6229153269ac88a427d5b56f0b98a");
}

TEST(MediaProfileKey, LocalFilesAgainstIndependentDigests) {
    core_test::ScratchFolder folder;
    const ProfileSalts salts;
    struct Case {
        std::size_t size;
        std::string key;
    };
    // Sizes on either side of 8192 bytes, plus the empty file, so a change in how much of a file
    // is read alters some expected digest.
    const Case cases[] = {
        {0, "430814f61ddd0e19c997b2d59683e884bff6c52c367a87c81f7a1b4316a4a8a5"},
        {5000, "a03ebaef0596c74feaf8ea0334887ea7602e74581a2b683bfa4f26ae34ffb5c9"},
        {8192, "2a318c7dbfe73bc11db038e78e08be596434fd4b4759c2d190befd1b2a388f2f"},
        {8193, "5aba6f0856d5ff96428f3d41266a886bf1bc78ecae0b4de1e11c0dc04528b80d"},
    };
    for (const Case& c : cases) {
        // Each file gets its own name, so no case can reuse another's bytes.
        const fs::path file = folder.path() / ("f" + std::to_string(c.size) + ".mkv");
        writeFile(file, content(c.size));
        EXPECT_EQ(mediaProfileKey(file.wstring(), salts), c.key) << c.size;
    }
    // 5000 bytes: only the size and the first 4096 bytes count.
    std::string changed = content(5000);
    // Flips a byte past the first 4096, so the key must stay that of the unchanged 5000-byte file.
    changed[4500] ^= 0x55;
    // A different name and extension: the key depends on size and content, not on the path.
    const fs::path moved = folder.path() / "renamed.mp4";
    writeFile(moved, changed);
    EXPECT_EQ(mediaProfileKey(moved.wstring(), salts), cases[1].key);
    // A name that is not UTF-8 is read through its exact bytes.
    const fs::path latin1 = folder.path() / "caf\xE9.mp4";
    writeFile(latin1, changed);
    // The wide name from decodeFileName must lead back to the exact bytes on disk for the file to
    // be hashed; a matching key proves the round trip.
    EXPECT_EQ(mediaProfileKey(platform::decodeFileName(latin1.string()), salts), cases[1].key);
    // A missing path and a folder both give the empty key, which Settings takes as no media key
    // (see UnreadableMediaCapturesNothing).
    EXPECT_EQ(mediaProfileKey((folder.path() / "missing.mkv").wstring(), salts), "");
    EXPECT_EQ(mediaProfileKey(folder.path().wstring(), salts), "");  // a folder is no media
    // A FIFO with no writer would block an open() for ever; it is refused first.
    const fs::path fifo = folder.path() / "pipe.mkv";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(mediaProfileKey(fifo.wstring(), salts), "");
    // A character device is refused like the FIFO, since it is not a regular file.
    EXPECT_EQ(mediaProfileKey(L"/dev/null", salts), "");
}

TEST(ProfileLines, FormatAndParse) {
    const std::string key(64, 'a');
    MediaProfile p;
    // The default profile in line form: the key, then the motion target, quality, clarity and
    // color tokens, the volume (0.85), boost and muted flag, the further numbers, the subtitle
    // delay, and the subtitle choice last. An empty choice therefore leaves a trailing space.
    EXPECT_EQ(formatProfileLine(key, p),
              key + " target120 extreme standard vivid 0.85 1 0 1 0.55 0.35 0.65 0.45 0.3 0 ");
    p.subtitleDelay = -1.5;
    p.subtitleChoice = "emb:mpv:3";
    // A tiny volume prints in exponent form (1e-07), so the parser must read that notation back.
    p.volume = 1e-7f;
    EXPECT_EQ(formatProfileLine(key, p),
              key +
                  " target120 extreme standard vivid 1e-07 1 0 1 0.55 0.35 0.65 0.45 0.3 -1.5 "
                  "emb:mpv:3");

    struct Case {
        std::string line;
        bool parses;
        std::string quality, clarity, color, choice;
        double delay;
    };
    // Field 3 decides the layout. A quality token there means the current layout. A clarity token
    // means the older layout without quality, which reads as extreme. Everything after the delay,
    // inner and trailing spaces included, is the subtitle choice, with only a trailing CR removed.
    // A missing delay, a non-number in a numeric field, or too few fields rejects the line.
    const Case cases[] = {
        {"k target60 balanced soft off 0.5 2 1 0 0.1 0.2 0.3 0.4 0.5 1.5 en", true, "balanced",
         "soft", "off", "en", 1.5},
        // older layout: no quality token, recognised by a clarity token in field 3
        {"k target60 soft off 0.5 2 1 0 0.1 0.2 0.3 0.4 0.5 1.5 en", true, "extreme", "soft", "off",
         "en", 1.5},
        {"k off custom stagePop 0.5 2 1 0 0.1 0.2 0.3 0.4 0.5 -2", true, "extreme", "custom",
         "stagePop", "", -2},
        {"k off fast strong vivid 0.5 2 1 1 0.1 0.2 0.3 0.4 0.5 0 track with  spaces \r", true,
         "fast", "strong", "vivid", "track with  spaces ", 0},
        {"k off fast strong vivid 0.5 2 1 1 0.1 0.2 0.3 0.4 0.5", false, "", "", "", "", 0},
        {"k off fast strong vivid 0.5 x 1 1 0.1 0.2 0.3 0.4 0.5 0", false, "", "", "", "", 0},
        {"k off", false, "", "", "", "", 0},
    };
    for (const Case& c : cases) {
        // parseProfileLine returns an optional pair of key and profile; ASSERT stops this case
        // before dereferencing a failed parse.
        const auto parsed = parseProfileLine(c.line);
        ASSERT_EQ(parsed.has_value(), c.parses) << c.line;
        if (!parsed) {
            continue;
        }
        EXPECT_EQ(parsed->first, "k");
        EXPECT_EQ(parsed->second.qualityToken, c.quality) << c.line;
        EXPECT_EQ(parsed->second.clarityToken, c.clarity) << c.line;
        EXPECT_EQ(parsed->second.colorToken, c.color) << c.line;
        EXPECT_EQ(parsed->second.subtitleChoice, c.choice) << c.line;
        EXPECT_DOUBLE_EQ(parsed->second.subtitleDelay, c.delay) << c.line;
        // Every accepted line holds 2 and 1 in the boost and muted fields, so these checks show
        // the numbers land in place under both layouts.
        EXPECT_EQ(parsed->second.volumeBoost, 2);
        EXPECT_TRUE(parsed->second.muted);
    }
}

TEST(ProfileFile, RoundTripWithCrLfAndDuplicates) {
    core_test::ScratchFolder folder;
    const fs::path file = folder.path() / "anon_profiles_v1.tsv";
    ProfileMap map;
    for (const char* choice : {"", "emb:mpv:12", "text with spaces", "off"}) {
        MediaProfile p;
        p.subtitleChoice = choice;
        p.sharpenStrength = 0.123456789f;
        // Keys are 64 copies of the choice's first character, or of 'z' for the empty choice,
        // giving four distinct keys (z, e, t, o) in insertion order.
        map.insertOrAssign(std::string(64, choice[0] ? choice[0] : 'z'), p);
    }
    // Saving writes CR LF line ends, which the load below must strip.
    ASSERT_TRUE(saveProfileFile(file, map));
    const std::string text = readFile(file);
    EXPECT_NE(text.find(" \r\n"), std::string::npos);  // empty choice: a space before CR LF
    for (const auto& entry : fs::directory_iterator(folder.path())) {
        EXPECT_EQ(entry.path().filename(), "anon_profiles_v1.tsv");  // no temporary left
    }
    const ProfileMap loaded = loadProfileFile(file);
    ASSERT_EQ(loaded.size(), map.size());
    auto it = loaded.begin();
    for (const auto& [key, profile] : map) {
        EXPECT_EQ(it->first, key);  // file order is kept
        EXPECT_EQ(it->second.subtitleChoice, profile.subtitleChoice);
        // The float is written with six significant digits, so 0.123456789 comes back as 0.123457.
        EXPECT_FLOAT_EQ(it->second.sharpenStrength, 0.123457f);
        ++it;
    }

    // A leading blank line and a line too short to parse are skipped. Key k appears twice, and the
    // later line wins. The unrecognised motion token x3 does not reject the line, since unknown
    // motion tokens fall back.
    writeFile(file,
              "\r\nk target60 soft off 0.5 2 1 0 0.1 0.2 0.3 0.4 0.5 1.5 first\r\n"
              "broken line\r\n"
              "k x3 fast off off 0.5 2 1 0 0.1 0.2 0.3 0.4 0.5 1.5 second\r\n");
    const ProfileMap dup = loadProfileFile(file);
    ASSERT_EQ(dup.size(), 1u);
    EXPECT_EQ(dup.find("k")->subtitleChoice, "second");
    // A missing file loads as an empty map rather than an error.
    EXPECT_EQ(loadProfileFile(folder.path() / "missing.tsv").size(), 0u);
}

TEST(ProfileFile, FailedWriteKeepsTheOldFile) {
    core_test::ScratchFolder folder;
    const fs::path file = folder.path() / "anon_profiles_v1.tsv";
    ProfileMap map;
    map.insertOrAssign("old", MediaProfile{});
    ASSERT_TRUE(saveProfileFile(file, map));
    const std::string before = readFile(file);
    // A folder where the temporary file would go makes the write fail part-way.
    fs::path blocker = file;
    // The temporary name is the target path plus ".tmp-" and this process id; a folder already at
    // that name makes it unwritable.
    blocker += ".tmp-" + std::to_string(::getpid());
    fs::create_directory(blocker);
    map.insertOrAssign("new", MediaProfile{});
    EXPECT_FALSE(saveProfileFile(file, map));
    // The target is replaced only after the temporary is fully written, so a failed save leaves
    // the earlier bytes unchanged.
    EXPECT_EQ(readFile(file), before);
}

// Two media files of 3000 and 3001 bytes, so they get different keys.
class ProfileSettingsTest : public ::testing::Test {
protected:
    ProfileSettingsTest() {
        m_clip = m_media.path() / "clip.mkv";
        writeFile(m_clip, content(3000));
        m_other = m_media.path() / "other.mkv";
        writeFile(m_other, content(3001));
    }
    // Every call builds a new Settings over the same profile file; a second call is how these
    // tests model a restart.
    std::unique_ptr<Settings> make() {
        return std::make_unique<Settings>(m_data.path() / "anon_profiles_v1.tsv");
    }
    core_test::ScratchRegistry m_registry;
    core_test::ScratchFolder m_data;
    core_test::ScratchFolder m_media;
    fs::path m_clip;
    fs::path m_other;
};

TEST_F(ProfileSettingsTest, SwitchOffStillRecordsAndRestoresOnlySubtitles) {
    {
        const auto s = make();
        s->applyProfileForMedia(m_clip.wstring(), false);
        s->subtitleChoice = "en";
        s->setSubtitleDelay(1.25);
        // The per-media switch is off, yet these changes are captured into the clip's profile and
        // saved to the file.
        s->setClarityPreset(ClarityPreset::Vivid);
    }
    const auto s = make();  // a restart: the profile comes back from the file
    ASSERT_EQ(s->profiles.size(), 1u);
    s->applyProfileForMedia(m_clip.wstring(), false);
    // 1.25 was stored as 1.3 by the setter's one-decimal rounding. Only the subtitle fields are
    // restored while the switch is off, so clarity stays at its default even though Vivid was
    // recorded.
    EXPECT_DOUBLE_EQ(s->subtitleDelay, 1.3);
    EXPECT_EQ(s->subtitleChoice, "en");
    EXPECT_EQ(s->clarityPreset, ClarityPreset::Balanced);
    s->applyProfileForMedia(m_other.wstring(), false);
    // A media without a profile resets the subtitle delay and choice instead of carrying the
    // clip's over.
    EXPECT_EQ(s->subtitleDelay, 0.0);
    EXPECT_EQ(s->subtitleChoice, "");
    EXPECT_EQ(s->profiles.size(), 1u);  // switch off: a new media is not recorded
}

TEST_F(ProfileSettingsTest, SwitchOnRestoresAndNewMediaFollowsTheCaller) {
    const auto s = make();
    s->setPerMediaProfileEnabled(true);
    s->applyProfileForMedia(m_clip.wstring(), false);
    EXPECT_TRUE(s->profiles.empty());  // defaults, nothing captured
    s->setMotionTarget(MotionTarget::X3);
    s->setColorPreset(ColorPreset::Vibrant);
    s->customSharpenStrength = 0.7f;
    s->setClarityPreset(ClarityPreset::Custom);
    s->sharpenStrength = 0.91f;  // the fine-tune panel writes directly, then captures
    // captureProfile stores the current values, including the directly written 0.91 sharpen, as
    // the clip's profile.
    s->captureProfile();

    // From a playlist: the current settings are kept and become its profile.
    s->applyProfileForMedia(m_other.wstring(), true);
    EXPECT_EQ(s->motionTarget, MotionTarget::X3);
    // The second entry is m_other's, made from the settings carried over from the clip.
    EXPECT_EQ(s->profiles.size(), 2u);
    // From the open dialog: a media without profile starts from the defaults.
    core_test::ScratchFolder more;
    const fs::path third = more.path() / "third.mkv";
    writeFile(third, "third");
    s->applyProfileForMedia(third.wstring(), false);
    EXPECT_EQ(s->motionTarget, MotionTarget::Target120);
    EXPECT_EQ(s->colorPreset, ColorPreset::Balanced);
    // Applying defaults to the third media stores nothing by itself; the count is unchanged.
    EXPECT_EQ(s->profiles.size(), 2u);

    // A changed custom sharpen must not leak into a restored Custom preset, because the profile
    // holds its own sharpen value.
    s->customSharpenStrength = 0.2f;
    s->applyProfileForMedia(m_clip.wstring(), false);
    EXPECT_EQ(s->motionTarget, MotionTarget::X3);
    EXPECT_EQ(s->colorPreset, ColorPreset::Vibrant);
    // 0.95 is the Vibrant table value, restored through the color preset rather than stored
    // separately.
    EXPECT_FLOAT_EQ(s->vibranceStrength, 0.95f);
    EXPECT_EQ(s->clarityPreset, ClarityPreset::Custom);
    EXPECT_FLOAT_EQ(s->sharpenStrength, 0.91f);  // the profile's value, not the custom one
}

TEST_F(ProfileSettingsTest, DelayLimitsOnCaptureAndRestore) {
    const auto s = make();
    s->applyProfileForMedia(m_clip.wstring(), false);
    s->subtitleDelay = 0.04;
    // The captured delay is rounded to one decimal, so 0.04 is stored as 0.
    s->captureProfile();
    EXPECT_EQ(s->profiles.find(s->mediaKey)->subtitleDelay, 0.0);
    MediaProfile p;
    p.subtitleDelay = 75.04;
    // The stored delay of 75.04 is out of range, so restoring it clamps it to 60, as the setter
    // does.
    s->profiles.insertOrAssign(s->mediaKey, p);
    s->applyProfileForMedia(m_clip.wstring(), false);
    EXPECT_DOUBLE_EQ(s->subtitleDelay, 60.0);
}

TEST_F(ProfileSettingsTest, CapAt300EvictsTheFirstEntryOnly) {
    const auto s = make();
    for (int i = 0; i < 300; ++i) {
        s->profiles.insertOrAssign("key" + std::to_string(i), MediaProfile{});
    }
    // The clip becomes the 301st key: the change below captures it and evicts only the first
    // entry, key0.
    s->applyProfileForMedia(m_clip.wstring(), false);
    s->setMotionTarget(MotionTarget::X2);
    EXPECT_EQ(s->profiles.size(), 300u);
    EXPECT_FALSE(s->profiles.contains("key0"));
    EXPECT_TRUE(s->profiles.contains("key1"));
    s->setMotionTarget(MotionTarget::X4);  // already present: nothing removed
    EXPECT_EQ(s->profiles.size(), 300u);
    EXPECT_TRUE(s->profiles.contains("key1"));
    s->flushProfileSaves();  // written on the profile thread
    EXPECT_EQ(loadProfileFile(s->profileFile()).size(), 300u);
}

// A file far beyond the cap loads only its newest entries, from its tail.
TEST_F(ProfileSettingsTest, OversizedFilesLoadCappedAndStaleTempsGo) {
    const fs::path file = m_data.path() / "anon_profiles_v1.tsv";
    ProfileMap many;
    for (int i = 0; i < 1000; ++i) {
        std::string key = std::to_string(i);
        key.insert(key.begin(), 'k');  // not "k" + ...: GCC 12 warns falsely (-Wrestrict) on that
        many.insertOrAssign(key, MediaProfile{});
    }
    ASSERT_TRUE(saveProfileFile(file, many));
    ProfileMap loaded = loadProfileFile(file);
    // 1000 saved entries load as the newest kMaxMediaProfiles. k700 through k999 being present and
    // k699 absent means that cap is 300.
    ASSERT_EQ(loaded.size(), kMaxMediaProfiles);
    EXPECT_FALSE(loaded.contains("k699"));
    EXPECT_TRUE(loaded.contains("k700"));
    EXPECT_TRUE(loaded.contains("k999"));
    EXPECT_EQ(loaded.begin()->first, "k700");  // file order kept

    // Past the read limit only the tail is read; a cut first line is skipped.
    std::string huge(kMaxProfileFileReadBytes + 4096, 'x');
    // The line ends separate the padding from the one real line; the tail read starts inside the
    // padding, and that cut first line is skipped.
    huge += "\r\n" + formatProfileLine("last", MediaProfile{}) + "\r\n";
    writeFile(file, huge);
    loaded = loadProfileFile(file);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_TRUE(loaded.contains("last"));

    // Temporary files of runs that were killed mid-write are removed at load;
    // one of a running process is left alone.
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const fs::path dead = file.string() + ".tmp-" + std::to_string(child);
    const fs::path alive = file.string() + ".tmp-" + std::to_string(::getpid());
    writeFile(dead, "partial");
    writeFile(alive, "partial");
    // Constructing Settings loads the profile file. It removes the dead child's temporary and
    // keeps the one named after this live process.
    const auto s = make();
    EXPECT_FALSE(fs::exists(dead));
    EXPECT_TRUE(fs::exists(alive));
    // The one entry is "last", left by the oversized-file step above.
    EXPECT_EQ(s->profiles.size(), 1u);
}

TEST_F(ProfileSettingsTest, UnreadableMediaCapturesNothing) {
    const auto s = make();
    s->applyProfileForMedia((m_media.path() / "gone.mkv").wstring(), false);
    // A missing media file yields an empty key, so later setters have nothing to capture and no
    // profile file is ever written.
    EXPECT_TRUE(s->mediaKey.empty());
    s->setMotionTarget(MotionTarget::X2);
    EXPECT_TRUE(s->profiles.empty());
    EXPECT_FALSE(fs::exists(s->profileFile()));
}

}  // namespace
