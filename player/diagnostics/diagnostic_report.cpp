/*
 * Turns a snapshot of system facts, settings and left-out logs into the text of the diagnostics
 * report. currentReportSettings copies the few settings the report shows from the process-wide
 * Settings object. buildDiagnosticReport collects the lines as UTF-8, skips sections whose facts
 * are absent, and converts the joined text to wide characters once at the end. Because every input
 * arrives in ReportInputs, the output depends only on those values.
 */
#include "diagnostics/diagnostic_report.h"

#include <cstdio>

#include "core/localization.h"
#include "core/playback_options.h"
#include "core/settings.h"
#include "core/text_utils.h"
#include "core/version.h"

namespace {

constexpr char kEditionLabel[] = "Standard";

// Formats into a fixed 512-byte buffer. snprintf cuts longer output short, so an overlong value
// gives a truncated line rather than an overflow.
std::string format(const char* pattern, auto... values) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, pattern, values...);
    return buffer;
}

// Adds the parenthesis only when a version or a kernel build is known. Name N with version V and
// build B gives "Operating System: N (V, Build B)"; with only the build it gives "Operating
// System: N (Build B)".
std::string operatingSystemLine(const platform::OsRelease& os, const std::string& kernel) {
    std::string line = "Operating System: " + os.name;
    const bool haveVersion = !os.version.empty();
    const bool haveBuild = !kernel.empty();
    if (haveVersion || haveBuild) {
        line += " (";
        if (haveVersion)
            line += os.version;
        if (haveVersion && haveBuild)
            line += ", ";
        if (haveBuild)
            line += "Build " + kernel;
        line += ")";
    }
    return line;
}

}  // namespace

ReportSettings currentReportSettings() {
    const Settings& s = Settings::instance();
    ReportSettings r;
    // language is atomic because another thread writes it. It is loaded once, so the code and the
    // name always come from the same value.
    const UiLanguage language = s.language.load();
    r.languageCode = uiLanguageCode(language);
    r.languageName = std::wstring(uiLanguageDisplayName(language));
    // Only Off counts as off; every other motion target reports ON.
    r.motionOn = s.motionTarget != MotionTarget::Off;
    r.sharpenStrength = s.sharpenStrength;
    r.spoutSenderOn = s.spoutSenderEnabled;
    return r;
}

std::wstring buildDiagnosticReport(const ReportInputs& in) {
    const std::string rule(65, '=');
    std::vector<std::string> lines;
    lines.push_back(rule);
    lines.push_back(" kirun velvo player (Windows) Diagnostic Report");
    lines.push_back(rule);
    lines.push_back("");
    const platform::LocalTime& t = in.time;
    lines.push_back(format("Timestamp: %04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day,
                           t.hour, t.minute, t.second));
    lines.push_back("App Version: " + wideToUtf8(kAppVersion) + " (Release)");
    lines.push_back(std::string("Build Mode: ") + kEditionLabel);
    // The operating-system and memory lines are left out when those facts are missing.
    if (in.facts.os)
        lines.push_back(operatingSystemLine(*in.facts.os, in.facts.kernelRelease));
    lines.push_back(format("CPU Logical Cores: %u", in.facts.logicalCores));
    if (in.facts.memory) {
        // Byte counts become binary gigabytes, so 17179869184 bytes prints as 16.0 GB.
        constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;
        lines.push_back(format("Physical Memory: %.1f GB available / %.1f GB total (%u%% load)",
                               in.facts.memory->availableBytes / kGiB,
                               in.facts.memory->totalBytes / kGiB, in.facts.memory->loadPercent));
    }
    lines.push_back("");
    lines.push_back("--- Display & Graphics Devices ---");
    for (const platform::DisplayFacts& d : in.facts.displays) {
        // Only primary displays are listed. A primary display whose mode is unknown gets the GPU
        // line but no mode line.
        if (!d.primary)
            continue;
        lines.push_back("Primary GPU: " + d.device);
        if (d.modeKnown)
            lines.push_back(format("Active Mode: %dx%d @ %dHz", d.width, d.height, d.refreshHz));
    }
    lines.push_back("");
    lines.push_back("--- Player Configuration Snapshot ---");
    lines.push_back("Current Language: " + in.settings.languageCode + " (" +
                    wideToUtf8(in.settings.languageName) + ")");
    lines.push_back(std::string("VelvoMotion AI (Frame Interpolation): ") +
                    (in.settings.motionOn ? "ON" : "OFF"));
    // Parity: the memory line's one-decimal format stays in force for the strength; without
    // that line it is printed in the general format.
    lines.push_back(
        format(in.facts.memory ? "Adaptive CAS Sharpening: %.1f" : "Adaptive CAS Sharpening: %g",
               static_cast<double>(in.settings.sharpenStrength)));
    lines.push_back(std::string("Spout2 Zero-Copy Sender: ") +
                    (in.settings.spoutSenderOn ? "Active" : "Disabled"));
    // Printed unconditionally; this line reads no input.
    lines.push_back("Audio Master Clock (WASAPI): Enabled");
    if (!in.leftOut.empty()) {
        // Logs that could not be scrubbed are never archived; support learns which.
        lines.push_back("");
        lines.push_back("--- Logs Left Out ---");
        for (const LeftOutLog& log : in.leftOut)
            lines.push_back(log.name + ": " + log.reason);
    }
    lines.push_back("");
    lines.push_back(rule);
    lines.push_back(" End of Diagnostic Report");
    lines.push_back(rule);

    // Every line, the last one included, ends in '\n'.
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return utf8ToWide(text);
}
