// Program entry: one instance per user, the runtime check, the main window
// and its loop, and a process end that runs no static destructors.

#include <cstdio>
#include <filesystem>

#include <malloc.h>
#include <unistd.h>

#include "app/hand_over_queue.h"
#include "app/main_window.h"
#include "app/tensorrt_bootstrap.h"
#include "core/debug_log.h"
#include "core/folders.h"
#include "core/open_path_check.h"
#include "core/settings.h"
#include "core/text_utils.h"
#include "platform/registry.h"
#include "platform/single_instance.h"
#include "platform/text.h"
#include "platform/window.h"
#include "update/update_checker.h"

// Read by hybrid-graphics drivers to run the process on the discrete GPU.
extern "C" __attribute__((visibility("default"), used)) const int NvOptimusEnablementCuda = 1;

namespace {

std::wstring firstArgument(int argc, char** argv) {
    // A file name is bytes: one that is not UTF-8 is carried exactly.
    return argc >= 2 ? platform::stripEnclosingQuotes(platform::decodeFileName(argv[1]))
                     : std::wstring();
}

// Worker threads (volume saver, playback, probes) may still run: write what
// must survive, stop an update download (it deletes its unfinished package), then
// end without static destructors.
[[noreturn]] void endProcess(platform::SingleInstance& instance, int exitCode) {
    UpdateChecker::instance().stopDownload();
    flushVolumeSaver();
    Settings::instance().flushProfileSaves();
    instance.release();
    std::fflush(nullptr);
    ::_exit(exitCode);
}

}  // namespace

int main(int argc, char** argv) {
    // Frame-sized buffers (decoder pools, software GL textures) get mappings of their own, so
    // a freed one goes back to the system instead of staying in one thread's arena.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    std::wstring path = firstArgument(argc, argv);
    platform::registry::setReportSink([](const std::string& line) { debugLog(line); });

    // Before any display connection, so a second start works without one.
    platform::SingleInstance instance;
    const auto role = instance.acquire();
    // The first instance runs in another folder, and logs name whole paths.
    path = absoluteOpenPath(path);
    if (role == platform::SingleInstance::Role::Second) {
        if (!instance.handOver(path))
            debugLog("[Main] no running instance took the hand-over");
        return 0;
    }

    platform::GuiApplication application(argc, argv);

    MainWindow* window = nullptr;  // never destroyed
    bool windowReady = false;
    HandOverQueue pending;  // hand-overs during the runtime setup
    if (role == platform::SingleInstance::Role::First) {
        const bool listening =
            instance.listen([&](uint32_t tag, const uint8_t* data, uint32_t bytes) -> bool {
                if (windowReady) {
                    platform::CopyDataRecord record{tag, data, bytes};
                    return platform::MessageDispatcher::instance().send(
                               platform::WM_COPYDATA, 0, reinterpret_cast<intptr_t>(&record)) != 0;
                }
                return pending.offer(tag, data, bytes);
            });
        if (!listening)
            debugLog("[Main] single-instance socket could not be opened");
    }

    if (!runTensorRtBootstrap())
        endProcess(instance, 0);

    window = new MainWindow();
    int exitCode = 0;
    if (window->create(path)) {
        windowReady = true;
        pending.drain([](uint32_t tag, const uint8_t* data, uint32_t bytes) {
            platform::CopyDataRecord record{tag, data, bytes};
            platform::MessageDispatcher::instance().send(platform::WM_COPYDATA, 0,
                                                         reinterpret_cast<intptr_t>(&record));
        });
        exitCode = window->runMessageLoop();
    }
    endProcess(instance, exitCode);
}
