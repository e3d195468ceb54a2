#pragma once
// The start-up check of the AI runtime: which GPU qualifies, which runtime
// libraries are missing where, which model and engine cache folder are used,
// and whether the setup (download and/or first engine build) must run.
//
// Runtime library names on this platform (in place of the Windows names):
//   nvinfer_10.dll                          -> libnvinfer.so.10
//   nvonnxparser_10.dll                     -> libnvonnxparser.so.10
//   nvinfer_builder_resource_sm<XY>_10.dll  -> libnvinfer_builder_resource_sm<XY>.so.10
//   nvinfer_builder_resource_ptx_10.dll     -> libnvinfer_builder_resource_ptx.so.10

#include <filesystem>
#include <string>
#include <vector>

#include "platform/compute.h"

namespace setup {

inline constexpr wchar_t kInferLibrary[] = L"libnvinfer.so.10";
inline constexpr wchar_t kOnnxParserLibrary[] = L"libnvonnxparser.so.10";
inline constexpr wchar_t kPtxResourceLibrary[] = L"libnvinfer_builder_resource_ptx.so.10";
inline constexpr int kFirstEngineWidth = 1920;
inline constexpr int kFirstEngineHeight = 1088;

struct BootstrapGpuInfo {
    int smMajor = 0;
    int smMinor = 0;
    std::wstring gpuName;
    std::wstring builderResourceDll;  // libnvinfer_builder_resource_sm<XY>.so.10
    std::wstring ptxResourceDll = kPtxResourceLibrary;
};

// The first device of compute capability 7.5 or higher whose name contains
// "RTX" (case-sensitive); false when none.
[[nodiscard]] bool detectRtxGpu(const std::vector<platform::compute::DeviceInfo>& devices,
                                BootstrapGpuInfo& gpu);

// Exists, is not a folder, and holds at least one byte.
bool isNonEmptyFile(const std::filesystem::path& path);
// Bare names missing in `folder`: the inference library, the parser, and the
// device's builder resource unless it or the ptx one is there.
std::vector<std::wstring> listMissingRuntimeFiles(const std::filesystem::path& folder,
                                                  const BootstrapGpuInfo& gpu);

struct StartupEnvironment {
    std::vector<platform::compute::DeviceInfo> devices;
    std::filesystem::path exeDir;
    std::filesystem::path userRuntimeDir;  // "" when there is no per-user data folder
    std::filesystem::path appDataDir;      // the fallback engine cache goes under it
};

// Everything the setup window and its worker need.
struct BootstrapPlan {
    BootstrapGpuInfo gpu;
    std::filesystem::path exeDir;
    std::filesystem::path installDir;
    std::vector<std::wstring> missingFiles;
    bool needDownload = false;
    bool needOptimize = false;
    std::filesystem::path modelPath;
    std::filesystem::path cacheDir;
    std::wstring engineFileName;
};

enum class StartupDecision {
    NoGpu,          // start without AI, nothing looked at
    Ready,          // start with AI; runtime folder settled
    NeedSetup,      // show the setup window with the plan
    ModelMissing,   // tell the user and end
    CpuEngine,      // start with AI on the plain CPU pseudo-device: nothing to set up
    EngineMissing,  // a qualifying GPU this build's engine cannot run on: start without AI
};

// Whether this build's motion engine runs on the device. It runs on the CPU pseudo-device
// only, so the runtime files the setup installs are of use only to a pseudo-device given
// a GPU identity; a real GPU is never sent through a setup whose result nothing loads.
bool engineRunsOn(const platform::compute::DeviceInfo& device);
// The devices engineRunsOn, in their order.
std::vector<platform::compute::DeviceInfo> engineDevices(
    const std::vector<platform::compute::DeviceInfo>& devices);

// Creates the per-user runtime folder and the engine cache folder as it goes.
// plan.installDir names the folder the runtime libraries are taken from.
StartupDecision checkRuntime(const StartupEnvironment& env, BootstrapPlan& plan);

// <local data>/KirunVelvoPlayer/tensorrt, created; "" without a local data folder.
std::filesystem::path userTensorRtDirectory();

}  // namespace setup
