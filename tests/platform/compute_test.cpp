// Compute devices and the worker pool.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/compute.h"

namespace {

using namespace platform::compute;

// The loop tries "1", "0" and "yes", and only "1" counts as a request. So the expected size is the
// CUDA count plus one for "1" and plus nothing otherwise. With no capability variable set, the
// listed pseudo device comes last with smMajor 0.
TEST(ComputeDevices, PseudoDeviceOnlyWhenAskedFor) {
    const std::size_t cuda = cudaDevices().size();  // none here; never an error
    for (auto [value, listed] : {std::pair{"1", true}, {"0", false}, {"yes", false}}) {
        setenv("KIRUN_CPU_PSEUDO_DEVICE", value, 1);
        const auto devices = availableDevices();
        ASSERT_EQ(devices.size(), cuda + (listed ? 1 : 0)) << value;
        if (listed) {
            EXPECT_EQ(devices.back().kind, DeviceKind::CpuPseudo);
            EXPECT_EQ(devices.back().smMajor, 0);
        }
    }
    // With the variable removed altogether, the request check must report false. The loop below
    // then needs no variable, since every CUDA entry must have the Cuda kind and a name.
    unsetenv("KIRUN_CPU_PSEUDO_DEVICE");
    EXPECT_FALSE(cpuPseudoDeviceRequested());
    for (const auto& d : cudaDevices()) {
        EXPECT_EQ(d.kind, DeviceKind::Cuda);
        EXPECT_FALSE(d.name.empty());
    }
}

// The callback is asked for ordinals 0, 1 and 2 and fails for 1. Only that device is dropped, and
// the others keep their own ordinals (0 and 2), not renumbered ones. The name the callback wrote
// for device 2 survives into the result.
TEST(ComputeDevices, AFailingDeviceQuerySkipsThatDeviceOnly) {
    const auto devices = collectDevices(3, [](int i, DeviceInfo& info) {
        info.name = "device " + std::to_string(i);
        return i != 1;
    });
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].ordinal, 0);
    EXPECT_EQ(devices[1].ordinal, 2);
    EXPECT_EQ(devices[1].name, "device 2");
    EXPECT_EQ(devices[1].kind, DeviceKind::Cuda);
}

TEST(ComputeDevices, PseudoDeviceCapabilityForms) {
    // Accepted forms are "major.minor" and a bare two-digit number, split one digit each: "89"
    // gives 8 and 9, while "890" is refused. Any missing part, other separator, prefix or trailing
    // text is refused.
    struct Case {
        const char* text;
        bool ok;
        int major, minor;
    } cases[] = {{"8.9", true, 8, 9},   {"89", true, 8, 9},   {"10.0", true, 10, 0},
                 {"7.5", true, 7, 5},   {"8", false, 0, 0},   {"8.", false, 0, 0},
                 {".9", false, 0, 0},   {"8,9", false, 0, 0}, {"sm89", false, 0, 0},
                 {"8.9x", false, 0, 0}, {"890", false, 0, 0}, {"", false, 0, 0}};
    for (const Case& c : cases) {
        int major = -1, minor = -1;
        // Major and minor are compared only on success, so what a refused parse leaves in them is
        // left open.
        EXPECT_EQ(parseCapability(c.text, major, minor), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(major, c.major) << c.text;
            EXPECT_EQ(minor, c.minor) << c.text;
        }
    }
    setenv("KIRUN_CPU_PSEUDO_DEVICE_SM", "89", 1);
    EXPECT_EQ(cpuPseudoDevice().smMajor, 8);
    EXPECT_EQ(cpuPseudoDevice().smMinor, 9);
    // A value that does not parse leaves smMajor at 0, the same as the unset case above.
    setenv("KIRUN_CPU_PSEUDO_DEVICE_SM", "eighty-nine", 1);
    EXPECT_EQ(cpuPseudoDevice().smMajor, 0);
    unsetenv("KIRUN_CPU_PSEUDO_DEVICE_SM");
}

// Background workers must run at max(caller, 10). A caller at nice 0 gives 10, while a caller
// already at 15 stays at 15, so priority is lowered but never raised. Workers of a pool that is
// not background keep the caller's value.
TEST(WorkerPool, BackgroundWorkersRunAtALoweredPriority) {
    const int caller = getpriority(PRIO_PROCESS, 0);
    const pid_t self = gettid();
    for (const bool background : {false, true}) {
        WorkerPool pool(3, "prio", background);
        std::mutex mutex;
        std::vector<int> seen;
        pool.run(64, 1, [&](int, int) {
            // The calling thread takes chunks too. Sleeping 20 ms on each of them leaves most of
            // the 64 chunks to the three workers, so seen is not empty. Only worker threads record
            // their priority.
            if (gettid() == self) {  // slow, so that the workers take chunks too
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                return;
            }
            std::lock_guard lock(mutex);
            seen.push_back(getpriority(PRIO_PROCESS, 0));
        });
        ASSERT_FALSE(seen.empty());
        for (const int nice : seen)
            EXPECT_EQ(nice, background ? std::max(caller, 10) : caller) << background;
    }
    // Both pools are gone by now, and lowering the workers must not have changed the calling
    // thread.
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), caller);  // the caller keeps its own
}

TEST(WorkerPool, CoversEveryIndexOnceAcrossJobs) {
    WorkerPool pool(5, "test");
    EXPECT_EQ(pool.threadCount(), 5);
    // Counts cover zero, one, sizes that are not a multiple of the chunk of 3 (7, 1000, 4097) and
    // a multiple (64). Every index must be hit exactly once with no chunk outside [0, count).
    for (int count : {0, 1, 7, 64, 1000, 4097}) {
        // Atomic counters, because chunks run at the same time on different threads.
        std::vector<std::atomic<int>> hits(count);
        pool.run(count, 3, [&](int begin, int end) {
            ASSERT_LE(0, begin);
            ASSERT_LE(end, count);
            for (int i = begin; i < end; ++i) {
                hits[i].fetch_add(1);
            }
        });
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(hits[i].load(), 1) << count << " " << i;
        }
    }
    WorkerPool single(1);
    int sum = 0;
    // Each chunk adds its length e - b, so the total is the range length, 10, however the range
    // was split.
    single.run(10, 1, [&](int b, int e) { sum += e - b; });
    EXPECT_EQ(sum, 10);
}

}  // namespace
