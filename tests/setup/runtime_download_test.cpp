/*
 * Tests the download of runtime libraries out of a zip archive that is read by byte ranges, mostly
 * over HTTPS from one loopback server shared by the suite. The fixture's source() picks a server
 * behaviour through the first path segment of the URL. It also records each back-off wait the
 * source asks for instead of sleeping. download() wraps a BootstrapPlan and digest pins into a
 * DownloadJob and collects the progress percentages it reports. The tests check read results,
 * retry waits, error texts, progress bounds, leftover temporary files, and that a failed install
 * leaves the install folder empty.
 */
#include "setup/runtime_download.h"
#include "setup/http_range_source.h"
#include "setup/zip_directory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "core/folders.h"
#include "core/localization.h"
#include "platform/crypto.h"
#include "setup_test_support.h"
#include "tests/support/file_bytes.h"
#include "tests/support/give_up.h"
#include "tests/support/https_server.h"
#include "tests/support/test_environment.h"

namespace fs = std::filesystem;
using namespace setup;
using test_support::HttpsTestServer;

namespace {

using Bytes = std::vector<uint8_t>;

using test_support::kEventGuard;

using test_support::readFileBytes;

class RuntimeDownload : public ::testing::Test {
protected:
    // One server serves the archives folder for every test in the suite; if it fails to start, the
    // suite's tests do not run.
    static void SetUpTestSuite() {
        s_server = new HttpsTestServer;
        ASSERT_TRUE(s_server->start(setup_test::archives()));
    }
    static void TearDownTestSuite() {
        delete s_server;
        s_server = nullptr;
    }
    // Each test gets a fresh install folder, removed afterwards, so the fs::is_empty checks only
    // see what that test wrote.
    void SetUp() override { m_install = test_support::makeTemporaryFolder("setup_install"); }
    void TearDown() override { fs::remove_all(m_install); }

    // The wheel through a server behaviour ("plain", "ignore-range", ...).
    HttpRangeSource source(const std::string& mode, const std::string& file = "wheel.zip",
                           bool trusted = true,
                           std::chrono::milliseconds stall = std::chrono::seconds(3),
                           platform::http::SpeedFloor floor = {}) {
        HttpArchive a;
        // The mode is the first path segment, so one server can answer differently per request,
        // e.g. "fail-once/wheel.zip".
        a.url = s_server->url(mode + "/" + file);
        a.userAgent = kBootstrapUserAgent;
        // An untrusted source is given a bundle from another CA, so its certificate check fails.
        a.caBundlePath = trusted ? s_server->caFile() : s_server->otherCaFile();
        a.stallTimeout = stall;
        a.speedFloor = floor;
        // Delays are recorded instead of slept, so a failing read runs at once and its back-off
        // can be compared, e.g. {500, 1000}.
        a.sleep = [this](std::chrono::milliseconds d) {
            m_waits.push_back(static_cast<int>(d.count()));
        };
        // Shares the fixture's cancel flag, which the cancel tests set.
        a.cancel = &m_cancel;
        return HttpRangeSource(a);
    }

    BootstrapPlan plan(std::vector<std::wstring> missing, bool needOptimize = false) {
        BootstrapPlan p;
        // sm 8.9 matches the sm89 builder resource named below and in kRuntime.
        p.gpu.smMajor = 8;
        p.gpu.smMinor = 9;
        p.gpu.builderResourceDll = L"libnvinfer_builder_resource_sm89.so.10";
        p.installDir = m_install;
        p.missingFiles = std::move(missing);
        p.needDownload = true;
        p.needOptimize = needOptimize;
        return p;
    }

    bool download(RangeSource& src, const BootstrapPlan& p, std::wstring& error,
                  const MemberPins* pins = nullptr) {
        // Loaded once, on the first call, and reused by every later test; a pins argument replaces
        // it for one call.
        static const MemberPins wheelPins = loadMemberPins(setup_test::archives() / "wheel.pins");
        DownloadJob job;
        job.plan = &p;
        job.hostName = L"127.0.0.1";
        job.pins = pins ? pins : &wheelPins;
        job.cancel = &m_cancel;
        // The text is ignored; only percentages are kept, in the order reported.
        job.progress = [this](int percent, const std::wstring&) { m_progress.push_back(percent); };
        return downloadRuntimeFiles(src, job, error);
    }

