/*
 * Replaces the HTTPS layer in the update tests. Tests queue answers per URL with script().
 * perform() records each request, optionally waits while the fake is held, then pops the next
 * answer for the URL without its query and falls back to 404. It then runs the caller's response
 * check and body sink in the same order a real transfer would. One mutex guards all state because
 * the checker calls perform from its own thread while the test thread scripts and inspects.
 */
#pragma once
// A scripted stand-in for the HTTPS layer: answers per URL (query stripped), in order,
// and a record of what was asked.

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/http.h"

namespace update_test {

struct FakeAnswer {
    long status = 200;
    std::string body;
    platform::http::Error error = platform::http::Error::None;  // after the body
};

class FakeHttp {
public:
    // Answers for `url` (without query), used one per request; then 404.
    void script(const std::string& url, std::vector<FakeAnswer> answers) {
        std::lock_guard lock(m_mutex);
        // Answers are appended, so repeated script calls for one URL queue up behind earlier ones.
        for (auto& answer : answers)
            m_answers[url].push_back(std::move(answer));
    }
    // Requests wait until release() while held.
    void hold() {
        std::lock_guard lock(m_mutex);
        m_held = true;
    }
    void release() {
        {
            std::lock_guard lock(m_mutex);
            m_held = false;
        }
        m_wake.notify_all();
    }
    std::vector<std::string> requested() const {
        std::lock_guard lock(m_mutex);
        return m_requested;
    }
    std::vector<platform::http::Request> requests() const {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

    platform::http::Result perform(const platform::http::Request& request,
                                   const platform::http::ResponseCheck& check,
                                   const platform::http::BodySink& sink) {
        // This is used when no scripted answer remains: 404 with an empty body.
        FakeAnswer answer{404, "", platform::http::Error::None};
        {
            std::unique_lock lock(m_mutex);
            // The request is recorded before the hold wait, so requested() already shows a request
            // that is still blocked.
            m_requested.push_back(request.url);
            m_requests.push_back(request);
            m_wake.wait(lock, [&] { return !m_held; });
            auto& queue = m_answers[request.url.substr(0, request.url.find('?'))];
            if (!queue.empty()) {
                answer = queue.front();
                queue.pop_front();
            }
        }
        platform::http::Result result;
        result.response.status = answer.status;
        result.response.contentLength = answer.body.size();
        // A rejected status ends the call with Error::Status before any body is delivered.
        if (check && !check(result.response)) {
            result.error = platform::http::Error::Status;
            return result;
        }
        const auto* bytes = reinterpret_cast<const uint8_t*>(answer.body.data());
        // An empty body never reaches the sink. A sink that returns false turns the result into
        // Error::Aborted.
        if (!answer.body.empty() && sink && !sink({bytes, answer.body.size()})) {
            result.error = platform::http::Error::Aborted;
            return result;
        }
        result.bodyBytes = answer.body.size();
        // The scripted error is reported only after the whole body was delivered, as with a
        // transfer cut off at the end.
        result.error = answer.error;
        return result;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_held = false;
    std::map<std::string, std::deque<FakeAnswer>> m_answers;
    std::vector<std::string> m_requested;
    std::vector<platform::http::Request> m_requests;
};

}  // namespace update_test
