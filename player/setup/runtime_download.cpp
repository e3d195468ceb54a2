/*
 * Fetches the runtime libraries on the plan's missing list out of a remote ZIP archive by byte
 * ranges, so only the tail, the central directory and the wanted members are read. Each wanted
 * name is mapped to its directory entry; the ptx resource stands in when the archive lacks the
 * device's builder resource. The summed declared sizes are checked against free space. Each
 * member's range is then streamed through a MemberWriter into a .tmp file, which is renamed into
 * place only when decoding, CRC-32, size and the pinned SHA-256 all agree.
 */
#include "setup/runtime_download.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <system_error>

#include "core/folders.h"
#include "core/localization.h"
#include "core/text_utils.h"
#include "platform/crypto.h"
#include "setup/crc32.h"
#include "setup/inflate_decoder.h"
#include "setup/range_source.h"
#include "setup/zip_directory.h"

namespace setup {
namespace {

namespace fs = std::filesystem;

std::wstring text(int id) {
    return std::wstring(localizedText(id));
}

// Two lower-case digits per byte, high nibble first, so 0xA3 becomes "a3"; this is the form the
// pin table is compared in.
std::string hex(const platform::crypto::Sha256Digest& d) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : d) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// One member into its temporary file; the verdict of the stream, the decoder,
// the CRC-32 and size, and the pin.
class MemberWriter {
public:
    // The decoder's output callback captures this, so a writer must stay where it was built; the
    // entry reference must outlive it too.
    MemberWriter(const ZipCentralEntry& entry, std::FILE* file)
        : m_entry(entry),
          m_file(file),
          m_decoder([this](std::span<const uint8_t> block) { return write(block); }) {}

    // Deflated bytes go through the decoder, whose callback calls write(); stored bytes are
    // written directly while their CRC-32 and count are kept here. A false result marks the member
    // as failed.
    bool chunk(std::span<const uint8_t> bytes) {
        if (m_entry.method == 8) {
            if (m_decoder.error()) {
                return false;
            }
            // Input arriving after the deflate stream has ended is accepted and ignored.
            if (m_decoder.done()) {
                return true;
            }
            m_decoder.feed(bytes);
            return m_decoder.process();
        }
        if (m_entry.method == 0) {
            if (!write(bytes)) {
                return false;
            }
            m_storedCrc = crc32Update(m_storedCrc, bytes.data(), bytes.size());
            m_storedBytes += bytes.size();
            return true;
        }
        return false;  // methods other than deflate and stored
    }

    // Stored members need no end step. A deflated member counts as finished only when the last
    // input is processed, pending output is flushed through write(), and the stream reached its
    // end without error.
    bool finish() {
        if (m_entry.method == 0) {
            return true;
        }
        const bool processed = m_decoder.process();
        const bool flushed = m_decoder.flushOutput();
        return processed && flushed && m_decoder.done() && !m_decoder.error();
    }

    // Call once, after finish(): the SHA-256 is finalised here. A member with no pin fails even if
    // its CRC-32 and size match.
    bool matches(const MemberPins& pins) {
        const uint32_t crc = m_entry.method == 8 ? m_decoder.crc() : m_storedCrc;
        const uint64_t size = m_entry.method == 8 ? m_decoder.totalOut() : m_storedBytes;
        if (crc != m_entry.crc32 || size != m_entry.uncompressedSize) {
            return false;
        }
        // Pins are keyed by the name as stored in the archive, prefix included, not by the local
        // target name.
        const auto pin = pins.find(m_entry.name);
        const auto digest = m_sha.finish();
        return pin != pins.end() && digest && hex(*digest) == pin->second;
    }

private:
    // The only path to disk for both methods, so the size cap and the SHA-256 cover every byte
    // that reaches the file.
    bool write(std::span<const uint8_t> block) {
        // Never more than the directory declares: a member that inflates past its size
        // fails here instead of filling the disk.
        if (block.size() > m_entry.uncompressedSize - m_written) {
            return false;
        }
        if (std::fwrite(block.data(), 1, block.size(), m_file) != block.size()) {
            return false;
        }
        m_written += block.size();
        m_sha.update(block);
        return true;
    }

    const ZipCentralEntry& m_entry;
    std::FILE* m_file;
    InflateDecoder m_decoder;
    platform::crypto::Sha256 m_sha;
    uint32_t m_storedCrc = 0;
    uint64_t m_storedBytes = 0;
    uint64_t m_written = 0;
};

// Room for `bytes` more in `folder`, as far as the file system tells; unknown counts as room.
bool hasRoomFor(const fs::path& folder, uint64_t bytes) {
    std::error_code ec;
    const fs::space_info space = fs::space(folder, ec);
    // An error from space(), or an available count of all ones, counts as room, so the check never
    // blocks on a file system that cannot report.
    return ec || space.available == static_cast<std::uintmax_t>(-1) || bytes <= space.available;
}

std::wstring megabytes(uint64_t bytes) {
    // Rounds up to whole megabytes: 1,500,000 bytes gives "2", and 1 byte gives "1".
    return std::to_wstring((bytes + 999999) / 1000000);
}

}  // namespace

