/*
 * Lists compute devices and runs index-range work on a thread pool. cudaDevices loads the CUDA
 * driver at run time, and collectDevices walks ordinals 0..count-1, keeping each device whose
 * driver queries succeed. availableDevices appends the CPU pseudo-device when the environment asks
 * for it. WorkerPool keeps threads-1 workers asleep on a condition variable. run() publishes a job
 * under the mutex, and the workers and the caller claim chunks through drain() until every index
 * is handed out and every claimed chunk has returned.
 */
#include "platform/compute.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform::compute {
namespace {

// Driver API entry points, looked up at run time so the player needs no
// CUDA toolkit to start.
using CuInit = int (*)(unsigned int);
using CuDeviceGetCount = int (*)(int*);
using CuDeviceGet = int (*)(int*, int);
using CuDeviceGetName = int (*)(char*, int, int);
using CuDeviceGetAttribute = int (*)(int*, int, int);
constexpr int kAttrComputeMajor = 75;
constexpr int kAttrComputeMinor = 76;

}  // namespace

std::vector<DeviceInfo> cudaDevices() {
    std::vector<DeviceInfo> out;
    // RTLD_LOCAL keeps the driver's symbols private, so every entry point is fetched with dlsym.
    // No library means an empty list.
    void* lib = dlopen("libcuda.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        return out;
    }
    auto cuInit = reinterpret_cast<CuInit>(dlsym(lib, "cuInit"));
    auto cuCount = reinterpret_cast<CuDeviceGetCount>(dlsym(lib, "cuDeviceGetCount"));
    auto cuGet = reinterpret_cast<CuDeviceGet>(dlsym(lib, "cuDeviceGet"));
    auto cuName = reinterpret_cast<CuDeviceGetName>(dlsym(lib, "cuDeviceGetName"));
    auto cuAttr = reinterpret_cast<CuDeviceGetAttribute>(dlsym(lib, "cuDeviceGetAttribute"));
    int count = 0;
    // Every symbol must resolve, and both cuInit and the count must succeed, before any device is
    // asked; otherwise the list stays empty.
    if (cuInit && cuCount && cuGet && cuName && cuAttr && cuInit(0) == 0 && cuCount(&count) == 0) {
        out = collectDevices(count, [&](int i, DeviceInfo& info) {
            int device = 0;
            char name[256] = {};
            // The driver is given one byte less than the zeroed buffer, so the name stays
            // terminated. Any failing query drops just this ordinal.
            if (cuGet(&device, i) != 0 || cuName(name, sizeof name - 1, device) != 0 ||
                cuAttr(&info.smMajor, kAttrComputeMajor, device) != 0 ||
                cuAttr(&info.smMinor, kAttrComputeMinor, device) != 0) {
                return false;
            }
            info.name = name;
            return true;
        });
    }
    // The driver stays loaded: unloading it after cuInit is not supported.
    if (out.empty()) {
        dlclose(lib);
    }
    return out;
}

// Example: count 3 with ordinal 1 failing yields ordinals 0 and 2, not 0 and 1.
std::vector<DeviceInfo> collectDevices(int count, const DeviceQuery& query) {
    std::vector<DeviceInfo> out;
    for (int i = 0; i < count; ++i) {
        DeviceInfo info;
        info.kind = DeviceKind::Cuda;
        info.ordinal = i;
        if (query(i, info)) {
            out.push_back(std::move(info));
        }
    }
    return out;
}

// "89" splits into 8 and 9. With a dot, each side needs one or two digits, so "12.10" gives 12 and
// 10, while ".9", "8.", "123.4" and "8.9.1" are refused.
bool parseCapability(const std::string& text, int& major, int& minor) {
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (text.size() == 2 && digit(text[0]) && digit(text[1])) {
        major = text[0] - '0';
        minor = text[1] - '0';
        return true;
    }
    const auto dot = text.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 >= text.size() || dot > 2 ||
        text.size() - dot - 1 > 2) {
        return false;
    }
    // Only digits besides the dot are allowed, so stoi below neither throws nor stops early.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i != dot && !digit(text[i])) {
            return false;
        }
    }
    major = std::stoi(text.substr(0, dot));
    minor = std::stoi(text.substr(dot + 1));
    return true;
}

bool cpuPseudoDeviceRequested() {
    const char* value = std::getenv("KIRUN_CPU_PSEUDO_DEVICE");
    return value && std::strcmp(value, "1") == 0;
}