    // Inline static, so the one server pointer needs no out-of-line definition.
    static inline HttpsTestServer* s_server = nullptr;
    fs::path m_install;
    std::atomic<bool> m_cancel{false};
    std::vector<int> m_progress;
    std::vector<int> m_waits;
};

// One byte every 0.5 s from the trickling server modes stays far below it.
const platform::http::SpeedFloor kShortFloor{1024, std::chrono::seconds(2)};

// The install test below shows the sm89 resource is not written; the ptx resource is installed in
// its place.
const std::vector<std::wstring> kRuntime = {L"libnvinfer.so.10", L"libnvonnxparser.so.10",
                                            L"libnvinfer_builder_resource_sm89.so.10"};

TEST_F(RuntimeDownload, HeadAndRangesOverHttps) {
    HttpRangeSource src = source("plain");
    // size() comes from the HEAD answer and must equal the served file's length.
    const auto size = src.size();
    ASSERT_TRUE(size);
    EXPECT_EQ(*size, fs::file_size(setup_test::archives() / "wheel.zip"));
    Bytes part;
    // Bounds are inclusive: 10..29 yields 20 bytes, compared with whole[10, 30).
    ASSERT_TRUE(src.readRange(10, 29, part));
    const Bytes whole = readFileBytes(setup_test::archives() / "wheel.zip");
    EXPECT_EQ(part, Bytes(whole.begin() + 10, whole.begin() + 30));
    // A first-try success asks for no back-off.
    EXPECT_TRUE(m_waits.empty());
}

TEST_F(RuntimeDownload, AnswersToRangedRequests) {
    struct Case {
        const char* name;
        std::string mode;
        bool trusted;
        bool ok;
        std::vector<int> waits;
        std::chrono::milliseconds stall = std::chrono::seconds(3);
        platform::http::SpeedFloor floor = {};
    };
    const Case cases[] = {
        {"206", "plain", true, true, {}},
        {"200 to a range is refused", "ignore-range", true, false, {500, 1000}},
        {"416", "status-416", true, false, {500, 1000}},
        {"500 then 206", "fail-once", true, true, {500}},
        {"redirect to https", "to-plain", true, true, {}},
        {"redirect to http refused", "to-http", true, false, {500, 1000}},
        {"untrusted certificate", "plain", false, false, {500, 1000}},
        // A stall fails the attempt even after part of the range came.
        {"stall after the head", "slow", true, false, {500, 1000}, std::chrono::seconds(1)},
        {"stall mid-body", "stall-mid", true, false, {500, 1000}, std::chrono::seconds(1)},
        // So does an answer that never stalls but trickles below the floor.
        {"trickled head",
         "trickle-head",
         true,
         false,
         {500, 1000},
         std::chrono::seconds(8),
         kShortFloor},
        {"trickled body",
         "trickle",
         true,
         false,
         {500, 1000},
         std::chrono::seconds(8),
         kShortFloor},
    };
    // Waits are cleared per case, since m_waits is shared across the loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_waits.clear();
        HttpRangeSource src = source(c.mode, "wheel.zip", c.trusted, c.stall, c.floor);
        Bytes out;
        // The range 100..199 is inclusive, hence 100 bytes on success; a failure must leave out
        // empty. A case that never succeeds records 500 then 1000, and "fail-once" records 500
        // before it succeeds.
        EXPECT_EQ(src.readRange(100, 199, out), c.ok);
        EXPECT_EQ(out.size(), c.ok ? 100u : 0u);
        EXPECT_EQ(m_waits, c.waits);
    }
}

// Unlike the partial range in the table above, which "ignore-range" fails, a range that spans the
// whole file accepts a 200 answer.
TEST_F(RuntimeDownload, A200IsTakenForAWholeFileRange) {
    HttpRangeSource src = source("ignore-range", "zip64.zip");
    const auto size = src.size();
    ASSERT_TRUE(size);
    Bytes out;
    // size - 1 is the last byte, so this inclusive range covers every byte.
    ASSERT_TRUE(src.readRange(0, *size - 1, out));
    EXPECT_EQ(out, readFileBytes(setup_test::archives() / "zip64.zip"));
}

