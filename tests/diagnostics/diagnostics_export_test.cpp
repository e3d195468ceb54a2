/*
 * Tests exporting logs and a report into one zip archive, made either by an external tar program
 * or by the program's own stored-zip writer. The fixture builds a temporary tree with a logs
 * folder, an exe folder and a staging path, plus a report callback that names the left-out logs.
 * Each test fills the tree, calls writeDiagnosticsArchive, then checks the result flags, the
 * archive through unzip, zipinfo and Python's zipfile, and whatever files remain. Shell scripts
 * stand in for tar to cover each way it can fail.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "core/folders.h"
#include "core/redaction_names.h"
#include "diagnostics/diagnostics_export.h"
#include "diagnostics/stored_zip.h"
#include "tests/support/file_bytes.h"
#include "tests/support/process.h"
#include "tests/support/test_environment.h"

namespace {

namespace fs = std::filesystem;
using test_support::readFile;

// Missing parent folders are created first and the stream is binary, so the bytes land unchanged.
void writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A shell script standing in for tar.
fs::path fakeTar(const fs::path& folder, const std::string& name, const std::string& body) {
    const fs::path path = folder / name;
    writeFile(path, "#!/bin/sh\n" + body + "\n");
    // owner_all gives the owner read, write and execute and clears every other bit, so the script
    // can be run directly by path.
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

// Python's zipfile: the archive tests clean, holds exactly `names` (sorted, "./" dropped),
// and with `stored` every entry is stored, undated and flagged UTF-8.
bool pythonAccepts(const fs::path& zip, const std::vector<std::string>& names, bool stored) {
    // The names become a Python list literal in single quotes, to be compared inside the script.
    std::string list = "[";
    for (const std::string& n : names)
        list += "'" + n + "',";
    list += "]";
    // Entries named "./" or "." are skipped and a "./" prefix is cut before the names are
    // compared. In stored mode, compress_type 0 means stored, flag bit 0x800 marks UTF-8 names,
    // and a zero DOS date and time reads back as (1980, 0, 0, 0, 0, 0).
    const std::string script =
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "assert z.testzip() is None\n"
        "names = sorted(n[2:] if n.startswith('./') else n for n in z.namelist()"
        " if n not in ('./', '.'))\n"
        "assert names == sorted(" +
        list +
        "), names\n"
        "if sys.argv[2] == '1':\n"
        "    for i in z.infolist():\n"
        "        assert i.compress_type == 0 and i.flag_bits == 0x800, i\n"
        "        assert i.date_time == (1980, 0, 0, 0, 0, 0), i.date_time\n";
    return test_support::runProcess(
        {"/usr/bin/python3", "-c", script, zip.string(), stored ? "1" : "0"});
}

// unzip -tq tests every entry's data, and zipinfo must also list the archive; both runs have to
// succeed.
bool zipToolsAccept(const fs::path& zip) {
    return test_support::runProcess({"unzip", "-tq", zip.string()}) &&
           test_support::runProcess({"zipinfo", zip.string()});
}

class DiagnosticsExport : public ::testing::Test {
protected:
    // The staging folder lies under m_root, so TearDown removes whatever an export leaves behind.
    void SetUp() override {
        m_root = test_support::makeTemporaryFolder("diagnostics");
        m_logs = m_root / "logs";
        m_exe = m_root / "exe";
        fs::create_directories(m_logs);
        fs::create_directories(m_exe);
        m_sources.logsFolder = wideFromPath(m_logs);
        m_sources.exeFolder = wideFromPath(m_exe);
        m_sources.stagingFolder = m_root / "staging";
        // Each byte of a left-out name is widened as is, which keeps ASCII names such as huge.log
        // intact.
        m_sources.report = [](const std::vector<LeftOutLog>& leftOut) {
            std::wstring text = L"report\n";
            for (const LeftOutLog& log : leftOut)
                text += L"left out " + std::wstring(log.name.begin(), log.name.end()) + L"\n";
            return text;
        };
    }
    void TearDown() override { fs::remove_all(m_root); }

    // A logs folder with the cases the collection must tell apart.
    void fillLogs() {
        // The four entries that writeFilledArchive expects show which files enter.
        // kirun_trt_build.log, UPPER.LOG, notes.txt and sub/deep.log stay out, the exe folder's
        // kirun_mpv.log enters as kirun_mpv_root.log, and huge.log is left out and named.
        writeFile(m_logs / "kirun_debug_1.log", "open C:\\x\\a.mkv ?sig=abc\n");
        writeFile(m_logs / "kirun_mpv_1.log", "plain\n");
        writeFile(m_logs / "kirun_trt_build.log", "skip\n");
        writeFile(m_logs / "UPPER.LOG", "skip\n");
        writeFile(m_logs / "notes.txt", "skip\n");
        writeFile(m_logs / "sub" / "deep.log", "skip\n");
        writeFile(m_exe / "kirun_mpv.log", "root /home/u/f.mp4\n");
        // Above the scrubbing limit: a sparse file, quick to make.
        writeFile(m_logs / "huge.log", "");
        fs::resize_file(m_logs / "huge.log", 52'428'801);
    }

    // Writes `zip` from fillLogs()'s folder and checks that the standard tools open it with
    // the four entries that belong in it: stored by the own writer, packed by tar.
    DiagnosticsResult writeFilledArchive(const fs::path& zip, bool byTar) {
        // When byTar is set, the Python check drops the stored, undated and UTF-8 rules and checks
        // only integrity and names.
        const DiagnosticsResult result = writeDiagnosticsArchive(zip, m_sources);
        EXPECT_TRUE(result.ok);
        EXPECT_EQ(result.madeByTar, byTar);
        EXPECT_TRUE(zipToolsAccept(zip));
        EXPECT_TRUE(pythonAccepts(
            zip, {"kirun_debug_1.log", "kirun_mpv_1.log", "kirun_mpv_root.log", "system_info.txt"},
            !byTar));
        return result;
    }

    fs::path m_root, m_logs, m_exe;
    DiagnosticsSources m_sources;
};

// One entry gives a 30-byte local header, a 5-byte name and 2 data bytes (37), then a 46-byte
// central header with the name (51), then the 22-byte end record. That makes 110 bytes, with the
// directory at offset 37 and the end record at 88.
TEST(StoredZip, BytesOfOneEntry) {
    std::vector<StoredZipEntry> entries(1);
    entries[0].name = "a.txt";
    entries[0].data = {'h', 'i'};
    entries[0].size = 2;
    entries[0].crc32 = zipCrc32(entries[0].data);
    // 0xCBF43926 is the standard CRC-32 check value for the ASCII digits 1 to 9.
    EXPECT_EQ(zipCrc32(std::vector<uint8_t>{'1', '2', '3', '4', '5', '6', '7', '8', '9'}),
              0xCBF43926u);
    const std::vector<uint8_t> b = storedZipBytes(entries);
    ASSERT_EQ(b.size(), 30u + 5 + 2 + 46 + 5 + 22);
    // Fields are little-endian, so the low byte comes first.
    auto u16 = [&](size_t at) { return b[at] | b[at + 1] << 8; };
    auto u32 = [&](size_t at) { return uint32_t(u16(at)) | uint32_t(u16(at + 2)) << 16; };
    EXPECT_EQ(u32(0), 0x04034B50u);
    // Version needed is 20, flag 0x0800 marks a UTF-8 name, method 0 means stored, and the time
    // and date are zero.
    EXPECT_EQ(u16(4), 20);
    EXPECT_EQ(u16(6), 0x0800);
    EXPECT_EQ(u16(8), 0);
    EXPECT_EQ(u32(10), 0u);  // time and date
    EXPECT_EQ(u32(14), entries[0].crc32);
    EXPECT_EQ(u32(18), 2u);
    EXPECT_EQ(u32(22), 2u);
    EXPECT_EQ(u16(26), 5);
    EXPECT_EQ(u16(28), 0);
    const size_t dir = 37;
    EXPECT_EQ(u32(dir), 0x02014B50u);
    EXPECT_EQ(u16(dir + 4), 20);
    EXPECT_EQ(u16(dir + 8), 0x0800);
    EXPECT_EQ(u32(dir + 42), 0u);  // local header offset
    const size_t end = dir + 46 + 5;
    EXPECT_EQ(u32(end), 0x06054B50u);
    // Both entry counts are 1, and the central directory is 51 bytes long, starting at offset 37.
    EXPECT_EQ(u16(end + 8), 1);
    EXPECT_EQ(u16(end + 10), 1);
    EXPECT_EQ(u32(end + 12), 51u);
    EXPECT_EQ(u32(end + 16), 37u);
}

TEST_F(DiagnosticsExport, OwnWriterArchiveOpensInStandardTools) {
    fillLogs();
    // With an empty tarProgram the export goes straight to the own writer.
    m_sources.tarProgram.clear();
    const fs::path zip = m_root / "out.zip";
    const DiagnosticsResult result = writeFilledArchive(zip, false);
    ASSERT_TRUE(result.ok);
    // After success, neither the staging folder nor the .tmp sibling of the target remains.
    EXPECT_FALSE(fs::exists(m_sources.stagingFolder));
    EXPECT_FALSE(fs::exists(m_root / "out.zip.tmp"));

    // The log too large to scrub is left out and named in the report.
    ASSERT_EQ(result.leftOut.size(), 1u);
    EXPECT_EQ(result.leftOut[0].name, "huge.log");
    EXPECT_EQ(result.leftOut[0].reason, "too large to scrub");

    // The copies are scrubbed, the originals untouched; the report starts with a BOM.
    const fs::path unpacked = m_root / "unpacked";
    // Extracting checks what the copies contain, not only the archive structure.
    ASSERT_TRUE(test_support::runProcess({"unzip", "-q", zip.string(), "-d", unpacked.string()}));
    EXPECT_EQ(readFile(unpacked / "kirun_debug_1.log").find("sig=abc"), std::string::npos);
    EXPECT_EQ(readFile(unpacked / "kirun_mpv_root.log").find("/home/u"), std::string::npos);
    EXPECT_EQ(readFile(m_logs / "kirun_debug_1.log"), "open C:\\x\\a.mkv ?sig=abc\n");
    // EF BB BF is the UTF-8 byte order mark; after it comes the callback's text, which names
    // huge.log.
    EXPECT_EQ(readFile(unpacked / "system_info.txt"), "\xEF\xBB\xBFreport\nleft out huge.log\n");
}

// Logs written before a name was known (earlier runs, libmpv's own lines) still hold it; the
// archive's copies hold no name this run opened, in any form, and keep the option names.
TEST_F(DiagnosticsExport, ArchivedLogsHoldNoRegisteredName) {
    // Every path is registered through noteOpenedPath before any log is written. The lines then
    // show the names as full paths, bare file names, option values, a name split over two log
    // lines and a name with no extension.
    const std::wstring opened[] = {
        L"/home/tester/Films/Night Train.mkv",              // media
        L"/home/tester/Films/Night Train.ko.srt",           // subtitle
        L"/home/tester/Lists/road trip.vplist",             // playlist
        L"/home/tester/Pictures/Night Train_00-12-03.png",  // screenshot
        L"/home/tester/Films/Blue\nHour.mkv",               // a line break in the name
        L"/home/tester/Films/secretnoext",                  // no extension
    };
    for (const std::wstring& path : opened)
        noteOpenedPath(path);
    const std::string lines =
        "Playing: /home/tester/Films/Night Train.mkv\n"
        " (+) Subs  --sid=1 'Night Train.ko.srt' (subrip) (external)\n"
        "Set property: sub-file=Night Train.ko.srt\n"
        "title Night Train.mkv, playlist path=road trip.vplist\n"
        "screenshot Night Train_00-12-03.png saved\n"
        "[   2.000][info][cplayer]  (+) Subs  --sid=2 'Blue\n"
        "[   2.000][info][cplayer] Hour.srt' (subrip) (external)\n"
        "[   0.100][v][file] Opening secretnoext\n";
    writeFile(m_logs / "kirun_debug_1.log", lines);
    // Three logs in all: two in the logs folder, one under a longer mpv name, and the exe folder's
    // kirun_mpv.log. The count of 3 below proves each was archived.
    writeFile(m_logs / "kirun_mpv_2025-03-09_14-05-07_4120.log", lines);
    writeFile(m_exe / "kirun_mpv.log", lines);
    m_sources.tarProgram.clear();
    const fs::path zip = m_root / "names.zip";
    ASSERT_TRUE(writeDiagnosticsArchive(zip, m_sources).ok);

    const fs::path unpacked = m_root / "unpacked";
    ASSERT_TRUE(test_support::runProcess({"unzip", "-q", zip.string(), "-d", unpacked.string()}));
    int logs = 0;
    for (const auto& entry : fs::directory_iterator(unpacked)) {
        if (entry.path().extension() != ".log")
            continue;
        ++logs;
        const std::string text = readFile(entry.path());
        // The user folder "tester" and both halves of the split name must vanish too. Each
        // replacement keeps the text before it, such as "sub-file=" or "--sid=1 '", followed by a
        // "[PATH:#" marker.
        for (const char* name :
             {"Night Train", "road trip", "tester", "Blue", "Hour", "secretnoext"})
            EXPECT_EQ(text.find(name), std::string::npos) << entry.path() << "\n" << text;
        EXPECT_NE(text.find("sub-file=[PATH:#"), std::string::npos) << text;
        EXPECT_NE(text.find("path=[PATH:#"), std::string::npos) << text;
        EXPECT_NE(text.find("--sid=1 '[PATH:#"), std::string::npos) << text;
    }
    EXPECT_EQ(logs, 3);
}

TEST_F(DiagnosticsExport, SystemTarMakesTheArchive) {
    fillLogs();
    // The fixture keeps the default tarProgram here, so this needs a tar on the host that can
    // write zip archives.
    EXPECT_TRUE(writeFilledArchive(m_root / "tar.zip", true).ok);
}

// Every way tar can fail hands over to the own writer, which then owns the path alone.
TEST_F(DiagnosticsExport, FailingOrHangingTarFallsBack) {
    writeFile(m_logs / "a.log", "x\n");
    struct Case {
        const char* name;
        std::string body;
    };
    // In these scripts "$5" is the archive path. "empty" truncates it and exits 0, "hangs" appends
    // to it until the time limit, and "missing" points at a path with no program.
    const Case cases[] = {
        {"fails", "exit 2"},
        {"empty", ": > \"$5\"; exit 0"},
        // Keeps writing to the target until killed: nothing of it may survive.
        {"hangs", "while :; do echo junk >> \"$5\"; sleep 0.01; done"},
        {"missing", ""},
    };
    for (const Case& c : cases) {
        m_sources.tarProgram = c.body.empty() ? (m_root / "no-such-tar").string()
                                              : fakeTar(m_root, c.name, c.body).string();
        // The 300 ms limit keeps the hanging case short, and each case writes its own zip.
        m_sources.tarLimit = std::chrono::milliseconds(300);
        const fs::path zip = m_root / (std::string(c.name) + ".zip");
        const DiagnosticsResult result = writeDiagnosticsArchive(zip, m_sources);
        ASSERT_TRUE(result.ok) << c.name;
        EXPECT_FALSE(result.madeByTar) << c.name;
        // The fallback must yield a stored archive of the one log and the report. The bytes read
        // here are compared again after a pause, so a still-running script would show up as a
        // change.
        const std::string before = readFile(zip);
        EXPECT_TRUE(pythonAccepts(zip, {"a.log", "system_info.txt"}, true)) << c.name;
        // A killed tar writes no more.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(readFile(zip), before) << c.name;
        EXPECT_FALSE(fs::exists(zip.string() + ".tmp")) << c.name;
    }
}

TEST_F(DiagnosticsExport, FailedExportKeepsTheEarlierArchive) {
    const fs::path zip = m_root / "kept.zip";
    writeFile(zip, "earlier archive");
    // With no report and an empty logs folder there is nothing to archive.
    m_sources.report = nullptr;  // nothing to archive: both archivers fail
    m_sources.tarProgram = fakeTar(m_root, "fails", "exit 1").string();
    const DiagnosticsResult result = writeDiagnosticsArchive(zip, m_sources);
    EXPECT_FALSE(result.ok);
    // The earlier file survives byte for byte and no .tmp is left, so this failed export left the
    // target untouched.
    EXPECT_EQ(readFile(zip), "earlier archive");
    EXPECT_FALSE(fs::exists(m_root / "kept.zip.tmp"));

    // Success replaces it.
    writeFile(m_logs / "a.log", "x\n");
    m_sources.tarProgram.clear();
    // The report is still null, so the new archive holds only a.log and no system_info.txt.
    ASSERT_TRUE(writeDiagnosticsArchive(zip, m_sources).ok);
    EXPECT_TRUE(pythonAccepts(zip, {"a.log"}, true));
}

TEST_F(DiagnosticsExport, WithoutLogsOnlyTheReport) {
    // A missing logs folder is no error; the archive then holds just the report.
    m_sources.logsFolder = wideFromPath(m_root / "missing");
    m_sources.tarProgram.clear();
    const fs::path zip = m_root / "report.zip";
    ASSERT_TRUE(writeDiagnosticsArchive(zip, m_sources).ok);
    EXPECT_TRUE(pythonAccepts(zip, {"system_info.txt"}, true));
}

TEST(DiagnosticsNames, SuggestedArchiveName) {
    // The name joins the prefix, the date as YYYYMMDD and the time as HHMMSS with underscores.
    EXPECT_EQ(suggestedArchiveName({2025, 3, 9, 14, 5, 7, 0}),
              L"KirunVelvoPlayer_Logs_20250309_140507.zip");
}

}  // namespace
