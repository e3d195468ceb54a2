#pragma once
// The setup worker: downloads the missing runtime libraries, then builds the
// first engine (1920 x 1088) through the inference layer and stores it as the
// first engine cache file, while a ticker keeps the progress moving. It never
// touches a window: it reports through the two post callbacks only.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "setup/runtime_check.h"
#include "setup/runtime_download.h"

namespace setup {

class RangeSource;

struct WorkerHooks {
    // Both may be called from the worker and the ticker; they only queue.
    std::function<void(int percent, const std::wstring& text)> postProgress;
    std::function<void(bool ok)> postDone;
    // The archive to read the runtime from; its requests end when `cancel` is set.
    std::function<std::unique_ptr<RangeSource>(const std::atomic<bool>& cancel)> openArchive;
    std::wstring hostName;
    MemberPins pins = pinnedWheelMembers();
    // The ticker's waits; tests shorten them.
    std::function<void(std::chrono::milliseconds)> tickerSleep;
};

struct BootstrapState {
    BootstrapPlan plan;
    WorkerHooks hooks;
    std::atomic<bool> running{false};
    std::atomic<bool> cancel{false};
    std::atomic<bool> success{false};
    std::wstring errorText;  // written by the worker before its done post
    std::thread worker;

    BootstrapState() = default;
    // A worker still running here would outlive what it uses: end at once.
    ~BootstrapState();
    BootstrapState(const BootstrapState&) = delete;
    BootstrapState& operator=(const BootstrapState&) = delete;
};

// The thread body; ends in every case with exactly one postDone.
void bootstrapWorker(BootstrapState& state);
// Ticker body: from start + 1 up to 98 while the engine builds.
void bootstrapProgressTicker(BootstrapState& state, const std::atomic<bool>& stop, int start);

}  // namespace setup