TEST_F(RuntimeDownload, ACutBodyFailsTheStreamAndKeepsPartOfABufferedRead) {
    HttpRangeSource src = source("cut");
    ASSERT_TRUE(src.size());
    uint64_t got = 0;
    // The sink counts bytes and returns true throughout, so the false result comes from the cut
    // body, not from the sink.
    EXPECT_FALSE(src.streamRange(0, 9999, m_cancel, [&](std::span<const uint8_t> c) {
        got += c.size();
        return true;
    }));
    EXPECT_LT(got, 10000u);
    Bytes out;
    // The same cut answer gives a buffered read that succeeds with only 5000 of the 10000 bytes
    // asked.
    EXPECT_TRUE(src.readRange(0, 9999, out));
    EXPECT_EQ(out.size(), 5000u);
}

TEST_F(RuntimeDownload, InstallsTheMissingLibrariesWithThePtxFallback) {
    HttpRangeSource src = source("plain");
    std::wstring error;
    const BootstrapPlan p = plan(kRuntime);
    // The error is narrowed to a byte string only to print it on failure.
    ASSERT_TRUE(download(src, p, error)) << std::string(error.begin(), error.end());
    const MemberPins pins = loadMemberPins(setup_test::archives() / "wheel.pins");
    for (const char* name :
         {"libnvinfer.so.10", "libnvonnxparser.so.10", "libnvinfer_builder_resource_ptx.so.10"}) {
        const Bytes data = readFileBytes(m_install / name);
        const auto digest = platform::crypto::sha256(data);
        ASSERT_TRUE(digest);
        std::string hex;
        // Each digest byte becomes two lower-case hex digits to match the pins file's form.
        for (uint8_t b : *digest) {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", b);
            hex += two;
        }
        // Pins are keyed by the member's path inside the archive, under "tensorrt_libs/".
        EXPECT_EQ(hex, pins.at(std::string("tensorrt_libs/") + name)) << name;
        // No .tmp beside an installed file: temporary files do not outlive a successful install.
        EXPECT_FALSE(fs::exists(m_install / (std::string(name) + ".tmp")));
    }
    EXPECT_FALSE(fs::exists(m_install / "libnvinfer_builder_resource_sm89.so.10"));
    // Without a build to follow, every report lies in 2..98, starting at 2 and ending at 98.
    ASSERT_FALSE(m_progress.empty());
    EXPECT_EQ(m_progress.front(), 2);
    EXPECT_EQ(m_progress.back(), 98);
    for (int v : m_progress) {
        EXPECT_GE(v, 2);
        EXPECT_LE(v, 98);
    }
}

TEST_F(RuntimeDownload, WithAnEngineBuildToFollowProgressStopsAt46) {
    FileRangeSource src(setup_test::archives() / "wheel.zip");
    std::wstring error;
    // needOptimize true leaves the later part of the scale to the engine build.
    ASSERT_TRUE(download(src, plan({L"libnvinfer.so.10"}, true), error));
    EXPECT_EQ(m_progress.back(), 46);
    // Reports other than the first and the last lie in 3..45, and the last is 46.
    for (size_t i = 1; i + 1 < m_progress.size(); ++i) {
        EXPECT_GE(m_progress[i], 3);
        EXPECT_LE(m_progress[i], 45);
    }
}

TEST_F(RuntimeDownload, AZeroLengthMemberIsInstalledWithoutARange) {
    FileRangeSource src(setup_test::archives() / "wheel.zip");
    std::wstring error;
    ASSERT_TRUE(download(src, plan({L"empty.so.10"}), error));
    ASSERT_TRUE(fs::exists(m_install / "empty.so.10"));
    // The empty member still yields a file, of size 0.
    EXPECT_EQ(fs::file_size(m_install / "empty.so.10"), 0u);
}

