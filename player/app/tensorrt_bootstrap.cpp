/*
 * Gathers the compute devices and, when an RTX-class engine device is found, the folders a setup
 * may use. It hands them with network hooks to runRuntimeSetup and turns the decision into the
 * start-up globals.
 */
#include "app/tensorrt_bootstrap.h"

#include "core/folders.h"
#include "core/settings.h"
#include "core/text_utils.h"
#include "platform/compute.h"
#include "setup/bootstrap_window.h"
#include "setup/http_range_source.h"

bool g_tensorRtCapable = false;
int g_startupEngineStatus = 0;

namespace {

constexpr int kStatusModuleMissing = 355;  // "AI Engine module missing"

}  // namespace

bool runTensorRtBootstrap() {
    setup::StartupEnvironment env;
    env.devices = platform::compute::availableDevices();
    // Folders are looked at (and the per-user one made) only where a setup may apply.
    setup::BootstrapGpuInfo gpu;
    if (setup::detectRtxGpu(setup::engineDevices(env.devices), gpu)) {
        env.exeDir = pathFromWide(exeDirectory());
        env.userRuntimeDir = setup::userTensorRtDirectory();
        env.appDataDir = pathFromWide(appDataDirectory());
    }

    const Settings& settings = Settings::instance();
    setup::WorkerHooks hooks;
    hooks.hostName = utf8ToWide(settings.packageIndexHost);
    // The package index host and CA file come from settings. The lambda copies them, so the
    // archive is opened only when the setup calls it, with cancel pointing at the caller's flag.
    const std::string url = "https://" + settings.packageIndexHost + setup::kWheelPath;
    const std::string caFile = settings.packageIndexCaFile;
    hooks.openArchive =
        [url, caFile](const std::atomic<bool>& cancel) -> std::unique_ptr<setup::RangeSource> {
        setup::HttpArchive archive;
        archive.url = url;
        archive.userAgent = setup::kBootstrapUserAgent;
        archive.caBundlePath = caFile;
        archive.cancel = &cancel;
        return std::make_unique<setup::HttpRangeSource>(archive);
    };
    // Stays NoGpu unless runRuntimeSetup writes another decision; only EngineMissing sets a status
    // id.
    setup::StartupDecision decision = setup::StartupDecision::NoGpu;
    const bool start = setup::runRuntimeSetup(env, std::move(hooks), g_tensorRtCapable, &decision);
    if (decision == setup::StartupDecision::EngineMissing)
        g_startupEngineStatus = kStatusModuleMissing;
    return start;
}
