#include "app/tensorrt_bootstrap.h"

#include <cstdlib>

#include "core/folders.h"
#include "core/settings.h"
#include "core/text_utils.h"
#include "platform/compute.h"
#include "setup/bootstrap_window.h"
#include "setup/http_range_source.h"

bool g_tensorRtCapable = false;

bool runTensorRtBootstrap() {
    setup::StartupEnvironment env;
    env.devices = platform::compute::availableDevices();
    // The CPU pseudo-device without a GPU identity runs the network in this process on the
    // inference library: no runtime files apply to it, so there is nothing to set up.
    const bool plainCpuOnly = env.devices.size() == 1 &&
                              env.devices[0].kind == platform::compute::DeviceKind::CpuPseudo &&
                              env.devices[0].smMajor == 0;
    if (plainCpuOnly) {
        g_tensorRtCapable = true;
        return true;
    }
    env.exeDir = pathFromWide(exeDirectory());
    env.userRuntimeDir = setup::userTensorRtDirectory();
    env.appDataDir = pathFromWide(appDataDirectory());

    const Settings& settings = Settings::instance();
    setup::WorkerHooks hooks;
    hooks.hostName = utf8ToWide(settings.packageIndexHost);
    const std::string url = "https://" + settings.packageIndexHost + setup::kWheelPath;
    const std::string caFile = settings.packageIndexCaFile;
    hooks.openArchive = [url, caFile]() -> std::unique_ptr<setup::RangeSource> {
        setup::HttpArchive archive;
        archive.url = url;
        archive.userAgent = setup::kBootstrapUserAgent;
        archive.caBundlePath = caFile;
        return std::make_unique<setup::HttpRangeSource>(archive);
    };
    // A test wheel carries its own pins; the environment is trusted as much as
    // the program it starts.
    if (const char* pins = std::getenv("KIRUN_TEST_WHEEL_PINS"); pins && *pins) {
        hooks.pins = setup::loadMemberPins(pins);
    }
    return setup::runRuntimeSetup(env, std::move(hooks), g_tensorRtCapable);
}