TEST_F(RuntimeDownload, AMemberWhoseDigestIsNotPinnedIsRefused) {
    FileRangeSource src(setup_test::archives() / "wheel.zip");
    // An older, damaged copy stays until a verified one replaces it.
    std::ofstream(m_install / "libnvinfer.so.10") << "old";
    MemberPins wrong = loadMemberPins(setup_test::archives() / "wheel.pins");
    // One pin is replaced so the member no longer matches it; the loop also tries an empty pin
    // set.
    wrong["tensorrt_libs/libnvinfer.so.10"] = std::string(64, '0');
    for (const MemberPins& pins : {wrong, MemberPins{}}) {
        std::wstring error;
        // Both a mismatched pin and a missing pin give the same failure text.
        EXPECT_FALSE(download(src, plan({L"libnvinfer.so.10"}), error, &pins));
        EXPECT_EQ(error, L"File extraction or integrity verification failed: libnvinfer.so.10");
        // The old three-byte file is left as it was, and no temporary file remains.
        EXPECT_EQ(readFileBytes(m_install / "libnvinfer.so.10"), (Bytes{'o', 'l', 'd'}));
        EXPECT_FALSE(fs::exists(m_install / "libnvinfer.so.10.tmp"));
    }
}

// Hands the archive on in small pieces and notes, before each, how large the member's
// temporary file has grown.
class WatchedSource final : public RangeSource {
public:
    // Reads come from the archive file; m_watched is the member's temporary file in the install
    // folder.
    WatchedSource(const fs::path& archive, fs::path watched)
        : m_file(archive), m_watched(std::move(watched)) {}
    std::optional<uint64_t> size() override { return m_file.size(); }
    bool readRange(uint64_t first, uint64_t last, Bytes& out) override {
        return m_file.readRange(first, last, out);
    }
    bool streamRange(uint64_t first, uint64_t last, const std::atomic<bool>& cancel,
                     const ChunkSink& sink) override {
        // Each chunk is passed on in 512-byte slices. Before each slice, the current size of the
        // watched file is sampled, and a missing file counts as 0.
        return m_file.streamRange(first, last, cancel, [&](std::span<const uint8_t> chunk) {
            for (size_t at = 0; at < chunk.size(); at += 512) {
                std::error_code ec;
                const auto written = fs::file_size(m_watched, ec);
                largest = std::max<uint64_t>(largest, ec ? 0 : written);
                // A sink that refuses a slice ends the stream at once, and the false is passed
                // back.
                if (!sink(chunk.subspan(at, std::min<size_t>(512, chunk.size() - at)))) {
                    return false;
                }
            }
            return true;
        });
    }
    // The largest size of the temporary file seen before any slice.
    uint64_t largest = 0;

private:
    FileRangeSource m_file;
    fs::path m_watched;
};

TEST_F(RuntimeDownload, NothingIsWrittenBeyondTheDeclaredSizes) {
    const MemberPins none;
    // Declared as 300,000 bytes, inflating to 20 MB.
    WatchedSource bomb(setup_test::archives() / "bomb.zip", m_install / "libnvinfer.so.10.tmp");
    std::wstring error;
    // An empty pin set is used because bomb.zip has no pins in wheel.pins' place.
    EXPECT_FALSE(download(bomb, plan({L"libnvinfer.so.10"}), error, &none));
    EXPECT_EQ(error, L"File extraction or integrity verification failed: libnvinfer.so.10");
    // The temporary file never grew past the declared 300,000 bytes, and nothing is left after the
    // failure.
    EXPECT_LE(bomb.largest, 300000u);
    EXPECT_TRUE(fs::is_empty(m_install));

    // Declared larger than any disk: refused before a file is made.
    WatchedSource huge(setup_test::archives() / "huge.zip", m_install / "libnvinfer.so.10.tmp");
    // Cleared so only the second download's reports are compared.
    m_progress.clear();
    EXPECT_FALSE(download(huge, plan({L"libnvinfer.so.10"}), error, &none));
    // The text must start with the disk-space message and name the install folder.
    EXPECT_EQ(error.rfind(L"Not enough free disk space for the runtime files (", 0), 0u)
        << std::string(error.begin(), error.end());
    EXPECT_NE(error.find(wideFromPath(m_install)), std::wstring::npos);
    EXPECT_TRUE(fs::is_empty(m_install));
    // Only the opening 2 was reported before the refusal.
    EXPECT_EQ(m_progress, std::vector<int>{2});
}

