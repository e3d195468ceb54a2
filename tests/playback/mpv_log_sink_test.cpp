#include "playback/mpv_log_sink.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

#include "core/redaction_names.h"

namespace {

namespace fs = std::filesystem;

// libmpv's lines carry media paths ("Opening", loadfile, playlists): they are
// redacted like ours, and the file is the user's alone.
TEST(MpvLogSink, LinesAreRedactedAndTheFileIsPrivate) {
    EXPECT_EQ(MpvLogSink::formatLine(1.5, "file", "v", "Opening /home/u/My Film.mkv\n"),
              "[   1.500][v][file] Opening [PATH:#566215fd.mkv]\n");
    EXPECT_EQ(
        MpvLogSink::formatLine(0, "cplayer", "v",
                               "Run command: loadfile, args=[url=\"/srv/a.mp4\"]"),
        "[   0.000][v][cplayer] Run command: loadfile, args=[url=\"[PATH:#904e7946.mp4]\"]\n");

    // A companion libmpv loads beside the media it was handed, named without quotes.
    noteOpenedPath(L"/home/u/Films/wedding night.mkv");
    EXPECT_EQ(MpvLogSink::formatLine(2, "cplayer", "v",
                                     " (+) Subs  --sid=1 wedding night.srt (subrip) (external)"),
              "[   2.000][v][cplayer]  (+) Subs  --sid=1 [PATH:#b516f91b.srt] (subrip) "
              "(external)\n");

    const fs::path path =
        fs::temp_directory_path() / ("mpv_log_sink_" + std::to_string(::getpid()) + ".log");
    fs::remove(path);
    // libmpv cuts a name with a line break into two lines; a name without an extension
    // stands alone.
    noteOpenedPath(L"/home/u/Films/Dune\nWalk.mkv");
    noteOpenedPath(L"/home/u/Films/untitled take");
    {
        MpvLogSink sink(path.string());
        sink.write("file", "v", "Opening /home/u/secret.mkv\n");
        sink.write("cplayer", "info", " (+) Subs  --sid=1 'Dune\n");
        sink.write("cplayer", "info", "Walk.srt' (subrip) (external)\n");
        sink.write("file", "v", "Opening untitled take\n");
    }
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char* name : {"secret", "Dune", "Walk", "untitled"}) {
        EXPECT_EQ(text.find(name), std::string::npos) << text;
    }
    EXPECT_NE(text.find("[v][file] Opening [PATH:#"), std::string::npos) << text;
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::mask,
              fs::perms::owner_read | fs::perms::owner_write);
    fs::remove(path);
}

}  // namespace
