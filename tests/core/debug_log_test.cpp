/*
 * Tests the scrubbing of log text: paths and secret query values become tokens, names opened
 * during the run are hidden wherever they appear, log files are rewritten in place within a size
 * limit, old logs are pruned and this run's debug log is written already scrubbed. The table tests
 * feed redactSensitiveText and compare the exact output, where a path becomes a token carrying a
 * hash and, when short enough, its extension. File tests work in core_test::ScratchFolder folders;
 * the last test writes to the real logs folder, which the core test environment puts under the
 * run's private root.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <regex>
#include <thread>

#include "core/debug_log.h"
#include "core/folders.h"
#include "core/redaction_names.h"
#include "core/text_utils.h"
#include "core_test_support.h"

namespace {

namespace fs = std::filesystem;
using core_test::readFile;
using core_test::writeFile;

// Expected tokens use digests computed independently (Python hashlib) of the path bytes.
TEST(Redaction, Cases) {
    // One row per input line and the exact line expected back.
    struct Case {
        std::string in;
        std::string out;
    };
    // The rows show the rules: spaces inside a path belong to it, an extension of nine characters
    // is dropped from the token, an already scrubbed line passes unchanged, web addresses, version
    // numbers, MIME types and system folders stay readable, and a query key with no value is left
    // as it is.
    const Case cases[] = {
        {"GET https://h/v?a=1&sig=SECRET&b=2", "GET https://h/v?a=1&sig=***&b=2"},
        {"u?Token=abc def", "u?Token=*** def"},
        {"u?keyframe=5&s=x&SIG=y", "u?keyframe=5&s=***&SIG=***"},
        {"u?signature=zz&lsig=q&pot=1&key=2&auth=3&cookie=4",
         "u?signature=***&lsig=***&pot=***&key=***&auth=***&cookie=***"},
        {"u?sig=&token", "u?sig=&token"},  // no value, nothing to hide
        {"open C:\\Videos\\clip.mkv now", "open [PATH:#96695e13.mkv] now"},
        {"C:\\My Videos\\a.mkv", "[PATH:#d98c8ae0.mkv]"},  // spaces belong to the path
        {"from \\\\server\\share\\movie.avi", "from [PATH:#751cbac7.avi]"},
        {"C:\\dir.v2\\file", "[PATH:#ee9b1c53]"},
        {"D:\\x\\a.matroska", "[PATH:#a7ebb749]"},  // a 9-character extension is left out
        {"x C:\\ y \\\\ z", "x C:\\ y \\\\ z"},
        {"/home/user/Videos/clip.mkv", "[PATH:#e8ee05b2.mkv]"},
        {"file=\"/run/media/u/a.mkv\"", "file=\"[PATH:#354d4d78.mkv]\""},
        {"log /tmp/x.log|", "log [PATH:#3a048a47.log]|"},
        {"(/home/u/a b)", "([PATH:#3994bca5])"},
        {"open /home/u/Secret Folder/film.mp4 failed", "open [PATH:#8c565d47.mp4] failed"},
        {"Playing: /home/u/My Film.mkv", "Playing: [PATH:#566215fd.mkv]"},
        {"args=[url=\"/home/u/x y.mkv\", flags=1]", "args=[url=\"[PATH:#8eb4c8d7.mkv]\", flags=1]"},
        {"link file:///home/u/My%20Film.mkv.", "link [PATH:#bcc426d5.mkv]."},
        {"Opening /srv/media/film.mkv", "Opening [PATH:#edf139e7.mkv]"},
        {"copy /home/u/x y.mkv from https://h/p", "copy [PATH:#8eb4c8d7.mkv] from https://h/p"},
        // Relative paths and links to shares.
        {"open media/clip.mp4 failed", "open [PATH:#a5948617.mp4] failed"},
        {"open ./Secret Folder/film.mp4 failed", "open [PATH:#6ddd798d.mp4] failed"},
        {"sub ../up/a.srt", "sub [PATH:#845c84c6.srt]"},
        {"~/Videos/b.webm", "[PATH:#8bbad3ff.webm]"},
        {"from smb://nas/share/Movies/film.mkv.", "from [PATH:#95466d23.mkv]."},
        {"url=\"sftp://host/u/My Film.mp4\"", "url=\"[PATH:#ccb4173d.mp4]\""},
        // Names alone, in quotes, after an option's name, after "~user/"; extensions
        // beyond the common ones; a last component with spaces.
        {"Subs --sid=1 'wedding night.srt' (subrip)",
         "Subs --sid=1 '[PATH:#b516f91b.srt]' (subrip)"},
        {"open ~alice/Videos/film.mkv now", "open [PATH:#51135b20.mkv] now"},
        {"open clip.mp4 failed", "open [PATH:#ffabf9ce.mp4] failed"},
        {"open media/My Film.mkv failed", "open [PATH:#24c3961e.mkv] failed"},
        {"media/a.rmvb disc/b.VOB c.iso",
         "[PATH:#8b29757d.rmvb] [PATH:#12bc277f.VOB] [PATH:#ac05e588.iso]"},
        {"--sub-file=/home/u/a.srt path=media/a.mkv",
         "--sub-file=[PATH:#fbd21299.srt] path=[PATH:#eeb04fc6.mkv]"},
        {"--sub-file=b.srt", "--sub-file=[PATH:#359e6c68.srt]"},
        // A log scrubbed once goes through again unchanged.
        {"open [PATH:#96695e13.mkv] '[PATH:#b516f91b.srt]'",
         "open [PATH:#96695e13.mkv] '[PATH:#b516f91b.srt]'"},
        // Addresses, versions, rates, types and system folders stay readable.
        {"https://example.com/home/user/a.mkv", "https://example.com/home/user/a.mkv"},
        {"mpv/0.37.0 at 30000/1001 fps, audio/video text/html GL_VENDOR='Mesa/X.org'",
         "mpv/0.37.0 at 30000/1001 fps, audio/video text/html GL_VENDOR='Mesa/X.org'"},
        {"/usr/lib/libmpv.so /home/ /etc/passwd", "/usr/lib/libmpv.so /home/ /etc/passwd"},
        {"settings.json kirun_mpv.log libmpv.so.2 don't 'x11egl' v1.2 ~ ~/",
         "settings.json kirun_mpv.log libmpv.so.2 don't 'x11egl' v1.2 ~ ~/"},
        {"[ffmpeg/demuxer] mov,mp4,m4a,3gp,3g2,mj2: probing",
         "[ffmpeg/demuxer] mov,mp4,m4a,3gp,3g2,mj2: probing"},
        {"[vo/gpu/opengl] Initializing GPU context 'x11egl'",
         "[vo/gpu/opengl] Initializing GPU context 'x11egl'"},
        {"", ""},
    };
    // The input is streamed as the failure message so a failing row names itself.
    for (const Case& c : cases) {
        EXPECT_EQ(redactSensitiveText(c.in), c.out) << c.in;
    }
    // The query pass alone hides only the value and leaves the path as it stands.
    EXPECT_EQ(redactQuerySecrets("C:\\a?sig=1"), "C:\\a?sig=***");
    // The same path gets this token in LogFileInPlace and in the debug log test below, so these
    // expectations move together if the hashing changes.
    EXPECT_EQ(hashedPathToken("C:\\x\\a.mkv"), "[PATH:#e084008b.mkv]");
    // rfind with position 0 is a prefix test: these roots still count as user paths, unlike
    // /usr/lib and /etc in the table.
    for (const char* posix : {"/root/a", "/var/tmp/a", "/mnt/disk/a.mp4", "/media/u/a"}) {
        EXPECT_EQ(redactSensitiveText(posix).rfind("[PATH:#", 0), 0u) << posix;
    }
}

// The names this run opened hide wherever they stand; the patterns alone would leave
// parts of them readable or take the words around them.
TEST(Redaction, RegisteredNames) {
    // The names go into state that redactSensitiveText consults for the rest of the process, not
    // only for this test.
    noteOpenedPath(L"/srv/Home Movies/our wedding night.mkv");                 // media
    noteOpenedPath(L"/srv/Home Movies/subs/first dance.srt");                  // subtitle
    noteOpenedPath(L"/home/u/Lists/family trip.vplist");                       // playlist
    noteOpenedPath(L"/home/u/Pictures/Kirun/our wedding night_00-01-02.png");  // screenshot
    noteOpenedPath(L"/srv/Home Movies/Raw Tape");                              // no extension
    // A bare name is kept just as it was given, with no folder.
    noteOpenedPath(L"secretnoext");                        // a bare name as it was given
    // A name with a line break: the rows below show each half hidden when libmpv prints it over
    // two lines, and the whole name hidden in one line.
    noteOpenedPath(L"/srv/Home Movies/summer\nlake.mkv");  // a line break in the name
    struct Case {
        std::string in;
        std::string out;
    };
    // A registered file name is hidden even without its folder, and a subtitle named after the
    // media stem with a language tag is hidden too; the last row shows a stem alone, or a name
    // inside a longer word, stays readable.
    const Case cases[] = {
        {"Playing: /srv/Home Movies/our wedding night.mkv", "Playing: [PATH:#64aa9c4f.mkv]"},
        {"Title: our wedding night.mkv (1080p)", "Title: [PATH:#0a1be762.mkv] (1080p)"},
        {"Subs --sid=2 our wedding night.en.srt (external)",
         "Subs --sid=2 [PATH:#bd01e3fa.srt] (external)"},
        {"--sub-file=\"first dance.srt\" sub-file=first dance.srt",
         "--sub-file=\"[PATH:#4dbe3ba9.srt]\" sub-file=[PATH:#4dbe3ba9.srt]"},
        {"saved family trip.vplist.", "saved [PATH:#9dc61da9.vplist]."},
        {"wrote our wedding night_00-01-02.png", "wrote [PATH:#f6ce919e.png]"},
        {"open /srv/Home Movies/Raw Tape now", "open [PATH:#6180d5f2] now"},
        {"title Raw Tape", "title [PATH:#d5577db8]"},
        {"Opening secretnoext", "Opening [PATH:#1cba0a90]"},
        // libmpv's two lines for the companion of a name with a line break, and the whole
        // name in one of our own lines.
        {" (+) Subs  --sid=1 'summer", " (+) Subs  --sid=1 '[PATH:#e8366425]"},
        {"lake.srt' (subrip) (external)", "[PATH:#47cedfd5.srt]' (subrip) (external)"},
        {"loaded summer\nlake.mkv", "loaded [PATH:#e05ef395.mkv]"},
        // A stem alone and a name inside a longer word stay.
        {"our wedding night; Raw Taped; xfirst dance.srt_old; lake",
         "our wedding night; Raw Taped; xfirst dance.srt_old; lake"},
    };
    // The failing input is printed with each mismatch.
    for (const Case& c : cases) {
        EXPECT_EQ(redactSensitiveText(c.in), c.out) << c.in;
    }
}

// Names are added on the interface and loader threads while log lines are scrubbed on others.
TEST(Redaction, NamesAddedWhileLinesAreScrubbed) {
    // A separate RedactionNames object, apart from the process-wide names used above.
    RedactionNames names;
    names.add("/x/first name.mkv");
    std::atomic<bool> stop{false};
    std::vector<std::thread> scrubbers;
    std::atomic<int> leaks{0};
    for (int t = 0; t < 2; ++t) {
        // Each scrubber loops over a line holding the first name while the main thread adds 500
        // more; any output still showing "first" counts as a leak, so adding a name must never
        // leave an earlier one briefly unmatched.
        scrubbers.emplace_back([&] {
            while (!stop.load()) {
                if (names.redact("a first name.mkv b").find("first") != std::string::npos) {
                    leaks.fetch_add(1);
                }
            }
        });
    }
    for (int i = 0; i < 500; ++i) {
        names.add("/x/later " + std::to_string(i) + ".mkv");
    }
    stop.store(true);
    for (std::thread& t : scrubbers) {
        t.join();
    }
    // Both the first and last later names are hidden in one line, and each token equals the hash
    // of the bare name as it appears, not of the full path that was added.
    EXPECT_EQ(leaks.load(), 0);
    EXPECT_EQ(names.redact("later 499.mkv|later 0.mkv"),
              hashedPathToken("later 499.mkv") + "|" + hashedPathToken("later 0.mkv"));
}

// CRLF line endings survive and each line is scrubbed on its own.
TEST(Redaction, LogFileInPlace) {
    core_test::ScratchFolder folder;
    const fs::path file = folder.path() / "kirun_debug_x.log";
    writeFile(file, "a\r\nopen C:\\x\\a.mkv\r\n?token=abc\r\n");
    EXPECT_EQ(redactLogFile(file.wstring()), RedactOutcome::Scrubbed);
    EXPECT_EQ(readFile(file), "a\r\nopen [PATH:#e084008b.mkv]\r\n?token=***\r\n");

    // Nothing to scrub: the file is not rewritten and keeps its time-stamp.
    const fs::path clean = folder.path() / "clean.log";
    // The clean file's time-stamp is set a day back; finding it unchanged afterwards proves no
    // write happened, even though the result is still Scrubbed.
    writeFile(clean, "nothing to hide\n");
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
    fs::last_write_time(clean, old);
    EXPECT_EQ(redactLogFile(clean.wstring()), RedactOutcome::Scrubbed);
    EXPECT_EQ(fs::last_write_time(clean), old);

    // An empty file counts as Scrubbed and stays empty, while a missing one reports Unreadable.
    const fs::path empty = folder.path() / "empty.log";
    writeFile(empty, "");
    EXPECT_EQ(redactLogFile(empty.wstring()), RedactOutcome::Scrubbed);
    EXPECT_EQ(readFile(empty), "");
    EXPECT_EQ(redactLogFile((folder.path() / "missing.log").wstring()), RedactOutcome::Unreadable);
}

TEST(Redaction, FilesUpToTheSizeLimit) {
    core_test::ScratchFolder folder;
    // Close to the 50 MiB limit: a linear matcher gets through; a backtracking one would not.
    const std::string unit = "line C:\\v\\clip.mkv ?sig=abc&x=1 /home/u/f.mp4 ";
    std::string big;
    big.reserve(52'428'800);
    while (big.size() + unit.size() <= 52'428'800 - 4096) {
        big += unit;
    }
    big.append(std::string(3000, 'p'));  // one long run without a break
    const fs::path file = folder.path() / "big.log";
    writeFile(file, big);
    redactLogFile(file.wstring());
    const std::string out = readFile(file);
    // Both the path and the query secret are gone everywhere, and the first line still starts with
    // a path token.
    EXPECT_EQ(out.find("clip.mkv ?"), std::string::npos);
    EXPECT_EQ(out.find("sig=abc"), std::string::npos);
    EXPECT_EQ(out.rfind("line [PATH:#", 0), 0u);

    // 52,428,801 bytes of 'C' plus ":\\x" make 52,428,804 bytes; the result is TooLarge and the
    // size and plain tail show the file was not touched.
    const fs::path tooBig = folder.path() / "too_big.log";
    writeFile(tooBig, std::string(52'428'801, 'C') + ":\\x");
    EXPECT_EQ(redactLogFile(tooBig.wstring()), RedactOutcome::TooLarge);
    EXPECT_EQ(fs::file_size(tooBig), 52'428'804u);
    EXPECT_EQ(readFile(tooBig).substr(52'428'800), "C:\\x");
}

// For 18, 19, 20 and 25 matching logs named by second 00 upward, name order equals time order and
// the newest 19 are kept; a log of the other pattern and a folder whose name fits the pattern must
// both survive.
TEST(PruneOldLogFiles, KeepsNineteen) {
    for (const int present : {18, 19, 20, 25}) {
        core_test::ScratchFolder folder;
        for (int i = 0; i < present; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "kirun_debug_2025-03-09_14-05-%02d_4120.log", i);
            writeFile(folder.path() / name, "x");
        }
        writeFile(folder.path() / "kirun_mpv_2025-03-09_14-05-00_4120.log", "other kind");
        fs::create_directory(folder.path() / "kirun_debug_a_folder.log");
        pruneOldLogFiles(folder.path().wstring(), L"kirun_debug_*.log");
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(folder.path())) {
            left.push_back(e.path().filename().string());
        }
        std::sort(left.begin(), left.end());
        // For 25 files: 19 kept, the oldest left is second 06 (25 − 19), and 21 names remain; the
        // folder sorts right after the logs because 'a' follows the digits.
        const int kept = std::min(present, 19);
        ASSERT_EQ(left.size(), static_cast<std::size_t>(kept + 2)) << present;
        char oldest[64];
        std::snprintf(oldest, sizeof oldest, "kirun_debug_2025-03-09_14-05-%02d_4120.log",
                      present - kept);
        EXPECT_EQ(left[0], oldest) << present;
        EXPECT_EQ(left[kept], "kirun_debug_a_folder.log");
        EXPECT_EQ(left.back(), "kirun_mpv_2025-03-09_14-05-00_4120.log");
    }
    // The call with an empty folder only has to return; nothing is checked.
    pruneOldLogFiles(L"", L"*");
}

TEST(DebugLog, RedactedLinesInThisRunsFile) {
    // The stamp is date, time and process id, handed out by reference to one stored string, so
    // both calls give the same address.
    const std::wstring& stamp = logFileStamp();
    EXPECT_TRUE(std::regex_match(
        wideToUtf8(stamp),
        std::regex("\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2}_" + std::to_string(::getpid()))));
    EXPECT_EQ(&stamp, &logFileStamp());

    debugLog("opened C:\\x\\a.mkv with https://h/p?token=abc");
    debugLog("second");
    const fs::path file = pathFromWide(logsDirectory() + L"/kirun_debug_" + stamp + L".log");
    ASSERT_TRUE(fs::exists(file));
    // regex_match covers the whole file, so the check holds only if these two lines, each behind a
    // millisecond time prefix and already scrubbed, are all this run's log holds.
    EXPECT_TRUE(std::regex_match(
        readFile(file),
        std::regex("\\[\\d{2}:\\d{2}:\\d{2}\\.\\d{3}\\] opened \\[PATH:#e084008b\\.mkv\\] with "
                   "https://h/p\\?token=\\*\\*\\*\n"
                   "\\[\\d{2}:\\d{2}:\\d{2}\\.\\d{3}\\] second\n")));
    fs::remove(file);
}

}  // namespace