TEST_F(RuntimeDownload, FailuresAndTheirTexts) {
    struct Case {
        const char* name;
        std::string mode;
        std::string file;
        std::vector<std::wstring> missing;
        bool cancel;
        std::wstring error;
        platform::http::SpeedFloor floor = {};
    };
    // Every case uses an 8 s stall timeout, so only the trickle case is cut by the speed floor.
    const Case cases[] = {
        {"package index trickling its answers", "trickle-head", "wheel.zip", kRuntime, false,
         std::wstring(localizedText(338)), kShortFloor},
        {"no such archive", "plain", "missing.whl", kRuntime, false,
         std::wstring(localizedText(338))},
        {"archive below 64 KiB", "plain", "zip64.zip", kRuntime, false,
         std::wstring(localizedText(338))},
        {"server ignoring Range", "ignore-range", "wheel.zip", kRuntime, false,
         std::wstring(localizedText(339))},
        {"file not in the package",
         "plain",
         "wheel.zip",
         {L"libnvcuda.so.1"},
         false,
         formatLocalized(342, L"libnvcuda.so.1")},
        {"cancelled", "plain", "wheel.zip", kRuntime, true, std::wstring(localizedText(332))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the last case starts with cancel already set.
        m_cancel = c.cancel;
        HttpRangeSource src = source(c.mode, c.file, true, std::chrono::seconds(8), c.floor);
        std::wstring error;
        EXPECT_FALSE(download(src, plan(c.missing), error));
        EXPECT_EQ(error, c.error);
    }
    // No case, failing at any stage, leaves a file in the install folder.
    EXPECT_TRUE(fs::is_empty(m_install));
}

TEST_F(RuntimeDownload, CancelDuringAMemberDeletesItsTemporaryFile) {
    FileRangeSource src(setup_test::archives() / "wheel.zip");
    std::wstring error;
    DownloadJob job;
    const BootstrapPlan p = plan({L"libnvinfer.so.10"});
    const MemberPins pins = loadMemberPins(setup_test::archives() / "wheel.pins");
    job.plan = &p;
    job.pins = &pins;
    job.cancel = &m_cancel;
    job.progress = [this](int percent, const std::wstring&) {
        // The first report is 2, so the flag is set at the first report past it, while the member
        // is being written.
        if (percent > 2) {
            m_cancel = true;  // pressed during the first chunk
        }
    };
    EXPECT_FALSE(downloadRuntimeFiles(src, job, error));
    EXPECT_EQ(error, std::wstring(localizedText(332)));
    // The member's temporary file is removed on cancel, leaving the folder empty.
    EXPECT_TRUE(fs::is_empty(m_install));
}

// Notes every buffered read asked of the source and how it ended.
class RecordingSource final : public RangeSource {
public:
    // Wraps another source: readRange calls are logged with their result, and streamRange passes
    // through unlogged.
    explicit RecordingSource(RangeSource& inner) : m_inner(inner) {}
    std::optional<uint64_t> size() override { return m_inner.size(); }
    bool readRange(uint64_t first, uint64_t last, Bytes& out) override {
        const bool ok = m_inner.readRange(first, last, out);
        reads.push_back({first, last, ok});
        return ok;
    }
    bool streamRange(uint64_t first, uint64_t last, const std::atomic<bool>& cancel,
                     const ChunkSink& sink) override {
        return m_inner.streamRange(first, last, cancel, sink);
    }
    struct Read {
        uint64_t first, last;
        bool ok;
        bool operator==(const Read&) const = default;
    };
    std::vector<Read> reads;

private:
    RangeSource& m_inner;
};

// The archive's tail drips in at 2 KiB/s, above the speed floor: it would take half a
// minute. Cancel pressed meanwhile (once the server reports that it sends that range's body)
// ends that read at once, with no retry, and the setup reports the cancel.
TEST_F(RuntimeDownload, ACancelEndsARangeThatTricklesIn) {
    HttpRangeSource drip = source("drip");
    RecordingSource src(drip);
    // Clears earlier tests' server events, so the list compared at the end holds only this test's.
    s_server->forgetEvents();
    std::atomic<bool> returned{false};
    bool pressedInBody = false;
    std::thread pressed([&] {
        // Waits until the server logs sending the body of the ranged GET, then presses cancel. The
        // predicate ends the wait early if the download already returned, and pressedInBody then
        // stays false.
        pressedInBody = s_server->waitForEvent("enter body GET /drip/wheel.zip", kEventGuard,
                                               [&] { return returned.load(); });
        m_cancel = true;
    });
    std::wstring error;
    const bool ok = download(src, plan(kRuntime), error);
    // Set before the join, so the waiting thread cannot block forever if the event never came.
    returned = true;
    pressed.join();
    ASSERT_TRUE(pressedInBody);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, std::wstring(localizedText(332)));
    const uint64_t size = fs::file_size(setup_test::archives() / "wheel.zip");
    // One read only: the archive's last 65536 bytes, failed. An empty m_waits shows the cancel
    // caused no retry.
    EXPECT_EQ(src.reads, (std::vector<RecordingSource::Read>{{size - 65536, size - 1, false}}));
    EXPECT_TRUE(m_waits.empty());
    EXPECT_EQ(m_progress, std::vector<int>{2});
    EXPECT_TRUE(fs::is_empty(m_install));
    // Waits for the server to log the closed connection, so the event list below is complete.
    EXPECT_TRUE(s_server->waitForEvent("leave body GET /drip/wheel.zip closed", kEventGuard));
    EXPECT_EQ(s_server->events(),
              (std::vector<std::string>{
                  "request HEAD /drip/wheel.zip",
                  "request GET /drip/wheel.zip bytes=" + std::to_string(size - 65536) + "-" +
                      std::to_string(size - 1),
                  "enter body GET /drip/wheel.zip", "leave body GET /drip/wheel.zip closed"}));
}

