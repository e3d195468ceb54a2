/*
 * Checks how external subtitle files next to a video are found, labelled and loaded, how SAMI
 * classes split into tracks, and how embedded track records become labelled tracks. Each fixture
 * test gets a fresh directory from mkdtemp in SetUp, which TearDown deletes. write() places files
 * under that root, and wide() turns paths into the wide strings the discovery and loading
 * functions take. Most assertions compare track ids of the form ext:index:language:format, then
 * check labels and cue text.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "player/platform/text.h"
#include "player/subtitles/embedded_subtitle_tracks.h"
#include "player/subtitles/subtitle_discovery.h"

namespace fs = std::filesystem;

namespace {

// One SRT cue whose text is "Hello". It is used wherever a test only needs a file that parses to a
// single cue.
constexpr const char kSrt[] = "1\n00:00:01,000 --> 00:00:02,000\nHello\n";

// Collects ids in result order, so a single assertion checks both which tracks were found and
// their order.
std::vector<std::string> ids(const std::vector<SubtitleTrack>& tracks) {
    std::vector<std::string> out;
    for (const auto& t : tracks) {
        out.push_back(t.id);
    }
    return out;
}

class SubtitleDiscoveryTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the trailing XXXXXX in place, so it needs the writable buffer from
        // data(). If it fails, the ASSERT ends SetUp before m_root is set.
        std::string pattern = (fs::temp_directory_path() / "subtitles-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload keeps teardown from throwing when removal fails.
        fs::remove_all(m_root, ec);
    }

    // Creates any missing parent folders first, so relative paths such as "Subs/x.srt" work.
    // Returns the absolute path.
    fs::path write(const fs::path& relative, std::string_view bytes) {
        const fs::path path = m_root / relative;
        fs::create_directories(path.parent_path());
        // The temporary stream closes at the end of this statement, so the file is complete before
        // its path is returned. Binary mode writes the bytes unchanged.
        std::ofstream(path, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    std::wstring wide(const fs::path& path) const {
        const std::string s = path.string();
        return std::wstring(s.begin(), s.end());  // test paths are ASCII
    }

    fs::path m_root;
};

// File names that are not UTF-8 (Latin-1, code page 949) are found and read.
TEST_F(SubtitleDiscoveryTest, NamesThatAreNotUtf8) {
    // The stems are raw non-UTF-8 bytes. The video path goes through platform::decodeFileName
    // because wide() only widens byte by byte.
    for (const std::string stem : {"caf\xE9", "\xBE\xC8\xB3\xE7"}) {
        SCOPED_TRACE(stem);
        const fs::path video = write(stem + ".mp4", "");
        write(stem + ".srt", kSrt);
        write("Subs/" + stem + ".en.srt", kSrt);
        const auto tracks =
            discoverExternalSubtitleTracks(platform::decodeFileName(video.string()));
        // Expects the sibling stem.srt and Subs/stem.en.srt.
        ASSERT_EQ(tracks.size(), 2u);
        for (const auto& t : tracks) {
            ASSERT_EQ(t.cues.size(), 1u);
            EXPECT_EQ(t.cues[0].text, L"Hello");
        }
        fs::remove_all(m_root / "Subs");
    }
}

TEST_F(SubtitleDiscoveryTest, FindsMatchingFilesInNaturalOrder) {
    const fs::path video = write("Movie.mkv", "");
    write("Movie.srt", kSrt);
    write("Movie.en.srt", kSrt);
    // The KRCC class in this SAMI file is what yields the "ko" track.
    write("Subs/Movie.ko.smi",
          "<SYNC Start=1000><P Class=KRCC>안녕<SYNC Start=2000><P Class=KRCC>&nbsp;");
    // Not matching: other stems, unsupported extensions, a non-searched folder.
    write("Movie2.srt", kSrt);
    write("MovieX.srt", kSrt);
    write("Movie.txt", kSrt);
    write("Sub/Movie.fr.srt", kSrt);

    const auto tracks = discoverExternalSubtitleTracks(wide(video));
    // Each id's index follows the returned order, not the order the files were written. The
    // untagged Movie.srt gets "und" and comes last.
    EXPECT_EQ(ids(tracks),
              (std::vector<std::string>{"ext:0:en:srt", "ext:1:ko:smi", "ext:2:und:srt"}));
    ASSERT_EQ(tracks.size(), 3u);
    EXPECT_EQ(tracks[0].label, L"English (외부 SRT)");
    EXPECT_EQ(tracks[1].label, L"한국어 (외부 SMI)");
    EXPECT_EQ(tracks[1].languageCode, "ko");
    // A file with no language tag gets a fixed generic label, with the format still named in the
    // suffix.
    EXPECT_EQ(tracks[2].label, L"외부 자막 (외부 SRT)");
    for (const auto& t : tracks) {
        // Every external track has the file kind and backend id 0.
        EXPECT_EQ(t.kind, SubtitleTrack::kKindFile);
        EXPECT_EQ(t.backendTrackId, 0);
    }
}

// Covers " - " and "_" separators, a lowercase stem with an uppercase tag, and files in the 자막 and
// Subtitles folders.
TEST_F(SubtitleDiscoveryTest, SeparatorsSubfoldersAndNumbers) {
    const fs::path video = write("Movie.mkv", "");
    write("Movie - English.srt", kSrt);
    write("Movie_kor.srt", kSrt);
    write("movie.JA.vtt", "WEBVTT\n\n00:01.000 --> 00:02.000\nA\n");
    write("자막/Movie.10.srt", "00:00:01,000 --> 00:00:02,000\nten\n");
    write("Subtitles/Movie.2.srt", "00:00:01,000 --> 00:00:02,000\ntwo\n");

    const auto tracks = discoverExternalSubtitleTracks(wide(video));
    // "English" maps to en, "kor" to ko and "JA" to ja. The numeric tags give "und", and their
    // files are sorted among the others.
    EXPECT_EQ(ids(tracks),
              (std::vector<std::string>{"ext:0:en:srt", "ext:1:und:srt", "ext:2:und:srt",
                                        "ext:3:ja:vtt", "ext:4:ko:srt"}));
    // The two numbered files have no cue-number line and still parse.
    ASSERT_EQ(tracks.size(), 5u);
    EXPECT_EQ(tracks[1].cues[0].text, L"two");  // 2 sorts before 10
    EXPECT_EQ(tracks[2].cues[0].text, L"ten");
}

// The sibling Movie.srt is ignored when the video is missing and when the path is empty.
TEST_F(SubtitleDiscoveryTest, MissingVideoGivesNothing) {
    write("Movie.srt", kSrt);
    EXPECT_TRUE(discoverExternalSubtitleTracks(wide(m_root / "Movie.mkv")).empty());
    EXPECT_TRUE(discoverExternalSubtitleTracks(L"").empty());
}

TEST_F(SubtitleDiscoveryTest, SizeLimits) {
    EXPECT_TRUE(loadSubtitleFile(wide(write("empty.srt", "")), 0, L"").empty());

    // Exactly 64 MiB is read (padded with a blank line that parses cheaply);
    // larger files are not read at all, so a sparse one does.
    std::string atLimit = std::string(kSrt) + "\n";
    // Pads kSrt plus a blank line with spaces up to exactly kMaxSubtitleFileBytes. One more byte
    // then pushes the file over the limit.
    atLimit.resize(kMaxSubtitleFileBytes, ' ');
    EXPECT_EQ(loadSubtitleFile(wide(write("limit.srt", atLimit)), 0, L"").size(), 1u);
    atLimit.push_back(' ');
    EXPECT_TRUE(loadSubtitleFile(wide(write("over.srt", atLimit)), 0, L"").empty());
    const fs::path tooLarge = write("large.srt", kSrt);
    // 70,000,000 bytes exceeds 64 MiB (67,108,864), so a sparse file is rejected by its size
    // alone.
    fs::resize_file(tooLarge, 70'000'000);
    EXPECT_TRUE(loadSubtitleFile(wide(tooLarge), 0, L"").empty());
}

TEST_F(SubtitleDiscoveryTest, LoadingRules) {
    // An absent file, the .sub extension, text with no cue and a directory each give no tracks.
    EXPECT_TRUE(loadSubtitleFile(wide(m_root / "absent.srt"), 0, L"").empty());
    EXPECT_TRUE(loadSubtitleFile(wide(write("Movie.sub", kSrt)), 0, L"").empty());
    EXPECT_TRUE(loadSubtitleFile(wide(write("nocue.srt", "no cue here\n")), 0, L"").empty());
    EXPECT_TRUE(loadSubtitleFile(wide(m_root), 0, L"").empty());  // a folder
    // A FIFO must not block the interface thread.
    ASSERT_EQ(mkfifo((m_root / "pipe.srt").c_str(), 0600), 0);
    EXPECT_TRUE(loadSubtitleFile(wide(m_root / "pipe.srt"), 0, L"").empty());

    // Index 7 goes into the id. An SSA file uses the "ass" format in its id, but its label names
    // SSA.
    const auto ssa = loadSubtitleFile(
        wide(write("Movie.ssa", "[Events]\nDialogue: 0,0:00:01.00,0:00:02.00,S,,0,0,0,,Hi\n")), 7,
        L"Movie");
    ASSERT_EQ(ssa.size(), 1u);
    EXPECT_EQ(ssa[0].id, "ext:7:und:ass");
    EXPECT_EQ(ssa[0].label, L"외부 자막 (외부 SSA)");
}

TEST_F(SubtitleDiscoveryTest, SamiClassesBecomeTracks) {
    const char* twoClasses =
        "<SYNC Start=1000><P Class=KRCC>a<P Class=ENCC>b<SYNC Start=2000><P Class=KRCC>&nbsp;";
    // Two classes give ids with a "_n" suffix after the index. The en track comes first here,
    // although KRCC appears first in the file.
    const auto two = loadSubtitleFile(wide(write("Movie.smi", twoClasses)), 3, L"Movie");
    EXPECT_EQ(ids(two), (std::vector<std::string>{"ext:3_0:en:smi", "ext:3_1:ko:smi"}));
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].label, L"English (외부 SMI)");
    EXPECT_EQ(two[1].label, L"한국어 (외부 SMI)");

    const char* unnamed = "<SYNC Start=1000><P Class=ABC>a<P Class=DEF>b";
    const auto plain = loadSubtitleFile(wide(write("Movie.sami", unnamed)), 0, L"Movie");
    // Classes with no known language keep their class name as the language part of the id and as
    // the label.
    EXPECT_EQ(ids(plain), (std::vector<std::string>{"ext:0_0:ABC:smi", "ext:0_1:DEF:smi"}));
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_EQ(plain[0].label, L"ABC (외부 SMI)");

    // One class without a language: the file name's language, else "und".
    const auto single = loadSubtitleFile(
        wide(write("Movie.de.smi", "<SYNC Start=1000><P Class=XYZ>a")), 1, L"Movie");
    ASSERT_EQ(single.size(), 1u);
    // With one class there is no "_n" suffix, and the "de" from the file name supplies both the id
    // and the label.
    EXPECT_EQ(single[0].id, "ext:1:de:smi");
    EXPECT_EQ(single[0].label, L"Deutsch (외부 SMI)");
}

TEST(SubtitleFiles, ExtensionsAndStems) {
    // Extension matching ignores case. A folder named *.srt, a bare ".srt" and the .sub extension
    // are rejected.
    EXPECT_TRUE(isSubtitleFile(L"/a/b.SRT"));
    EXPECT_TRUE(isSubtitleFile(L"x.sami"));
    EXPECT_FALSE(isSubtitleFile(L"/a.srt/b"));
    EXPECT_FALSE(isSubtitleFile(L".srt"));
    EXPECT_FALSE(isSubtitleFile(L"x.sub"));
    EXPECT_FALSE(isSubtitleFile(L""));
    // Only the last extension is stripped, and a name that starts with a dot is kept whole.
    EXPECT_EQ(fileNameStem(L"/v/Movie.part.mkv"), L"Movie.part");
    EXPECT_EQ(fileNameStem(L"/v/.hidden"), L".hidden");
    EXPECT_EQ(fileNameStem(L"noext"), L"noext");
}

TEST(EmbeddedSubtitleTracks, LabelsAndIdentifiers) {
    const std::vector<EmbeddedSubtitleInfo> input = {
        {2, "eng", L""},  {3, "jpn", L"Signs"},  {4, "ita", L""},   {5, "", L"Commentary"},
        {6, "und", L""},  {7, "en", L"english"}, {8, "pt-BR", L""}, {0, "kor", L""},
        {-1, "kor", L""}, {9, "UND", L""},
    };
    // Records with id 0 and -1 are dropped, so 10 inputs give 8 tracks. Known codes shorten
    // (eng→en, pt-BR→pt). Unknown ones keep the code, uppercased in the label. A title is appended
    // after " · " unless it repeats the language name. With no language, the title alone labels
    // the track. Lowercase "und" with no title gets a numbered label.
    const auto tracks = buildEmbeddedSubtitleTracks(input, L"Embedded MKV");
    const std::vector<std::pair<std::wstring, std::string>> expected = {
        {L"English (Embedded MKV)", "emb:mpv:2:en"},
        {L"日本語 · Signs (Embedded MKV)", "emb:mpv:3:ja"},
        {L"ITA (Embedded MKV)", "emb:mpv:4:ita"},
        {L"Commentary (Embedded MKV)", "emb:mpv:5:und"},
        {L"내장 트랙 6 (Embedded MKV)", "emb:mpv:6:und"},
        {L"English (Embedded MKV)", "emb:mpv:7:en"},
        {L"Português (Embedded MKV)", "emb:mpv:8:pt"},
        {L"UND (Embedded MKV)", "emb:mpv:9:und"},
    };
    ASSERT_EQ(tracks.size(), expected.size());
    for (size_t i = 0; i < tracks.size(); ++i) {
        EXPECT_EQ(tracks[i].label, expected[i].first);
        EXPECT_EQ(tracks[i].id, expected[i].second);
        EXPECT_EQ(tracks[i].kind, SubtitleTrack::kKindEmbedded);
        EXPECT_TRUE(tracks[i].cues.empty());
    }
    // "UND" keeps the languageCode "und", but lowercase "und" (tracks[4]) leaves languageCode
    // empty.
    EXPECT_EQ(tracks[7].languageCode, "und");
    EXPECT_EQ(tracks[4].languageCode, "");

    // Any record list with id, lang and title converts, as the backend's does.
    struct BackendRecord {
        int id;
        std::string lang;
        std::wstring title;
        std::string codec;
    };
    const auto plain =
        buildEmbeddedSubtitleTracks(std::vector<BackendRecord>{{2, "", L"", "subrip"}}, L"");
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].label, L"내장 트랙 2 (내장)");
    EXPECT_EQ(plain[0].backendTrackId, 2);
}

}  // namespace
