#pragma once
// Reads and parses subtitle files away from the interface thread. One worker
// thread ("subs/loader"), owned here; jobs run in the order given, results
// wait until the owner takes them.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "player/subtitles/subtitle_track.h"

class SubtitleLoader {
public:
    using Job = std::function<std::vector<SubtitleTrack>()>;
    struct Result {
        std::uint64_t tag;
        std::vector<SubtitleTrack> tracks;
    };

    // `resultReady` runs on the worker after each finished job; it may only wake.
    explicit SubtitleLoader(std::function<void()> resultReady);
    // Drops the jobs not started and waits for the running one.
    ~SubtitleLoader();
    SubtitleLoader(const SubtitleLoader&) = delete;
    SubtitleLoader& operator=(const SubtitleLoader&) = delete;

    // Any thread.
    void submit(std::uint64_t tag, Job job);
    // Finished results, oldest first; any thread.
    std::vector<Result> takeResults();

private:
    void run();

    std::function<void()> m_resultReady;
    // --- guarded by m_mutex
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::pair<std::uint64_t, Job>> m_jobs;
    std::vector<Result> m_results;
    bool m_stopping = false;
    // --- last: starts after everything above exists
    std::thread m_thread;
};