// A server that claims a 2 GiB archive whose end record declares a 1,500 MiB directory.
class ClaimedArchive final : public RangeSource {
public:
    // 2048 << 20 is 2,147,483,648 bytes, i.e. 2 GiB.
    static constexpr uint64_t kSize = 2048ull << 20;
    std::optional<uint64_t> size() override { return kSize; }
    bool readRange(uint64_t first, uint64_t last, Bytes& out) override {
        asked.emplace_back(first, last);
        out.clear();
        // Any read but the exact tail is refused; `asked` shows what was requested.
        if (first != kSize - kZipTailBytes || last != kSize - 1) {
            return false;  // never hands out more than the tail
        }
        out.assign(kZipTailBytes, 0);
        // The zip end-of-central-directory record fills the last 22 bytes. It holds the signature
        // bytes 50 4B 05 06, the directory size at offset 12 and its offset at 16, both
        // little-endian.
        uint8_t* end = out.data() + out.size() - 22;
        // 1500 << 20 is 1,572,864,000 bytes; the directory starts at 1 MiB (1 << 20).
        const uint32_t directorySize = 1500u << 20;
        const uint32_t directoryOffset = 1u << 20;
        end[0] = 0x50, end[1] = 0x4B, end[2] = 0x05, end[3] = 0x06;
        for (int i = 0; i < 4; ++i) {
            end[12 + i] = static_cast<uint8_t>(directorySize >> (8 * i));
            end[16 + i] = static_cast<uint8_t>(directoryOffset >> (8 * i));
        }
        return true;
    }
    // Streaming always fails here; the test expects the refusal to come before any member is
    // streamed.
    bool streamRange(uint64_t, uint64_t, const std::atomic<bool>&, const ChunkSink&) override {
        return false;
    }
    std::vector<std::pair<uint64_t, uint64_t>> asked;
};

TEST_F(RuntimeDownload, ADirectoryLargerThanAnyPackageNeedsIsRefusedUnread) {
    ClaimedArchive src;
    std::wstring error;
    // Refused from the tail alone with text 340; `asked` shows the tail was the only read.
    EXPECT_FALSE(download(src, plan(kRuntime), error));
    EXPECT_EQ(error, std::wstring(localizedText(340)));
    EXPECT_EQ(src.asked, (std::vector<std::pair<uint64_t, uint64_t>>{
                             {ClaimedArchive::kSize - kZipTailBytes, ClaimedArchive::kSize - 1}}));
}

}  // namespace
