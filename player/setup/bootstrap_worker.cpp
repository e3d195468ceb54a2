/*
 * Does the setup work on a background thread: an optional download of the runtime files through a
 * RangeSource, then an optional build of the first engine from the model file, which is stored in
 * the cache directory. Progress goes out only through the hooks, by way of post and fail, and each
 * exit path ends with one postDone call. A success sets success to true first; a failure sets
 * errorText and clears success first. While the engine builds, a ticker thread moves the bar on a
 * slowing schedule, and it is stopped and joined before the final posts. Cancellation is checked
 * through the shared cancel flag between steps.
 */
#include "setup/bootstrap_worker.h"

#include <unistd.h>

#include <exception>
#include <fstream>
#include <system_error>
#include <vector>

#include "core/debug_log.h"
#include "core/folders.h"
#include "core/localization.h"
#include "core/settings.h"
#include "core/text_utils.h"
#include "motion/model_files.h"
#include "platform/crypto.h"
#include "platform/inference.h"
#include "setup/range_source.h"

namespace setup {
namespace {

namespace fs = std::filesystem;

// Size limits for a .dat model; a file outside 29 bytes to 512 MiB is refused before any of it is
// read into memory.
constexpr uint64_t kMinEncryptedModel = 29;
constexpr uint64_t kMaxEncryptedModel = 536870912;

struct Staged {
    const wchar_t* tuning;
    const wchar_t* finishing;
};

// Texts for the ticker's last two stages, chosen by language; any language without its own pair
// gets the English pair.
Staged stagedTexts(UiLanguage language) {
    switch (language) {
        case UiLanguage::Korean:
            return {L"사용자 GPU 아키텍처에 맞춘 AI 텐서 코어 커널 최적화 및 프로파일링 중...",
                    L"AI 신경망 가속 엔진 최적화 마무리 및 플랜 생성 중..."};
        case UiLanguage::Japanese:
            return {L"GPUアーキテクチャに合わせたTensorコアカーネル最適化中...",
                    L"AIエンジン計画の生成とキャッシュの保存中..."};
        case UiLanguage::ChineseSimplified:
        case UiLanguage::ChineseTraditional:
            return {L"正在针对您的显卡优化 AI 动作核心内核...",
                    L"正在生成 AI 加速执行计划并保存缓存..."};
        default:
            return {L"Profiling and tuning Tensor Core kernels for your GPU...",
                    L"Finalizing AI neural acceleration plan and caching..."};
    }
}

UiLanguage effectiveLanguage() {
    const UiLanguage l = Settings::instance().language.load();
    return l == UiLanguage::System ? detectSystemUiLanguage() : l;
}

std::wstring text(int id) {
    return std::wstring(localizedText(id));
}

// Skipped when no hook is set, so the worker also runs without a window.
void post(BootstrapState& s, int percent, const std::wstring& t) {
    if (s.hooks.postProgress) {
        s.hooks.postProgress(percent, t);
    }
}

// errorText is written before postDone because the window reads it inside the queued closure.
void fail(BootstrapState& s, const std::wstring& t) {
    s.errorText = t;
    s.success = false;
    if (s.hooks.postDone) {
        s.hooks.postDone(false);
    }
}

// The model bytes, or a failure text.
bool loadModel(const fs::path& path, std::vector<uint8_t>& model, std::wstring& error) {
    const std::wstring shown = wideFromPath(path);
    // A .dat extension marks an encrypted model, which is decrypted with motion::decryptModel; any
    // other file is used as the model bytes unchanged.
    const bool encrypted = path.extension() == ".dat";
    // Opening at the end makes tellg return the file size; the read then seeks back to the start.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        error = (encrypted ? L"AI model file (.dat) cannot be opened: "
                           : L"ONNX model file cannot be opened: ") +
                shown;
        return false;
    }
    const auto size = static_cast<uint64_t>(in.tellg());
    if (encrypted && (size < kMinEncryptedModel || size > kMaxEncryptedModel)) {
        error = L"AI model file size is invalid: " + shown;
        return false;
    }
    std::vector<uint8_t> bytes(size);
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
        error = (encrypted ? L"Failed to read encrypted model: " : L"Failed to read ONNX model: ") +
                shown;
        return false;
    }
    if (!encrypted) {
        model = std::move(bytes);
        return true;
    }
    const bool ok = motion::decryptModel(bytes, model);
    // The encrypted copy is wiped whether or not decryption succeeded.
    platform::crypto::secureWipe(bytes);
    if (!ok) {
        error = L"AES-GCM model decryption failed.";
    }
    return ok;
}

}  // namespace

BootstrapState::~BootstrapState() {
    // A std::thread that is still joinable would call std::terminate in its destructor; _exit ends
    // the process at once instead, with no exit handlers and no static destructors.
    if (worker.joinable()) {
        ::_exit(1);
    }
}

