// MpvBackend on a software GL context with history-ring slots the driver fails to make
// (a fault gate in place of the player's). Its own program: the renderer's log lines are
// throttled per process.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/debug_log.h"
#include "core/folders.h"
#include "gl_test_env.h"
#include "playback/mpv_backend.h"
#include "playback/presenter.h"
#include "test_clips.h"
#include "tests/support/give_up.h"
#include "tests/support/hooks/ring_slot_fault.h"

namespace {

using namespace std::chrono_literals;

// Lifts the fault at the end of the test, however it ends.
struct RingSlotFault {
    explicit RingSlotFault(std::function<bool(size_t, int, int)> fault) {
        test_support::setRingSlotFault(std::move(fault));
    }
    ~RingSlotFault() { test_support::setRingSlotFault({}); }
};

size_t countOf(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// A later slot that cannot be made costs only the frames that claim it: each is skipped and
// logged as a missing slot, and the next frame tries the same slot again; the frames then
// fill the ring in turn as before.
TEST(BackendRingFault, ALaterSlotThatCannotBeMadeIsTriedAgainWithTheNextFrame) {
    platform::GlContext* context = testGlContext();
    if (!context)
        GTEST_SKIP() << "no GL context";
    const std::string clip = numberedClip(30, 10, true);
    ASSERT_FALSE(clip.empty());
    Presenter presenter;
    ASSERT_TRUE(presenter.init());
    BackendOptions options;
    options.audioOutput = "null";
    options.logFile = std::string(PLAYER_TEST_CLIPS) + "/mpv_ring_fault_test.log";
    // Frames are drawn in this thread's passes: one frame at most per pass.
    options.renderOnFrameLoop = true;
    BackendHost host;
    host.invalidate = [] {};
    host.postMessage = [](unsigned, uintptr_t, intptr_t) {};
    MpvBackend backend;

    // Slot 1 fails twice. Each question is noted with the frames published by then.
    std::vector<std::pair<size_t, uint64_t>> asked;
    int refusals = 2;
    RingSlotFault fault([&](size_t index, int, int) {
        asked.emplace_back(index, backend.publishedFrames());
        return index == 1 && refusals-- > 0;
    });
    ASSERT_TRUE(backend.initialize(context, &presenter, host, options));
    ASSERT_TRUE(backend.openFile(std::filesystem::path(clip).wstring(), false));

    std::vector<int> slots;
    uint64_t seen = 0;
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::duration<double>(5.0 * test_support::kGiveUpSlack);
    while (slots.size() < 6 && std::chrono::steady_clock::now() < end) {
        backend.renderFromFrameLoop();
        VideoFrame frame, compare;
        if (backend.pickFrame(60.0, frame, compare) && frame && backend.publishedFrames() != seen) {
            seen = backend.publishedFrames();
            slots.push_back(frame.slot);
        }
        std::this_thread::sleep_for(5ms);
    }
    backend.shutdown();

    EXPECT_EQ(slots, (std::vector<int>{0, 1, 2, 3, 0, 1}));
    // Asked for slot 1 by three frames in a row, with the first frame still the only one
    // published; the refused frames were never published.
    const std::vector<std::pair<size_t, uint64_t>> expected = {{0, 0}, {1, 1}, {1, 1},
                                                               {1, 1}, {2, 2}, {3, 3}};
    EXPECT_EQ(asked, expected);
    std::ifstream in(pathFromWide(debugLogFilePath()), std::ios::binary);
    const std::string log{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(countOf(log, "MpvBackend::renderLoop skip: !writeSlotTex"), 2u);
}

}  // namespace
