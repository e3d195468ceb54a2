#pragma once
// Compute devices for the motion engine and a worker pool for CPU kernels.
// CUDA devices are listed when the driver answers; a device whose query fails is
// left out. The CPU pseudo-device is listed only when KIRUN_CPU_PSEUDO_DEVICE=1.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform::compute {

enum class DeviceKind { Cuda, CpuPseudo };

struct DeviceInfo {
    DeviceKind kind = DeviceKind::CpuPseudo;
    int ordinal = 0;   // CUDA device ordinal; 0 for the pseudo-device
    std::string name;  // UTF-8
    int smMajor = 0;   // compute capability; 0.0 for the pseudo-device
    int smMinor = 0;
};

// CUDA devices in ordinal order; empty without a driver or a device.
std::vector<DeviceInfo> cudaDevices();
// Fills one device's record (kind, ordinal already set); false when the driver failed.
using DeviceQuery = std::function<bool(int ordinal, DeviceInfo& info)>;
// The devices 0..count-1 whose query succeeds, in ordinal order.
std::vector<DeviceInfo> collectDevices(int count, const DeviceQuery& query);
// A compute capability as "8.9" or "89"; false for anything else.
bool parseCapability(const std::string& text, int& major, int& minor);
// True when the environment asks for the CPU pseudo-device.
bool cpuPseudoDeviceRequested();
// The CPU pseudo-device (name "CPU pseudo-device", capability 0.0, unless
// KIRUN_CPU_PSEUDO_DEVICE_NAME and KIRUN_CPU_PSEUDO_DEVICE_SM ("8.9" or "89") say
// otherwise; another SM form is refused with a line on stderr).
DeviceInfo cpuPseudoDevice();
// CUDA devices, then the pseudo-device when it is asked for.
std::vector<DeviceInfo> availableDevices();

// Gives the calling thread a background priority (nice 10, or its own if lower). Threads
// it starts later inherit it, so work pools made from it run in the background too.
void lowerThisThreadPriority();

// A fixed set of worker threads that split index ranges. One owner; run() is
// not reentrant and blocks until every chunk is done. Threads are named
// "<name>/<index>" (at most 15 characters); background ones run at a lowered priority.
class WorkerPool {
public:
    // threads 0 picks the hardware concurrency.
    explicit WorkerPool(int threads = 0, std::string name = "compute", bool background = false);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    int threadCount() const { return static_cast<int>(m_threads.size()) + 1; }
    // Calls body(begin, end) over [0, count) in chunks of at least grain items,
    // on the workers and the calling thread.
    void run(int count, int grain, const std::function<void(int, int)>& body);

private:
    void workerLoop();
    void drain(std::unique_lock<std::mutex>& lock);

    std::vector<std::thread> m_threads;
    // --- guarded by m_mutex
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    const std::function<void(int, int)>* m_body = nullptr;
    uint64_t m_job = 0;
    int m_count = 0;
    int m_grain = 1;
    int m_next = 0;
    int m_active = 0;
    bool m_stop = false;
};

}  // namespace platform::compute
