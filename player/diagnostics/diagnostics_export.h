#pragma once
// The diagnostics export: one ZIP archive with the system report ("system_info.txt") and
// scrubbed copies of the player's logs. Everything runs synchronously on the calling
// (interface) thread.
//
// The archive is written under a temporary name beside the target and moved over it only
// when complete, so a failed export leaves an earlier archive at the target as it was.
// A log whose copy cannot be scrubbed is never archived; the report names it instead.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "diagnostics/diagnostic_report.h"

struct DiagnosticsSources {
    std::wstring logsFolder;              // "" or missing: no logs
    std::wstring exeFolder;               // "" when unknown
    std::filesystem::path stagingFolder;  // made, filled and removed by the export
    std::string tarProgram = "bsdtar";    // looked up on PATH; "" for the own writer only
    std::chrono::milliseconds tarLimit{15000};
    // The report's text for the logs that were left out.
    std::function<std::wstring(const std::vector<LeftOutLog>&)> report;
};

struct DiagnosticsResult {
    bool ok = false;
    bool madeByTar = false;
    std::vector<LeftOutLog> leftOut;
};

// Stages, scrubs and archives into zipPath. ok only when the archive is complete at zipPath.
DiagnosticsResult writeDiagnosticsArchive(const std::filesystem::path& zipPath,
                                          const DiagnosticsSources& sources);

// `tar` run on `folder` into `zipPath` within `limit`: true when it ended by itself with
// status 0 and left a non-empty file. A run past the limit is killed before this returns.
[[nodiscard]] bool zipWithSystemTar(const std::string& tar, const std::filesystem::path& folder,
                                    const std::filesystem::path& zipPath,
                                    std::chrono::milliseconds limit);

// "KirunVelvoPlayer_Logs_YYYYMMDD_hhmmss.zip" for the given local time.
std::wstring suggestedArchiveName(const platform::LocalTime& time);

// The menu command's export: asks for the path with the save dialog, then writes the
// archive from this machine's facts, the logs folder and the program's folder. zipPath is
// emptied first and set once the dialog delivered a path; true only when the archive was
// written. False with an empty zipPath: the dialog was cancelled or failed.
bool exportDiagnosticsZip(std::wstring& zipPath);