// job.plan, job.cancel and job.pins are dereferenced without checks and must be set; progress is
// optional.
bool downloadRuntimeFiles(RangeSource& source, const DownloadJob& job, std::wstring& errorText) {
    const BootstrapPlan& plan = *job.plan;
    const std::atomic<bool>& cancel = *job.cancel;
    const auto progress = [&](int percent, const std::wstring& t) {
        if (job.progress) {
            job.progress(percent, t);
        }
    };
    progress(2, formatLocalized(336, job.hostName.c_str()));

    // A cancel ends the source's requests; what failed then is the cancel, not the server.
    const auto failed = [&](std::wstring t) {
        errorText = cancel ? text(332) : std::move(t);
        return false;
    };
    // An archive shorter than the tail window, or of unknown size, is refused before any directory
    // read.
    const auto archiveSize = source.size();
    if (!archiveSize || *archiveSize < kZipTailBytes) {
        return failed(text(338));
    }
    std::vector<ZipCentralEntry> entries;
    switch (readZipDirectory(source, *archiveSize, entries)) {
        case ZipDirectoryStatus::Ok:
            break;
        case ZipDirectoryStatus::TailUnreadable:
            return failed(text(339));
        case ZipDirectoryStatus::Invalid:
            return failed(text(340));
        case ZipDirectoryStatus::DirectoryUnreadable:
            return failed(text(341));
    }

    std::vector<ZipCentralEntry> wanted;
    // An error for the first name that neither matches an entry nor has the ptx fallback ends the
    // whole job before anything is written.
    for (const auto& name : plan.missingFiles) {
        const ZipCentralEntry* e = findWheelEntry(entries, kWheelMemberPrefix, name);
        std::wstring target = name;
        if (!e && name == plan.gpu.builderResourceDll) {
            e = findWheelEntry(entries, kWheelMemberPrefix, plan.gpu.ptxResourceDll);
            target = plan.gpu.ptxResourceDll;
        }
        if (!e) {
            errorText = formatLocalized(342, name.c_str());
            return false;
        }
        wanted.push_back(*e);
        wanted.back().targetName = target;
    }

    uint64_t total = 0;
    uint64_t declared = 0;
    for (const auto& e : wanted) {
        total += e.compressedSize;
        // Saturates at UINT64_MAX instead of wrapping, so oversized declarations fail the space
        // check instead of passing it.
        declared =
            e.uncompressedSize > UINT64_MAX - declared ? UINT64_MAX : declared + e.uncompressedSize;
    }
    // Every member stays in place once written, so all of them must fit before the first.
    if (!hasRoomFor(plan.installDir, declared)) {
        errorText = L"Not enough free disk space for the runtime files (" + megabytes(declared) +
                    L" MB needed):\n" + wideFromPath(plan.installDir);
        return false;
    }
    uint64_t downloaded = 0;
    // The download uses 3 to 45 percent when an engine build follows and 3 to 98 otherwise; the
    // rest is left to the later stages.
    const uint64_t span = plan.needOptimize ? 42 : 95;
    const int ceiling = plan.needOptimize ? 45 : 98;
    const int count = static_cast<int>(wanted.size());

    for (int index = 0; index < count; ++index) {
        const ZipCentralEntry& entry = wanted[static_cast<size_t>(index)];
        // Checked between members; a cancel during a member's stream is caught after it, through
        // the error text.
        if (cancel) {
            errorText = text(332);
            return false;
        }
        const auto dataOffset = zipMemberDataOffset(source, entry);
        if (!dataOffset) {
            return failed(L"Package local header read failed: " + entry.targetName);
        }
        const fs::path destination = plan.installDir / pathFromWide(entry.targetName);
        fs::path temporary = destination;
        temporary += ".tmp";
        std::error_code ec;
        // A leftover .tmp from an earlier attempt is removed before the new one is created.
        fs::remove(temporary, ec);
        std::FILE* file = std::fopen(temporary.c_str(), "wb");
        if (!file) {
            errorText = L"Failed to create temporary file (check write permissions):\n" +
                        wideFromPath(temporary);
            return false;
        }
        MemberWriter writer(entry, file);
        bool streamed = true;
        // A member of no bytes has no range to ask for.
        if (entry.compressedSize > 0) {
            // The range end is inclusive: data at 1000 with 10 compressed bytes asks for 1000 to
            // 1009. A zero size would put the end before the start.
            streamed = source.streamRange(
                *dataOffset, *dataOffset + entry.compressedSize - 1, cancel,
                [&](std::span<const uint8_t> chunk) {
                    downloaded += chunk.size();
                    // downloaded counts across all members. With an engine build, 50 of 100 MB
                    // gives 3 + 42 * 50 / 100 = 24 percent, clamped to 3..45.
                    uint64_t percent = total == 0 ? 25 : 3 + span * downloaded / total;
                    percent = std::clamp<uint64_t>(percent, 3, static_cast<uint64_t>(ceiling));
                    progress(static_cast<int>(percent),
                             formatLocalized(327, entry.targetName.c_str(), index + 1, count,
                                             static_cast<int>(percent)));
                    return writer.chunk(chunk);
                });
        }
        progress(plan.needOptimize ? 46 : 98, text(328));
        // finish() runs before fclose so flushed output is in the file before it is closed.
        const bool finished = streamed && writer.finish();
        // The file is closed on every path, so the temporary can be removed or renamed afterwards.
        const bool closed = std::fclose(file) == 0;
        const bool good = finished && closed && writer.matches(*job.pins);
        if (good) {
            // On success the member stays in place even if a later member fails.
            fs::rename(temporary, destination, ec);
            if (ec) {
                fs::remove(temporary, ec);
                errorText = L"File placement failed: " + wideFromPath(destination);
                return false;
            }
            continue;
        }
        fs::remove(temporary, ec);
        errorText = cancel
                        ? text(332)
                        : L"File extraction or integrity verification failed: " + entry.targetName;
        return false;
    }
    return true;
}

}  // namespace setup