void bootstrapProgressTicker(BootstrapState& s, const std::atomic<bool>& stop, int start) {
    if (stop) {
        return;
    }
    // Tests supply tickerSleep; otherwise the thread really sleeps.
    const auto sleep = s.hooks.tickerSleep ? s.hooks.tickerSleep : [](std::chrono::milliseconds d) {
        std::this_thread::sleep_for(d);
    };
    int percent = start;
    while (!s.cancel) {
        // The wait depends on the percent before the step, so the bar slows as it climbs. From a
        // start of 50, each step takes 1.2 s up to 80, 1.8 s up to 90, 2.8 s up to 95 and 4 s
        // after that; the bar holds at 98 but keeps posting.
        const int waitMs = percent < 80 ? 1200 : percent < 90 ? 1800 : percent < 95 ? 2800 : 4000;
        sleep(std::chrono::milliseconds(waitMs));
        if (stop || s.cancel) {
            return;
        }
        if (percent < 98) {
            ++percent;
        }
        const UiLanguage language = effectiveLanguage();
        std::wstring t;
        // Up to 87 the ticker shows text 345, in English when the chosen language has none; from
        // 88 to 94 it shows the tuning text, and from 95 the finishing text.
        if (percent <= 87) {
            t = std::wstring(localizedTextIn(language, 345));
            if (t.empty()) {
                t = std::wstring(localizedTextIn(UiLanguage::English, 345));
            }
        } else {
            const Staged staged = stagedTexts(language);
            t = percent <= 94 ? staged.tuning : staged.finishing;
        }
        post(s, percent, t + L" (" + std::to_wstring(percent) + L"%)");
        if (stop) {
            return;
        }
    }
}

void bootstrapWorker(BootstrapState& s) {
    const BootstrapPlan& plan = s.plan;
    if (plan.needDownload) {
        std::unique_ptr<RangeSource> source =
            s.hooks.openArchive ? s.hooks.openArchive(s.cancel) : nullptr;
        std::wstring error;
        DownloadJob job;
        job.plan = &plan;
        job.hostName = s.hooks.hostName;
        job.pins = &s.hooks.pins;
        job.cancel = &s.cancel;
        job.progress = [&](int percent, const std::wstring& t) { post(s, percent, t); };
        if (!source) {
            fail(s, text(337));
            return;
        }
        if (!downloadRuntimeFiles(*source, job, error)) {
            fail(s, error);
            return;
        }
    }
    if (plan.needOptimize) {
        // A cancel that arrives after the download ends the run here, before the model is read.
        if (s.cancel) {
            fail(s, text(332));
            return;
        }
        // The bar resumes at 48 after a download and at 5 without one; the ticker then counts on
        // from 50 or from 10.
        post(s, plan.needDownload ? 48 : 5, text(345));
        std::vector<uint8_t> model;
        std::wstring error;
        bool loaded = false;
        try {
            // Exceptions from loadModel, such as a failed allocation for a large file, become an
            // error text, so the worker still ends with postDone.
            loaded = loadModel(plan.modelPath, model, error);
        } catch (const std::exception& e) {
            error = L"Model loading exception: " + utf8ToWide(e.what());
        }
        if (!loaded) {
            platform::crypto::secureWipe(model);
            fail(s, error);
            return;
        }
        std::atomic<bool> stop{false};
        std::thread ticker;
        try {
            ticker =
                std::thread([&] { bootstrapProgressTicker(s, stop, plan.needDownload ? 50 : 10); });
        } catch (const std::system_error&) {
            // Build without a ticker: the bar then waits at the start value.
        }
        std::vector<uint8_t> planBytes;
        std::string buildError;
        // The build cannot be interrupted; a cancel only stops the ticker.
        const auto result = platform::inference::buildPlan(
            model, kFirstEngineWidth, kFirstEngineHeight, planBytes, buildError);
        // The ticker is stopped and joined before the 99 post, so no ticker post can arrive after
        // it.
        stop = true;
        if (ticker.joinable()) {
            ticker.join();
        }
        post(s, 99, text(345) + L" (99%)");
        // The decrypted model is wiped as soon as the build is done, whether the build succeeded
        // or failed.
        platform::crypto::secureWipe(model);
        model = {};
        if (result != platform::inference::BuildResult::Ok || planBytes.empty()) {
            debugLog("[Setup] first engine build failed: " + buildError);
            if (result == platform::inference::BuildResult::ParseFailed) {
                fail(s, L"TensorRT ONNX model parsing failed.");
            } else {
                // When a cancel was requested, a build that gave no plan reports the cancel text
                // instead of a compile error.
                fail(s, s.cancel ? text(332) : L"TensorRT engine compilation produced empty plan.");
            }
            return;
        }
        std::error_code ec;
        fs::create_directories(plan.cacheDir, ec);
        // The plan is written to a .tmp file and then renamed over the final name, so a partial
        // write never carries the engine file's name.
        const fs::path finalPath = plan.cacheDir / pathFromWide(plan.engineFileName);
        fs::path temporary = finalPath;
        temporary += ".tmp";
        {
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            if (!out) {
                fail(s,
                     L"Failed to create temporary engine cache file: " + wideFromPath(temporary));
                return;
            }
            out.write(reinterpret_cast<const char*>(planBytes.data()),
                      static_cast<std::streamsize>(planBytes.size()));
            // close flushes the stream, so checking it afterwards also catches errors that only
            // show up in the final flush.
            out.close();
            if (!out) {
                fs::remove(temporary, ec);
                fail(s,
                     L"Failed to create temporary engine cache file: " + wideFromPath(temporary));
                return;
            }
        }
        fs::rename(temporary, finalPath, ec);
        if (ec) {
            fs::remove(temporary, ec);
            fail(s, L"Failed to finalize engine cache file: " + wideFromPath(finalPath));
            return;
        }
    }
    post(s, 100, L"Ready! Starting Kirun Velvo Player...");
    // success is set before postDone because the window reads it in the queued closure to decide
    // whether to close.
    s.success = true;
    if (s.hooks.postDone) {
        s.hooks.postDone(true);
    }
}

}  // namespace setup
