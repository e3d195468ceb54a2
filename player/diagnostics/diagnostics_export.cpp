/*
 * Builds the diagnostics ZIP. Logs are copied into an absolute staging folder and scrubbed there,
 * the system report is written last, and the folder is archived into a temporary file beside the
 * target. The system tar program is tried first, with writeStoredZip as the fallback, and only a
 * finished archive is renamed onto the chosen path. Once the staging path passes its check, the
 * staging folder is always removed. Logs that cannot be copied or scrubbed are listed in the
 * report instead of archived.
 */
#include "diagnostics/diagnostics_export.h"

#include <cstdio>
#include <system_error>

#include "core/debug_log.h"
#include "core/folders.h"
#include "core/localization.h"
#include "core/text_utils.h"
#include "diagnostics/stored_zip.h"
#include "platform/file_dialog.h"
#include "platform/process.h"
#include "platform/system.h"
#include "platform/system_info.h"

namespace fs = std::filesystem;

namespace {

constexpr char kReportName[] = "system_info.txt";

// Gives the report's reason for an outcome. Scrubbed has no reason, and stageLog asks only about
// the other outcomes.
const char* reasonText(RedactOutcome outcome) {
    switch (outcome) {
        case RedactOutcome::TooLarge:
            return "too large to scrub";
        case RedactOutcome::Unreadable:
            return "could not be read";
        case RedactOutcome::WriteFailed:
            return "could not be scrubbed";
        case RedactOutcome::Scrubbed:
            break;
    }
    return "";
}

bool writeBytes(const fs::path& path, const std::string& bytes) {
    // Reports success only when every byte was written and the close succeeded, since buffered
    // data can still fail at fclose.
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return std::fclose(out) == 0 && written;
}

// Copies `from` to staging/`name` and scrubs the copy; a copy that cannot be scrubbed is
// removed and listed.
void stageLog(const fs::path& from, const fs::path& staging, const std::string& name,
              std::vector<LeftOutLog>& leftOut) {
    const fs::path to = staging / name;
    std::error_code ec;
    // An earlier file of the same name in staging is overwritten. On failure, any partial copy is
    // removed so nothing unscrubbed stays behind.
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        fs::remove(to, ec);
        leftOut.push_back({name, "could not be copied"});
        return;
    }
    // The scrubber works on the staged copy, never on the live log. Any outcome other than
    // Scrubbed drops the copy from the archive.
    const RedactOutcome outcome = redactLogFile(wideFromPath(to));
    if (outcome != RedactOutcome::Scrubbed) {
        fs::remove(to, ec);
        leftOut.push_back({name, reasonText(outcome)});
    }
}

void removeStaging(const fs::path& staging) {
    std::error_code ec;
    // Errors are absorbed by the error code, so a folder that is already gone causes no failure.
    fs::remove_all(staging, ec);
}

bool nonEmptyFile(const fs::path& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    // Rejects a tar run that exits with 0 yet leaves no archive or an empty one; a size error also
    // counts as empty.
    return !ec && size > 0;
}

}  // namespace

bool zipWithSystemTar(const std::string& tar, const fs::path& folder, const fs::path& zipPath,
                      std::chrono::milliseconds limit) {
    // Runs nothing and returns false when no tar program is named or none is found, which sends
    // the caller to the fallback. With "-C folder ." the archive holds the folder's contents under
    // relative names.
    if (tar.empty() || !platform::findProgram(tar))
        return false;
    // The format is named outright: the temporary target's name does not end in ".zip".
    const platform::ProcessResult result = platform::runProcess(
        {tar, "--format", "zip", "-c", "-f", zipPath.string(), "-C", folder.string(), "."}, limit);
    // Any outcome other than a normal exit with code 0 counts as failure.
    return result.outcome == platform::ProcessOutcome::Exited && result.exitCode == 0 &&
           nonEmptyFile(zipPath);
}

