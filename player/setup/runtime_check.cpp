/*
 * Decides at startup whether the engine can run and what setup it needs first. checkRuntime picks
 * a device through engineDevices and detectRtxGpu and finds the model file. It then lists missing
 * runtime libraries with listMissingRuntimeFiles, chooses an install folder that already holds
 * them or can be written, and chooses a writable engine cache folder. The plan it fills tells the
 * caller what to download and whether an engine must be built, and the returned decision sums that
 * up.
 */
#include "setup/runtime_check.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/folders.h"
#include "core/text_utils.h"
#include "motion/model_files.h"
#include "platform/system.h"

namespace setup {
namespace {

namespace fs = std::filesystem;

// Returns true when the file could be created for writing; the probe is removed either way, and a
// failed removal is ignored.
bool canWriteProbe(const fs::path& file) {
    std::ofstream probe(file, std::ios::binary | std::ios::trunc);
    const bool ok = static_cast<bool>(probe);
    probe.close();
    std::error_code ec;
    fs::remove(file, ec);
    return ok;
}

}  // namespace

// Picks the first device with compute capability 7.5 or newer whose name carries the required
// marker, and names its per-architecture builder resource. Example: capability 8.6 gives
// libnvinfer_builder_resource_sm86.so.10.
bool detectRtxGpu(const std::vector<platform::compute::DeviceInfo>& devices,
                  BootstrapGpuInfo& gpu) {
    for (const auto& d : devices) {
        const bool capable = d.smMajor > 7 || (d.smMajor == 7 && d.smMinor >= 5);
        if (!capable || d.name.find("RTX") == std::string::npos) {
            continue;
        }
        gpu.smMajor = d.smMajor;
        gpu.smMinor = d.smMinor;
        gpu.gpuName = utf8ToWide(d.name);
        wchar_t name[96];
        std::swprintf(name, 96, L"libnvinfer_builder_resource_sm%d%d.so.10", d.smMajor, d.smMinor);
        gpu.builderResourceDll = name;
        return true;
    }
    return false;
}

bool isNonEmptyFile(const fs::path& path) {
    std::error_code ec;
    if (path.empty() || !fs::is_regular_file(path, ec)) {
        return false;
    }
    const auto size = fs::file_size(path, ec);
    return !ec && size > 0;
}

// Each of the two core libraries is required on its own. The architecture resource counts as
// present when either the builder file or the PTX file is there, and only the builder name is
// reported.
std::vector<std::wstring> listMissingRuntimeFiles(const fs::path& folder,
                                                  const BootstrapGpuInfo& gpu) {
    std::vector<std::wstring> missing;
    for (const wchar_t* name : {kInferLibrary, kOnnxParserLibrary}) {
        if (!isNonEmptyFile(folder / pathFromWide(name))) {
            missing.emplace_back(name);
        }
    }
    if (!isNonEmptyFile(folder / pathFromWide(gpu.builderResourceDll)) &&
        !isNonEmptyFile(folder / pathFromWide(gpu.ptxResourceDll))) {
        missing.push_back(gpu.builderResourceDll);
    }
    return missing;
}

bool engineRunsOn(const platform::compute::DeviceInfo& device) {
    return device.kind == platform::compute::DeviceKind::CpuPseudo;
}

std::vector<platform::compute::DeviceInfo> engineDevices(
    const std::vector<platform::compute::DeviceInfo>& devices) {
    std::vector<platform::compute::DeviceInfo> usable;
    std::copy_if(devices.begin(), devices.end(), std::back_inserter(usable), engineRunsOn);
    return usable;
}

// Returns empty when no local application data folder is known. The folder is created if possible,
// but the path is returned even when creation fails.
fs::path userTensorRtDirectory() {
    const auto local = platform::localAppDataFolder();
    if (!local || local->empty()) {
        return {};
    }
    const fs::path dir = *local / "KirunVelvoPlayer" / "tensorrt";
    std::error_code ec;
    fs::create_directories(dir, ec);
    return dir;
}

// plan is reset first, so each return leaves only the fields set on the way there.
StartupDecision checkRuntime(const StartupEnvironment& env, BootstrapPlan& plan) {
    plan = {};
    const std::vector<platform::compute::DeviceInfo> usable = engineDevices(env.devices);
    // Without a qualifying device among the usable ones, the result is CpuEngine when any usable
    // device exists, EngineMissing when a qualifying device exists only among all devices, and
    // NoGpu otherwise.
    if (!detectRtxGpu(usable, plan.gpu)) {
        plan.gpu = {};
        if (!usable.empty()) {
            return StartupDecision::CpuEngine;
        }
        BootstrapGpuInfo other;
        return detectRtxGpu(env.devices, other) ? StartupDecision::EngineMissing
                                                : StartupDecision::NoGpu;
    }
    plan.exeDir = env.exeDir;
    const fs::path& userDir = env.userRuntimeDir;

    // The first non-empty candidate wins: .dat before .onnx, and the executable's folder before
    // the one two levels up.
    const fs::path candidates[] = {
        env.exeDir / "models" / "velvo_motion_core.dat",
        env.exeDir / "models" / "velvo_motion_core.onnx",
        env.exeDir / ".." / ".." / "models" / "velvo_motion_core.dat",
        env.exeDir / ".." / ".." / "models" / "velvo_motion_core.onnx",
    };
    for (const auto& c : candidates) {
        if (isNonEmptyFile(c)) {
            plan.modelPath = c;
            break;
        }
    }
    if (plan.modelPath.empty()) {
        return StartupDecision::ModelMissing;
    }

    plan.missingFiles = listMissingRuntimeFiles(env.exeDir, plan.gpu);
    plan.needDownload = !plan.missingFiles.empty();
    plan.installDir = env.exeDir;
    // A complete set in the user folder means nothing needs to be downloaded.
    if (plan.needDownload && !userDir.empty() &&
        listMissingRuntimeFiles(userDir, plan.gpu).empty()) {
        plan.installDir = userDir;
        plan.missingFiles.clear();
        plan.needDownload = false;
    }
    if (plan.needDownload) {
        // The process id in the name keeps two instances from probing the same file. When the
        // executable folder cannot be written, the download goes to the user folder, while
        // missingFiles still lists what the executable folder lacks.
        const auto probe = env.exeDir / ("__perm_test_" + std::to_string(::getpid()) + ".tmp");
        if (!canWriteProbe(probe) && !userDir.empty()) {
            plan.installDir = userDir;
        }
    }

    const fs::path modelFolder = plan.modelPath.parent_path();
    std::error_code ec;
    fs::path cache = modelFolder / "cache";
    fs::create_directories(cache, ec);
    // Falls back to the application data folder when the model's cache folder cannot be created or
    // written; errors from that second creation are not checked.
    if (ec || !canWriteProbe(cache / "__test.tmp")) {
        cache = env.appDataDir / "models" / "cache";
        fs::create_directories(cache, ec);
    }
    plan.cacheDir = cache;
    plan.engineFileName = utf8ToWide(motion::engineCacheFileName(
        plan.gpu.smMajor, plan.gpu.smMinor, kFirstEngineWidth, kFirstEngineHeight));
    const auto name = pathFromWide(plan.engineFileName);
    // A previously built engine counts whether it sits in the chosen cache or in the model
    // folder's own cache.
    plan.needOptimize = !motion::engineCacheFilePresent(plan.cacheDir / name) &&
                        !motion::engineCacheFilePresent(modelFolder / "cache" / name);

    // Ready only when nothing needs downloading and no engine needs building.
    if (!plan.needDownload && !plan.needOptimize) {
        return StartupDecision::Ready;
    }
    return StartupDecision::NeedSetup;
}

}  // namespace setup
