/*
 * Runs submitted subtitle jobs one at a time, in submission order, on its own worker thread, and
 * holds each tagged result until takeResults collects it. A single mutex guards the job queue, the
 * results and the stop flag. The worker releases the mutex while a job or resultReady runs, so
 * submit and takeResults do not wait on parsing.
 */
#include "player/subtitles/subtitle_loader.h"

#include <pthread.h>

#include <utility>

SubtitleLoader::SubtitleLoader(std::function<void()> resultReady)
    : m_resultReady(std::move(resultReady)), m_thread([this] { run(); }) {}

SubtitleLoader::~SubtitleLoader() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        // Queued jobs are cleared before the wake-up, so the worker returns without starting any
        // of them.
        m_jobs.clear();
    }
    m_wake.notify_all();
    m_thread.join();
}

void SubtitleLoader::submit(std::uint64_t tag, Job job) {
    {
        std::lock_guard lock(m_mutex);
        m_jobs.emplace_back(tag, std::move(job));
    }
    m_wake.notify_one();
}

std::vector<SubtitleLoader::Result> SubtitleLoader::takeResults() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_results, {});
}

void SubtitleLoader::run() {
    pthread_setname_np(pthread_self(), "subs/loader");
    std::unique_lock lock(m_mutex);
    while (true) {
        // The predicate covers spurious wake-ups and also a notify that arrived before the wait
        // began.
        m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
        if (m_stopping) {
            return;
        }
        auto [tag, job] = std::move(m_jobs.front());
        m_jobs.pop_front();
        lock.unlock();
        std::vector<SubtitleTrack> tracks = job();
        lock.lock();
        m_results.push_back({tag, std::move(tracks)});
        if (m_resultReady) {
            // The callback runs unlocked, so a callback that reaches takeResults or submit does
            // not deadlock on m_mutex.
            lock.unlock();
            m_resultReady();
            lock.lock();
        }
    }
}