DeviceInfo cpuPseudoDevice() {
    DeviceInfo info;
    info.kind = DeviceKind::CpuPseudo;
    info.name = "CPU pseudo-device";
    // Demos and tests may give it the identity of a GPU ("name" and "8.9").
    if (const char* name = std::getenv("KIRUN_CPU_PSEUDO_DEVICE_NAME"); name && *name) {
        info.name = name;
    }
    if (const char* sm = std::getenv("KIRUN_CPU_PSEUDO_DEVICE_SM"); sm && *sm) {
        int major = 0, minor = 0;
        if (parseCapability(sm, major, minor)) {
            info.smMajor = major;
            info.smMinor = minor;
        } else {
            std::fprintf(stderr,
                         "[Compute] KIRUN_CPU_PSEUDO_DEVICE_SM=%s refused: give it as 8.9 or 89\n",
                         sm);
        }
    }
    return info;
}

std::vector<DeviceInfo> availableDevices() {
    std::vector<DeviceInfo> out = cudaDevices();
    if (cpuPseudoDeviceRequested()) {
        out.push_back(cpuPseudoDevice());
    }
    return out;
}

void lowerThisThreadPriority() {
    constexpr int kBackgroundNice = 10;
    // On Linux the nice value belongs to the thread; 0 names the caller.
    errno = 0;
    // getpriority may legitimately return -1, so errno is cleared first to tell an error from a
    // value. A nice of 10 or more is kept.
    const int current = ::getpriority(PRIO_PROCESS, 0);
    if (errno == 0 && current < kBackgroundNice) {
        ::setpriority(PRIO_PROCESS, 0, kBackgroundNice);
    }
}

WorkerPool::WorkerPool(int threads, std::string name, bool background) {
    // A one-thread pool starts no workers, and run() then works on the caller alone.
    if (threads <= 0) {
        threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    }
    // Twelve characters, a slash and at most two digits fit the 15-character thread name limit.
    name.resize(std::min<std::size_t>(name.size(), 12));
    for (int i = 1; i < threads; ++i) {
        m_threads.emplace_back([this, background] {
            if (background) {
                lowerThisThreadPriority();
            }
            workerLoop();
        });
        const std::string threadName = name + "/" + std::to_string(i % 100);
        pthread_setname_np(m_threads.back().native_handle(), threadName.substr(0, 15).c_str());
    }
}

// Setting m_stop under the mutex means no worker can miss it between checking its predicate and
// going to sleep.
WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    for (auto& t : m_threads) {
        t.join();
    }
}

// m_active counts chunks running unlocked, so m_done fires only once nothing is left to claim and
// the last chunk has returned.
void WorkerPool::drain(std::unique_lock<std::mutex>& lock) {
    while (m_body && m_next < m_count) {
        const int begin = m_next;
        const int end = std::min(m_count, begin + m_grain);
        m_next = end;
        const auto* body = m_body;
        ++m_active;
        lock.unlock();
        (*body)(begin, end);
        lock.lock();
        if (--m_active == 0 && m_next >= m_count) {
            m_done.notify_all();
        }
    }
}

void WorkerPool::workerLoop() {
    std::unique_lock lock(m_mutex);
    // seen holds the last job this worker joined, so the worker sleeps until run() publishes
    // another.
    uint64_t seen = 0;
    for (;;) {
        m_wake.wait(lock, [&] { return m_stop || (m_job != seen && m_next < m_count); });
        if (m_stop) {
            return;
        }
        seen = m_job;
        drain(lock);
    }
}

void WorkerPool::run(int count, int grain, const std::function<void(int, int)>& body) {
    if (count <= 0) {
        return;
    }
    // A few chunks per thread so uneven rows even out.
    const int chunks = threadCount() * 4;
    // Example: 4 threads give 16 target chunks, so count 1000 with grain 10 becomes grain 63:
    // fifteen chunks of 63 and one of 55.
    grain = std::max({1, grain, (count + chunks - 1) / chunks});
    // With no workers, or with one chunk covering everything, the body runs inline without taking
    // the mutex.
    if (m_threads.empty() || count <= grain) {
        body(0, count);
        return;
    }
    std::unique_lock lock(m_mutex);
    m_body = &body;
    m_count = count;
    m_grain = grain;
    m_next = 0;
    ++m_job;
    m_wake.notify_all();
    drain(lock);
    m_done.wait(lock, [&] { return m_next >= m_count && m_active == 0; });
    // These are cleared after the wait so a late-waking worker finds nothing to do. body is the
    // caller's function and is valid only during run().
    m_body = nullptr;
    m_count = 0;
}

}  // namespace platform::compute
