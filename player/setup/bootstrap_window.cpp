/*
 * Runs the runtime-setup window on the UI thread and ties it to the worker thread.
 * runBootstrapWindow creates the window, fills the language list and the texts, then installs two
 * post hooks that move worker reports onto the window's thread through w.post, plus the handlers
 * that start, cancel or close. BootstrapState is shared by both threads: running, cancel and
 * success are atomics, and errorText is read only in the queued postDone closure, after the worker
 * has written it. runRuntimeSetup uses checkRuntime to decide whether the window is needed at all.
 */
#include "setup/bootstrap_window.h"

#include "core/localization.h"
#include "core/settings.h"
#include "core/text_utils.h"
#include "platform/setup_window.h"

namespace setup {
namespace {

std::wstring text(int id) {
    return std::wstring(localizedText(id));
}

// Scales a 96-dpi length to `dpi` and rounds to the nearest whole pixel; 38 at 120 dpi is (4560 +
// 48) / 96 = 48, where the exact value would be 47.5.
int scaled(int value, int dpi) {
    return (value * dpi + 48) / 96;
}

// Runs again after each language change, so every text and the button widths follow the current
// language; each button width is its measured label plus padding, but never less than a scaled
// minimum.
void applyTexts(BootstrapState& s, platform::SetupWindow& w) {
    const BootstrapPlan& p = s.plan;
    w.setWindowTitle(text(322));
    w.setHeading(formatLocalized(324, p.gpu.gpuName.c_str()));
    // A plan that needs neither step also gets the download form; only a plan that needs the build
    // alone gets the build form.
    const bool downloadForm = p.needDownload || !p.needOptimize;
    if (downloadForm) {
        w.setTitleLine(formatLocalized(323, p.gpu.smMajor, p.gpu.smMinor));
        // The description names the package index host: the one in use.
        std::wstring description = text(325);
        const std::wstring standard = utf8ToWide(kDefaultPackageIndexHost);
        // Only the first occurrence is replaced, and only when a host name is set; otherwise the
        // default host stays in the text.
        if (const auto at = description.find(standard);
            at != std::wstring::npos && !s.hooks.hostName.empty()) {
            description.replace(at, standard.size(), s.hooks.hostName);
        }
        w.setDescription(description);
        w.setPrimaryText(text(329));
    } else {
        w.setTitleLine(text(345));
        w.setDescription(text(347));
        w.setPrimaryText(text(346));
    }
    w.setSecondaryText(text(s.running ? 331 : 330));
    if (!s.running) {
        w.setStatus(text(326));
    }
    const int dpi = w.dpi();
    const int margin = scaled(24, dpi);
    const int gap = scaled(12, dpi);
    const int primaryWidth = std::max(
        scaled(220, dpi), w.primaryTextWidth(text(downloadForm ? 329 : 346)) + scaled(36, dpi));
    const int secondaryWidth = std::max(
        scaled(90, dpi), w.secondaryTextWidth(text(s.running ? 331 : 330)) + scaled(32, dpi));
    // The buttons are right-aligned: the secondary button ends one margin from the client's right
    // edge, and the primary button sits one gap to its left.
    const int secondaryX = w.clientWidth() - margin - secondaryWidth;
    w.placeButtons(secondaryX - gap - primaryWidth, secondaryX, scaled(252, dpi), primaryWidth,
                   secondaryWidth, scaled(38, dpi));
}

}  // namespace

bool runBootstrapWindow(BootstrapState& s) {
    platform::SetupWindow w;
    const int dpi = platform::SetupWindow::systemDpi();
    if (!w.create(text(322), scaled(720, dpi), scaled(350, dpi))) {
        return false;
    }
    std::vector<std::wstring> names;
    UiLanguage current = Settings::instance().language.load();
    if (current == UiLanguage::System) {
        current = detectSystemUiLanguage();
    }
    // Stays at the first entry when the current language is not in the selectable list.
    int selected = 0;
    for (size_t i = 0; i < kSelectableLanguages.size(); ++i) {
        names.emplace_back(uiLanguageDisplayName(kSelectableLanguages[i]));
        if (kSelectableLanguages[i] == current) {
            selected = static_cast<int>(i);
        }
    }
    w.setLanguages(names, selected);
    applyTexts(s, w);

    // Each hook copies its arguments into a closure queued with w.post, so the worker and the
    // ticker never touch the window directly.
    s.hooks.postProgress = [&w](int percent, const std::wstring& t) {
        w.post([&w, percent, t] {
            w.setProgress(percent);
            if (!t.empty()) {
                w.setStatus(t);
            }
        });
    };
    s.hooks.postDone = [&w, &s](bool ok) {
        w.post([&w, &s, ok] {
            // This waits only until the worker returns from its final postDone call, so the next
            // start can assign a new thread to s.worker.
            if (s.worker.joinable()) {
                s.worker.join();
            }
            s.running = false;
            if (ok && s.success) {
                w.destroy();
                return;
            }
            // A cancelled run still shows its error text before the window closes; a failed run
            // goes back to the idle form with every control enabled, so the user can retry.
            if (!s.errorText.empty()) {
                w.showWarning(text(334), s.errorText);
            }
            if (s.cancel) {
                w.destroy();
                return;
            }
            w.setPrimaryEnabled(true);
            w.setSecondaryEnabled(true);
            w.setLanguageEnabled(true);
            w.setSecondaryText(text(330));
            w.setStatus(text(333));
            w.setProgress(0);
        });
    };
    // The handler ignores indexes outside the list and any change while a run is in progress;
    // otherwise it stores the language in Settings and redraws every text.
    w.onLanguage = [&](int index) {
        if (s.running || index < 0 || index >= static_cast<int>(kSelectableLanguages.size())) {
            return;
        }
        Settings::instance().setLanguage(kSelectableLanguages[static_cast<size_t>(index)]);
        applyTexts(s, w);
    };
    w.onPrimary = [&] {
        if (s.running) {
            return;
        }
        s.running = true;
        s.cancel = false;
        s.errorText.clear();
        w.setPrimaryEnabled(false);
        w.setLanguageEnabled(false);
        w.setSecondaryText(text(331));
        // If the thread cannot start, the state is rolled back to idle, so running never stays
        // true without a worker that would send postDone.
        try {
            s.worker = std::thread([&s] { bootstrapWorker(s); });
        } catch (const std::system_error&) {
            s.running = false;
            w.showWarning(text(334), text(333));
            w.setPrimaryEnabled(true);
            w.setLanguageEnabled(true);
            w.setSecondaryText(text(330));
        }
    };
    // While a run is in progress, the first press only requests a cancel and disables the button,
    // and the worker still ends with postDone. When idle, the press closes the window, which ends
    // w.run.
    w.onSecondary = [&] {
        if (s.running) {
            if (!s.cancel) {
                s.cancel = true;
                w.setSecondaryEnabled(false);
                w.setStatus(text(332));
            }
            return;
        }
        w.destroy();
    };
    w.run();
    // Closing the window during a run leaves the worker joinable, so it is told to cancel and is
    // waited for. The hooks are then cleared because they refer to `w`, which is about to go out
    // of scope.
    if (s.worker.joinable()) {
        s.cancel = true;
        s.worker.join();
    }
    s.hooks.postProgress = nullptr;
    s.hooks.postDone = nullptr;
    return true;
}

bool runRuntimeSetup(const StartupEnvironment& env, WorkerHooks hooks, bool& capable,
                     StartupDecision* decisionOut) {
    BootstrapPlan plan;
    const StartupDecision decision = checkRuntime(env, plan);
    // capable is set for every decision before any window appears; NeedSetup counts as capable
    // even if the setup fails later.
    capable = decision == StartupDecision::Ready || decision == StartupDecision::NeedSetup ||
              decision == StartupDecision::CpuEngine;
    if (decisionOut)
        *decisionOut = decision;
    // Only NeedSetup opens the window. ModelMissing shows an error box and returns false, and
    // every other decision continues without setup.
    switch (decision) {
        case StartupDecision::NoGpu:
        case StartupDecision::Ready:
        case StartupDecision::CpuEngine:
        case StartupDecision::EngineMissing:
            return true;
        case StartupDecision::ModelMissing:
            platform::showErrorBox(L"Kirun Velvo Player - 모델 파일 누락",
                                   L"AI 모델 파일(models\\velvo_motion_core.dat)을 찾을 수 "
                                   L"없습니다.\n배포 압축 파일의 "
                                   L"models 폴더가 실행 파일과 같은 위치에 있는지 확인해 주세요.");
            return false;
        case StartupDecision::NeedSetup:
            break;
    }
    BootstrapState state;
    state.plan = plan;
    state.hooks = std::move(hooks);
    if (!runBootstrapWindow(state)) {
        return false;
    }
    // Even after a successful worker run, the result is false when any runtime file is still
    // missing from the install directory.
    return state.success && listMissingRuntimeFiles(state.plan.installDir, state.plan.gpu).empty();
}

}  // namespace setup