DiagnosticsResult writeDiagnosticsArchive(const fs::path& zipPath,
                                          const DiagnosticsSources& sources) {
    DiagnosticsResult result;
    const fs::path& staging = sources.stagingFolder;
    // staging is removed recursively below, so only a non-empty absolute path is accepted.
    // Otherwise the default result comes back and nothing on disk is touched.
    if (staging.empty() || !staging.is_absolute())
        return result;
    std::error_code ec;
    removeStaging(staging);  // nothing left from an earlier run may go in unscrubbed
    // A creation failure is not checked here; it shows up later as failed copies and a failed
    // archive.
    fs::create_directories(staging, ec);

    if (!sources.logsFolder.empty()) {
        const fs::path logs = pathFromWide(sources.logsFolder);
        if (fs::is_directory(logs, ec)) {
            std::error_code listError;
            // The error-code overloads are used, so the first listing error ends the loop and is
            // reported once, as the logs folder entry.
            for (auto it = fs::directory_iterator(logs, listError); !listError && it != fs::end(it);
                 it.increment(listError)) {
                std::error_code typeError;
                // The player's own files only: links are not followed.
                if (it->symlink_status(typeError).type() != fs::file_type::regular)
                    continue;
                const std::string name = it->path().filename().string();
                // Only files with the ".log" extension are taken, and kirun_trt_build.log is
                // always skipped.
                if (it->path().extension() != ".log" || name == "kirun_trt_build.log")
                    continue;
                stageLog(it->path(), staging, name, result.leftOut);
            }
            if (listError)
                result.leftOut.push_back({"(logs folder)", "could not be listed"});
        }
    }
    if (!sources.exeFolder.empty()) {
        const fs::path exe = pathFromWide(sources.exeFolder);
        // The logs beside the executable get "_root" names in the archive, which keeps them apart
        // from the staged logs-folder files.
        const std::pair<const char*, const char*> rootLogs[] = {
            {"kirun_mpv.log", "kirun_mpv_root.log"},
            {"kirun_stream_debug.log", "kirun_stream_debug_root.log"}};
        for (const auto& [from, to] : rootLogs) {
            if (fs::is_regular_file(exe / from, ec))
                stageLog(exe / from, staging, to, result.leftOut);
        }
    }

    // The report comes last, so it can name the logs that were left out.
    if (sources.report) {
        const std::string text = "\xEF\xBB\xBF" + wideToUtf8(sources.report(result.leftOut));
        writeBytes(staging / kReportName, text);
    }

    // Archiving goes to "<target>.tmp" first, so a failed run never leaves a partial file at the
    // chosen path. A temporary left over from an earlier run is removed first.
    fs::path temporary = zipPath;
    temporary += ".tmp";
    fs::remove(temporary, ec);
    result.madeByTar = zipWithSystemTar(sources.tarProgram, staging, temporary, sources.tarLimit);
    bool ok = result.madeByTar;
    if (!ok) {
        // Whatever tar left behind is deleted before the stored-zip fallback writes the same
        // temporary path.
        fs::remove(temporary, ec);
        ok = writeStoredZip(staging, temporary);
    }
    // Staging is removed before the rename, whether or not an archive was made, so the scrubbed
    // copies never outlive the call.
    removeStaging(staging);
    if (ok) {
        // The rename replaces any file already at zipPath. If it fails, the temporary is removed
        // below and the result is not ok.
        fs::rename(temporary, zipPath, ec);
        ok = !ec;
    }
    if (!ok)
        fs::remove(temporary, ec);
    result.ok = ok;
    return result;
}

std::wstring suggestedArchiveName(const platform::LocalTime& t) {
    wchar_t buffer[128];
    // The year takes four digits and each other field two, so the names sort by time.
    std::swprintf(buffer, 128, L"KirunVelvoPlayer_Logs_%04u%02u%02u_%02u%02u%02u.zip",
                  static_cast<unsigned>(t.year), static_cast<unsigned>(t.month),
                  static_cast<unsigned>(t.day), static_cast<unsigned>(t.hour),
                  static_cast<unsigned>(t.minute), static_cast<unsigned>(t.second));
    return buffer;
}

bool exportDiagnosticsZip(std::wstring& zipPath) {
    // zipPath is cleared first, so a cancelled dialog returns false with it empty. Once a path is
    // chosen, zipPath keeps it even when writing fails.
    zipPath.clear();
    platform::SaveDialogRequest request;
    request.title = std::wstring(localizedText(50));
    request.filter = {L"ZIP Archive (*.zip)", L"*.zip"};
    request.moreFilters = {{L"All Files (*.*)", L"*.*"}};
    request.defaultExtension = L"zip";
    request.proposedName = suggestedArchiveName(platform::localTimeNow());
    const std::wstring chosen = platform::showSaveDialog(request);
    if (chosen.empty())
        return false;
    zipPath = chosen;

    DiagnosticsSources sources;
    sources.logsFolder = logsDirectory();
    sources.exeFolder = exeDirectory();
    // The process id in the folder name keeps two running players from sharing, and removing, each
    // other's staging.
    sources.stagingFolder = platform::privateTempFolder() /
                            ("KirunLogs_" + std::to_string(platform::currentProcessId()));
    // writeDiagnosticsArchive calls this after staging the logs. The time and system facts are
    // therefore taken at that moment, and the report can list the logs that were left out.
    sources.report = [](const std::vector<LeftOutLog>& leftOut) {
        ReportInputs inputs;
        inputs.time = platform::localTimeNow();
        inputs.facts = platform::collectSystemFacts();
        inputs.settings = currentReportSettings();
        inputs.leftOut = leftOut;
        return buildDiagnosticReport(inputs);
    };
    return writeDiagnosticsArchive(pathFromWide(zipPath), sources).ok;
}
