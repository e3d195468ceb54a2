// Fuzz entry point: an archive (padded with zeros to the 64 KiB the download asks for)
// through the ZIP reader and the whole member download into a scratch folder. Nothing may
// crash, the directory never yields more than its bytes hold, and every failure names
// itself and leaves no temporary file behind.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <vector>

#include "setup/range_source.h"
#include "setup/runtime_download.h"
#include "setup/zip_directory.h"
#include "tests/support/fuzz_check.h"
#include "tests/support/test_environment.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxInput = 1u << 20;
// Members may declare any size; the scratch folder takes no more than this.
constexpr uint64_t kMaxDeclaredTotal = 16u << 20;

class MemoryRangeSource final : public setup::RangeSource {
public:
    explicit MemoryRangeSource(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    std::optional<uint64_t> size() override { return m_bytes.size(); }
    bool readRange(uint64_t first, uint64_t last, std::vector<uint8_t>& out) override {
        out.clear();
        if (last < first || first >= m_bytes.size())
            return false;
        const uint64_t end = std::min<uint64_t>(last + 1, m_bytes.size());
        out.assign(m_bytes.begin() + static_cast<std::ptrdiff_t>(first),
                   m_bytes.begin() + static_cast<std::ptrdiff_t>(end));
        return true;
    }
    bool streamRange(uint64_t first, uint64_t last, const std::atomic<bool>& cancel,
                     const setup::ChunkSink& sink) override {
        if (last < first || last >= m_bytes.size())
            return false;
        for (uint64_t at = first; at <= last; at += 4096) {
            if (cancel)
                return false;
            const uint64_t n = std::min<uint64_t>(4096, last - at + 1);
            if (!sink({m_bytes.data() + at, static_cast<std::size_t>(n)}))
                return false;
        }
        return true;
    }

private:
    std::vector<uint8_t> m_bytes;
};

// Private user folders with an install folder, removed when the program ends.
struct Scratch {
    Scratch() : root(test_support::usePrivateUserFolders("fuzz_zip_reader")) {
        fs::create_directories(root / "install");
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path root;
};

const fs::path& scratch() {
    static const Scratch folders;
    return folders.root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput)
        return 0;
    std::vector<uint8_t> archive(data, data + size);
    if (archive.size() < setup::kZipTailBytes)
        archive.resize(setup::kZipTailBytes, 0);

    const auto end = setup::findZipEndRecord(archive, archive.size());
    if (end)
        FUZZ_CHECK(end->directorySize > 0 &&
                   end->directoryOffset + end->directorySize <= archive.size());
    const auto entries = setup::parseZipCentralDirectory({data, size});
    FUZZ_CHECK(entries.size() <= size / 46);
    for (const auto& e : entries)
        FUZZ_CHECK(e.name.size() <= size);

    MemoryRangeSource source(std::move(archive));
    std::vector<setup::ZipCentralEntry> directory;
    if (setup::readZipDirectory(source, *source.size(), directory) != setup::ZipDirectoryStatus::Ok)
        return 0;
    uint64_t declared = 0;
    for (const auto& e : directory) {
        declared += std::min<uint64_t>(e.uncompressedSize, kMaxDeclaredTotal + 1);
        if (const auto offset = setup::zipMemberDataOffset(source, e))
            FUZZ_CHECK(*offset >= e.localHeaderOffset + 30);
    }
    if (declared > kMaxDeclaredTotal)
        return 0;

    setup::BootstrapPlan plan;
    plan.installDir = scratch() / "install";
    plan.missingFiles = {L"libnvinfer.so.10", L"libnvonnxparser.so.10"};
    plan.needDownload = true;
    // No member is pinned: each one is extracted and checked whole, then refused.
    const setup::MemberPins pins;
    const std::atomic<bool> cancel{false};
    setup::DownloadJob job;
    job.plan = &plan;
    job.pins = &pins;
    job.cancel = &cancel;
    std::wstring error;
    FUZZ_CHECK(!setup::downloadRuntimeFiles(source, job, error));
    FUZZ_CHECK(!error.empty());
    std::error_code ec;
    FUZZ_CHECK(fs::is_empty(plan.installDir, ec));
    return 0;
}
