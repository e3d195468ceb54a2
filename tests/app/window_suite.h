#pragma once
// The one application and main window a GUI test suite shares.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <chrono>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/main_window.h"
#include "core/settings.h"
#include "platform/window.h"
#include "tests/support/give_up.h"
#include "tests/support/process.h"

namespace test_support {

inline constexpr const char* kNeedsDisplay = "needs a display (run under xvfb-run)";

inline bool hasDisplay() {
    return std::getenv("DISPLAY") != nullptr;
}

struct SuiteWindow {
    platform::GuiApplication* app = nullptr;
    MainWindow* window = nullptr;
    bool created = false;
};

// Makes the process's application, named programName (a literal: Qt keeps
// argv), and a main window with no file; both live until the process ends.
inline SuiteWindow openSuiteWindow(const char* programName) {
    static int argc = 1;
    static char* argv[] = {const_cast<char*>(programName), nullptr};
    SuiteWindow suite;
    suite.app = new platform::GuiApplication(argc, argv);
    suite.window = new MainWindow();
    // The first-start Quick Guide would cover what the suites look at.
    Settings::instance().hasSeenQuickGuide = true;
    suite.created = suite.window->create(L"");
    // The playback threads stop when the tests are done, before the process exit tears
    // down the libraries they draw with (the GL driver, its compiler).
    struct StopPlayback : ::testing::Environment {
        void TearDown() override {
            platform::MessageDispatcher::instance().send(platform::WM_DESTROY);
        }
    };
    ::testing::AddGlobalTestEnvironment(new StopPlayback);
    return suite;
}

// Handles messages for `seconds`: time for the window to do what it does by itself.
inline void pumpFor(double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        (void)platform::MessageDispatcher::instance().pumpEvents(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Handles messages, and after each round calls `frame` (a frame drawn, as the frame loop
// does) when given, until `done`, giving up after `seconds` stretched for a loaded machine.
// Returns done().
inline bool pumpUntil(const std::function<bool()>& done, double seconds,
                      const std::function<void()>& frame = {}) {
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(seconds * kGiveUpSlack));
    while (std::chrono::steady_clock::now() < end) {
        (void)platform::MessageDispatcher::instance().pumpEvents(false);
        if (frame)
            frame();
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

// Runs a tool to its end (20 s at most) while this process keeps handling its window's
// events and calling `frame` after each round, as the frame loop does; then handles the
// events the tool sent. With `output`, the tool's standard output goes through `scratch`
// into it. True when the tool exited with 0.
inline bool runToolPumping(std::vector<std::string> args, const std::function<void()>& frame,
                           std::string* output = nullptr,
                           const std::filesystem::path& scratch = {}) {
    std::vector<std::string> full = args;
    if (output) {
        full = {"sh", "-c", "exec \"$0\" \"$@\" > '" + scratch.string() + "'"};
        full.insert(full.end(), args.begin(), args.end());
    }
    const pid_t pid = spawnProcess(std::move(full));
    if (pid < 0)
        return false;
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
        (void)platform::MessageDispatcher::instance().pumpEvents(false);
        if (frame)
            frame();
        if (waitpid(pid, &status, WNOHANG) == pid) {
            for (int i = 0; i < 10; ++i) {  // the events the tool sent
                (void)platform::MessageDispatcher::instance().pumpEvents(false);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (output) {
                std::ifstream in(scratch);
                *output = std::string(std::istreambuf_iterator<char>(in), {});
            }
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return false;
}

}  // namespace test_support
