/*
 * Tests the plain-text diagnostic report and the two parsers that feed it. Fixed inputs from
 * fullInputs() pass through buildDiagnosticReport, are converted to UTF-8 and split into lines by
 * reportLines, then compared whole, by prefix after one change, or around the left-out logs
 * section. The last test parses sample os-release and meminfo text and then collects facts from
 * the running machine.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "core/text_utils.h"
#include "diagnostics/diagnostic_report.h"

namespace {

// Splits on '\n' with std::getline, so a final newline adds no empty element and the expected
// vectors end without "".
std::vector<std::string> reportLines(const ReportInputs& inputs) {
    std::istringstream in(wideToUtf8(buildDiagnosticReport(inputs)));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

ReportInputs fullInputs() {
    ReportInputs in;
    in.time = {2025, 3, 9, 14, 5, 7, 0};
    in.facts.os = platform::OsRelease{"Debian GNU/Linux 12 (bookworm)", "12"};
    in.facts.kernelRelease = "6.1.0-18-amd64";
    in.facts.logicalCores = 8;
    in.facts.memory = platform::MemoryStatus{16ull << 30, 6ull << 30, 62};
    in.facts.displays = {{"HDMI-1", false, true, 1280, 1024, 75},
                         {"llvmpipe (LLVM 15.0.6, 256 bits)", true, true, 1920, 1080, 60}};
    in.settings = {"de", L"Deutsch", true, 0.55f, false};
    return in;
}

// The full report line by line: rules of 65 '=' frame the title and the footer, and empty lines
// separate the system facts, the display section and the configuration section.
TEST(DiagnosticReport, LinesFromGivenFacts) {
    const std::string rule(65, '=');
    const std::vector<std::string> expected = {
        rule,
        " kirun velvo player (Windows) Diagnostic Report",
        rule,
        "",
        "Timestamp: 2025-03-09 14:05:07",
        "App Version: 1.0.5 (Release)",
        "Build Mode: Standard",
        "Operating System: Debian GNU/Linux 12 (bookworm) (12, Build 6.1.0-18-amd64)",
        "CPU Logical Cores: 8",
        "Physical Memory: 6.0 GB available / 16.0 GB total (62% load)",
        "",
        "--- Display & Graphics Devices ---",
        "Primary GPU: llvmpipe (LLVM 15.0.6, 256 bits)",
        "Active Mode: 1920x1080 @ 60Hz",
        "",
        "--- Player Configuration Snapshot ---",
        "Current Language: de (Deutsch)",
        "VelvoMotion AI (Frame Interpolation): ON",
        "Adaptive CAS Sharpening: 0.6",
        "Spout2 Zero-Copy Sender: Disabled",
        "Audio Master Clock (WASAPI): Enabled",
        "",
        rule,
        " End of Diagnostic Report",
        rule,
    };
    EXPECT_EQ(reportLines(fullInputs()), expected);
}

// Lines that change with single facts; each case names the line it checks by its prefix.
TEST(DiagnosticReport, LinesThatDependOnFacts) {
    // Each change edits a fresh copy of fullInputs(); the test keeps every line that starts with
    // prefix and expects either none or exactly the one given line.
    struct Case {
        const char* what;
        void (*change)(ReportInputs&);
        std::string prefix;
        std::string line;  // "" when no line may start with prefix
    };
    // The operating system line drops the version, the ", Build" kernel part, or the whole
    // parentheses as these facts go missing, and without os-release it vanishes entirely.
    const Case cases[] = {
        {"no os-release", [](ReportInputs& in) { in.facts.os.reset(); }, "Operating System:", ""},
        {"no version", [](ReportInputs& in) { in.facts.os->version.clear(); }, "Operating System:",
         "Operating System: Debian GNU/Linux 12 (bookworm) (Build 6.1.0-18-amd64)"},
        {"no kernel", [](ReportInputs& in) { in.facts.kernelRelease.clear(); },
         "Operating System:", "Operating System: Debian GNU/Linux 12 (bookworm) (12)"},
        {"neither",
         [](ReportInputs& in) {
             in.facts.kernelRelease.clear();
             in.facts.os->version.clear();
         },
         "Operating System:", "Operating System: Debian GNU/Linux 12 (bookworm)"},
        {"no meminfo", [](ReportInputs& in) { in.facts.memory.reset(); }, "Physical Memory:", ""},
        // Without the memory line the strength keeps its digits.
        {"general format", [](ReportInputs& in) { in.facts.memory.reset(); },
         "Adaptive CAS Sharpening:", "Adaptive CAS Sharpening: 0.55"},
        {"no screens", [](ReportInputs& in) { in.facts.displays.clear(); }, "Primary GPU:", ""},
        {"mode unknown", [](ReportInputs& in) { in.facts.displays[1].modeKnown = false; },
         "Active Mode:", ""},
        {"motion off", [](ReportInputs& in) { in.settings.motionOn = false; }, "VelvoMotion",
         "VelvoMotion AI (Frame Interpolation): OFF"},
        {"spout on", [](ReportInputs& in) { in.settings.spoutSenderOn = true; }, "Spout2",
         "Spout2 Zero-Copy Sender: Active"},
        {"system language",
         [](ReportInputs& in) {
             in.settings = {"system", L"System Default", false, 0.3f, false};
         },
         "Current Language:", "Current Language: system (System Default)"},
    };
    // Each case starts from fresh inputs, so changes never accumulate from one case to the next.
    for (const Case& c : cases) {
        ReportInputs in = fullInputs();
        c.change(in);
        std::vector<std::string> found;
        for (const std::string& line : reportLines(in)) {
            if (line.starts_with(c.prefix))
                found.push_back(line);
        }
        if (c.line.empty())
            EXPECT_TRUE(found.empty()) << c.what;
        else
            EXPECT_EQ(found, std::vector<std::string>{c.line}) << c.what;
    }
}

// The section follows an empty line and lists each log as "name: reason", and the footer is still
// the second-last line, so the section comes before the closing rule.
TEST(DiagnosticReport, NamesTheLogsLeftOut) {
    ReportInputs in = fullInputs();
    in.leftOut = {{"kirun_debug_big.log", "too large to scrub"}};
    const std::vector<std::string> lines = reportLines(in);
    const auto at = std::find(lines.begin(), lines.end(), "--- Logs Left Out ---");
    ASSERT_NE(at, lines.end());
    EXPECT_EQ(*(at + 1), "kirun_debug_big.log: too large to scrub");
    EXPECT_EQ(*(at - 1), "");
    EXPECT_EQ(lines[lines.size() - 2], " End of Diagnostic Report");
}

// PRETTY_NAME wins over NAME, single or double quotes are stripped, text with neither key still
// names "Linux", and empty text gives no result.
TEST(SystemFacts, ParsersReadTheirFiles) {
    const auto os = platform::parseOsRelease(
        "# comment\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n"
        "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n");
    ASSERT_TRUE(os);
    EXPECT_EQ(os->name, "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(os->version, "12");
    EXPECT_EQ(platform::parseOsRelease("NAME='Arch Linux'\n")->name, "Arch Linux");
    EXPECT_EQ(platform::parseOsRelease("ID=x\n")->name, "Linux");
    EXPECT_FALSE(platform::parseOsRelease(""));

    // Sizes are read in kB and multiplied by 1024, and the load is the used share: (16000000 -
    // 4000000) / 16000000 = 75 %. A MemTotal line alone yields no result.
    const auto memory = platform::parseMemInfo(
        "MemTotal:       16000000 kB\nMemFree:  100 kB\nMemAvailable:    4000000 kB\n");
    ASSERT_TRUE(memory);
    EXPECT_EQ(memory->totalBytes, 16'000'000ull * 1024);
    EXPECT_EQ(memory->availableBytes, 4'000'000ull * 1024);
    EXPECT_EQ(memory->loadPercent, 75u);
    EXPECT_FALSE(platform::parseMemInfo("MemTotal: 5 kB\n"));

    // This machine: the same files the report reads.
    const platform::SystemFacts facts = platform::collectSystemFacts();
    // These checks read the real host, so they need a system that provides the files the parsers
    // handle.
    EXPECT_GT(facts.logicalCores, 0u);
    EXPECT_TRUE(facts.memory);
    EXPECT_FALSE(facts.kernelRelease.empty());
}

}  // namespace
