/*
 * Renders seek-bar thumbnails on a worker thread with a second, paused libmpv core. setSource
 * records a path and bumps a generation, and the worker loads the file only once mediaReady or
 * thumbnail asks for a preview. thumbnail turns a time into a whole-second key and returns a
 * cached bitmap, or else queues one request. The worker then seeks to a keyframe, renders a
 * 180-row image into memory, caches it and calls notify. A request counter and the generation make
 * work stale as soon as a newer request, reset or file arrives; m_mutex guards the path and
 * request, m_cacheMutex the cache.
 */
#include "playback/seek_preview.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include <mpv/client.h>
#include <mpv/render.h>

#include "core/text_utils.h"
#include "platform/text.h"

namespace {

constexpr int kThumbnailHeight = 180;
constexpr size_t kSpareBytes = 64;
// At most 60 whole-second keys stay cached, and the first one inserted is evicted first.
constexpr size_t kMaxCachedKeys = 60;
// A load gives up after 3 s and a seek after 0.35 s.
constexpr double kLoadWaitSec = 3.0;
constexpr double kSeekWaitSec = 0.35;

// Polls with zero timeout until the queue is empty, so later waits see only events that follow
// this point.
void drainEvents(mpv_handle* mpv) {
    while (mpv_wait_event(mpv, 0)->event_id != MPV_EVENT_NONE) {
    }
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int64_t int64Property(mpv_handle* mpv, const char* name) {
    int64_t value = 0;
    // A missing or unreadable property reads as 0, which loadFile treats as unknown.
    return mpv_get_property(mpv, name, MPV_FORMAT_INT64, &value) >= 0 ? value : 0;
}

// A redraw of the frame already shown (after a seek's reset, say) is not the seek's frame.
bool nextFrameIsNew(mpv_render_context* render) {
    mpv_render_frame_info info{};
    mpv_render_param param{MPV_RENDER_PARAM_NEXT_FRAME_INFO, &info};
    if (mpv_render_context_get_info(render, param) < 0)
        return false;
    return (info.flags & MPV_RENDER_FRAME_INFO_PRESENT) &&
           !(info.flags & (MPV_RENDER_FRAME_INFO_REDRAW | MPV_RENDER_FRAME_INFO_REPEAT));
}

}  // namespace

// Rounds half away from zero: 12.4 gives 12 and 12.5 gives 13. Anything under 0.5 s, negatives
// included, gives key 0, and the cap at 2e9 keeps the int cast in range.
int SeekPreview::wholeSecond(double seconds) {
    const double rounded = std::round(seconds);
    return rounded < 1 ? 0 : static_cast<int>(std::min(rounded, 2e9));
}

// Keeps the aspect ratio at 180 rows, clamps to 120 to 480 and rounds up to a multiple of 16; an
// unknown size gives 320. 1920 x 1080 gives 320, 1440 x 1080 gives 240, and a 2.39:1 frame gives
// 430, rounded up to 432.
int SeekPreview::thumbnailWidth(int64_t width, int64_t height) {
    if (width < 1 || height < 1)
        return 320;
    const double w = std::round(static_cast<double>(width) / height * kThumbnailHeight);
    const int clamped = static_cast<int>(std::clamp(w, 120.0, 480.0));
    return (clamped + 15) / 16 * 16;
}

bool SeekPreview::shouldQueueRequest(double now, double seconds, double lastTime,
                                     double lastSeconds, bool dragging) {
    const double sinceLast = now - lastTime;
    return sinceLast >= (dragging ? 0.05 : 0.08) &&
           (std::abs(seconds - lastSeconds) >= 0.65 || sinceLast >= 0.25);
}

// The worker starts at once and blocks on m_wake until a path or a request arrives. Without a
// clock, monotonicSeconds is used.
SeekPreview::SeekPreview(Notify notify, Clock clock)
    : m_notify(std::move(notify)), m_clock(clock ? std::move(clock) : Clock(monotonicSeconds)) {
    m_thread = std::thread([this] { workerLoop(); });
}

SeekPreview::~SeekPreview() {
    stop();
}

// Bumping m_generation makes a load or seek for the previous path give up at its next check. The
// new path waits until a preview is wanted, except an empty one, which the worker unloads at once.
void SeekPreview::setSource(const std::wstring& path) {
    reset();
    {
        std::lock_guard lock(m_mutex);
        m_path = path;
        m_pathPending = true;
        m_loadWanted = false;
        m_requestPending = false;
        ++m_generation;
    }
    m_wake.notify_one();
}

// A call while not ready counts as a preview wanted. Only the first such call for a pending path
// wakes the worker, so repeated polling does not wake it again.
bool SeekPreview::mediaReady() const {
    if (m_mediaReady.load())
        return true;
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        wake = m_pathPending && !m_loadWanted;
        m_loadWanted = true;
    }
    if (wake)
        m_wake.notify_one();
    return false;
}

void SeekPreview::reset() {
    // Bumped before the cache is cleared, so serveRequest's recheck under m_cacheMutex cannot
    // store a stale thumbnail in the emptied cache.
    ++m_requestCounter;  // the request in progress is stale from here on
    m_mediaReady = false;
    {
        std::lock_guard lock(m_mutex);
        m_requestPending = false;
        m_request.key = -1;
    }
    {
        std::lock_guard lock(m_cacheMutex);
        m_pixels.clear();
        m_order.clear();
    }
    m_last.reset();
    // With these values the first thumbnail call after a reset passes the rate limit once the
    // clock reads 0.08 s or more.
    m_lastRequestSeconds = -999.0;
    m_lastRequestTime = 0;
}

// m_quit is set under the lock so the wait predicate sees it. The worker's loop frees the libmpv
// core before join returns. A second call finds nothing to join and only resets.
void SeekPreview::stop() {
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    reset();
}

// Returns the cached bitmap for the key if there is one, otherwise the last one returned, and
// queues a request when the rate limit allows. A new request replaces any pending one, and its
// fresh id makes one in progress stale.
std::shared_ptr<const ThumbnailPixels> SeekPreview::thumbnail(double seconds, bool dragging) {
    if (!mediaReady())  // a thumbnail asked for is a preview wanted
        return m_last;
    const int key = wholeSecond(seconds);
    {
        std::lock_guard lock(m_cacheMutex);
        const auto found = m_pixels.find(key);
        if (found != m_pixels.end() && found->second->width > 0 && found->second->height > 0) {
            m_last = found->second;
            return m_last;
        }
    }
    const double now = m_clock();
    if (shouldQueueRequest(now, seconds, m_lastRequestTime, m_lastRequestSeconds, dragging)) {
        m_lastRequestSeconds = seconds;
        m_lastRequestTime = now;
        const uint64_t id = ++m_requestCounter;
        {
            std::lock_guard lock(m_mutex);
            m_request = {std::max(seconds, 0.0), key, id};
            m_requestPending = true;
        }
        m_wake.notify_one();
    }
    return m_last;
}

bool SeekPreview::stillCurrent(uint64_t id, uint64_t generation) const {
    return !m_quit && m_requestCounter.load() == id && m_generation.load() == generation;
}

// The options keep the core cheap: paused, no audio or subtitles, software decoding that skips the
// loop filter and IDCT, no precise seeks, and a software render context that renders into memory.
// When initialisation fails the handle is still passed out through mpv, so workerLoop destroys it.
bool SeekPreview::startCore(mpv_handle*& mpv, mpv_render_context*& render) {
    mpv = mpv_create();
    if (!mpv)
        return false;
    static constexpr const char* kOptions[][2] = {
        {"vo", "libmpv"},
        {"ao", "null"},
        {"aid", "no"},
        {"sid", "no"},
        {"sub-auto", "no"},
        {"audio-file-auto", "no"},
        {"pause", "yes"},
        {"keep-open", "yes"},
        {"video-sync", "desync"},
        {"hwdec", "no"},
        {"vd-lavc-threads", "4"},
        {"hr-seek", "no"},
        {"vd-lavc-fast", "yes"},
        {"vd-lavc-skiploopfilter", "all"},
        {"vd-lavc-skipidct", "all"},
        {"terminal", "no"},
        {"msg-level", "all=no"},
        // Nothing here reads libmpv's on-screen display: no script thread for its statistics
        // page or console.
        {"load-stats-overlay", "no"},
        {"load-osd-console", "no"},
    };
    for (const auto& [name, value] : kOptions)
        mpv_set_option_string(mpv, name, value);
    if (mpv_initialize(mpv) < 0)
        return false;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    if (mpv_render_context_create(&render, mpv, params) < 0) {
        render = nullptr;
        return false;
    }
    return true;
}

// width lives across iterations. loadFile sets it, and every later serveRequest renders at that
// width.
void SeekPreview::workerLoop() {
    pthread_setname_np(pthread_self(), "playback/thumbs");
    // Made with the first file that is wanted; a core that cannot be made is not retried.
    mpv_handle* mpv = nullptr;
    mpv_render_context* render = nullptr;
    bool coreTried = false;
    int width = 320;
    while (!m_quit) {
        std::wstring path;
        Request request;
        bool newFile = false;
        uint64_t generation = 0;
        {
            std::unique_lock lock(m_mutex);
            // An unload goes at once; a load waits until a preview is wanted.
            m_wake.wait(lock, [this] {
                return m_quit || (m_pathPending && (m_loadWanted || m_path.empty())) ||
                       m_requestPending;
            });
            if (m_quit)
                break;
            generation = m_generation.load();
            // Path work comes first; a request stays pending for the next turn.
            if (m_pathPending && (m_loadWanted || m_path.empty())) {
                path = m_path;
                m_pathPending = false;
                newFile = true;
            } else {
                request = m_request;
                m_requestPending = false;
            }
        }
        // A core is made only for a nonempty path, so an unload before any file needs none.
        // Without a render context every later wake does nothing.
        if (newFile && !path.empty() && !coreTried) {
            coreTried = true;
            startCore(mpv, render);
        }
        if (!render)
            continue;
        // A request is served only while the media is ready and nothing newer has replaced it.
        if (newFile)
            loadFile(mpv, path, generation, width);
        else if (m_mediaReady && stillCurrent(request.id, generation))
            serveRequest(mpv, render, request, generation, width);
    }
    if (render)
        mpv_render_context_free(render);
    if (mpv)
        mpv_terminate_destroy(mpv);
}

// Marks the media not ready first; an empty path just stops playback. Otherwise the wait counts
// only a PLAYBACK_RESTART after FILE_LOADED, since an earlier restart belongs to what played
// before. The thumbnail width comes from the display size and falls back to the stored width and
// height.
void SeekPreview::loadFile(mpv_handle* mpv, const std::wstring& path, uint64_t generation,
                           int& width) {
    m_mediaReady = false;
    if (path.empty()) {
        const char* stop[] = {"stop", nullptr};
        mpv_command(mpv, stop);
        return;
    }
    // A short pause lets a burst of file changes settle on the last one.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // A newer file chosen during the pause abandons this load before loadfile is sent.
    if (m_quit || m_generation.load() != generation)
        return;
    drainEvents(mpv);
    const std::string bytes = platform::encodeFileName(path);  // the name's exact bytes
    const char* load[] = {"loadfile", bytes.c_str(), "replace", nullptr};
    if (mpv_command(mpv, load) < 0)
        return;
    // Loaded, and then the first frame shown: a frame still on its way after the ready
    // state would be taken for the first seek's.
    bool loaded = false;
    const auto start = std::chrono::steady_clock::now();
    while (!m_quit && m_generation.load() == generation && secondsSince(start) < kLoadWaitSec) {
        const mpv_event* event = mpv_wait_event(mpv, 0.05);
        if (event->event_id == MPV_EVENT_END_FILE) {
            const auto* end = static_cast<const mpv_event_end_file*>(event->data);
            if (end && end->reason == MPV_END_FILE_REASON_ERROR)
                return;
        } else if (event->event_id == MPV_EVENT_FILE_LOADED) {
            loaded = true;
        } else if (event->event_id == MPV_EVENT_PLAYBACK_RESTART && loaded) {
            break;
        }
    }
    if (!loaded || m_quit || m_generation.load() != generation)
        return;
    int64_t w = int64Property(mpv, "video-params/dw");
    int64_t h = int64Property(mpv, "video-params/dh");
    if (w < 1 || h < 1) {
        w = int64Property(mpv, "width");
        h = int64Property(mpv, "height");
    }
    // Written through the reference into workerLoop's width before ready is set, so the first
    // request already uses it.
    width = thumbnailWidth(w, h);
    m_mediaReady = true;
    if (m_notify)
        m_notify();
}

// Renders into a fresh buffer of width * 4 bytes per row plus 64 spare bytes. The seek counts as
// begun only after its own reply and a later SEEK event. It ends after a PLAYBACK_RESTART and a
// new frame rendered after that start, or gives up after 0.35 s or when stale.
void SeekPreview::serveRequest(mpv_handle* mpv, mpv_render_context* render, const Request& request,
                               uint64_t generation, int width) {
    auto pixels = std::make_shared<ThumbnailPixels>();
    pixels->width = width;
    pixels->height = kThumbnailHeight;
    const size_t stride = static_cast<size_t>(width) * 4;
    pixels->bytes.assign(stride * kThumbnailHeight + kSpareBytes, 0);
    int size[2] = {width, kThumbnailHeight};
    // The fourth byte of each bgr0 pixel carries no colour; the loop after rendering sets it to
    // 255.
    char format[] = "bgr0";
    size_t strideParam = stride;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_SW_SIZE, size},
        {MPV_RENDER_PARAM_SW_FORMAT, format},
        {MPV_RENDER_PARAM_SW_STRIDE, &strideParam},
        {MPV_RENDER_PARAM_SW_POINTER, pixels->bytes.data()},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    // The player hands over its next frame only once the pending one was rendered: take
    // every pending frame as it comes, and those of earlier seeks before this one starts.
    auto takeFrame = [&] {
        if (!(mpv_render_context_update(render) & MPV_RENDER_UPDATE_FRAME))
            return std::make_pair(false, false);
        const bool isNew = nextFrameIsNew(render);
        return std::make_pair(mpv_render_context_render(render, params) >= 0, isNew);
    };
    drainEvents(mpv);
    // Takes a frame pending from before, so it cannot count as this seek's frame.
    takeFrame();

    char time[64];
    std::snprintf(time, sizeof time, "%.3f", request.seconds);
    const char* seek[] = {"seek", time, "absolute+keyframes", nullptr};
    // Asynchronous, so that its reply marks where this seek's events begin; the seek
    // itself starts at the next seek event. Frames and restarts before that belong to an
    // earlier seek still under way, or to the load.
    if (mpv_command_async(mpv, request.id, seek) < 0)
        return;
    bool replied = false;
    bool started = false;
    bool restarted = false;
    bool frameTaken = false;  // a new frame of this seek is in the buffer
    const auto begin = std::chrono::steady_clock::now();
    while (!(restarted && frameTaken)) {
        if (!stillCurrent(request.id, generation) || secondsSince(begin) >= kSeekWaitSec)
            return;
        const mpv_event* event = mpv_wait_event(mpv, 0.005);
        if (event->event_id == MPV_EVENT_COMMAND_REPLY && event->reply_userdata == request.id) {
            if (event->error < 0)
                return;
            replied = true;
        } else if (event->event_id == MPV_EVENT_SEEK && replied) {
            started = true;
        } else if (event->event_id == MPV_EVENT_PLAYBACK_RESTART && started) {
            restarted = true;
        }
        // A frame is taken on every turn, even before the seek starts, because the next frame
        // comes only once the pending one is rendered. Only new frames after the start count.
        const auto [rendered, isNew] = takeFrame();
        if (rendered && isNew && started)
            frameTaken = true;
    }
    if (!stillCurrent(request.id, generation))
        return;
    for (size_t i = 3; i < stride * kThumbnailHeight; i += 4)
        pixels->bytes[i] = 255;

    {
        std::lock_guard lock(m_cacheMutex);
        // Checked again here: a newer request or another file may have come while this one
        // rendered, and reset() clears the cache under this lock after bumping the counter.
        if (!stillCurrent(request.id, generation))
            return;
        // Only a new key joins m_order, so replacing a key keeps its place. Eviction goes by first
        // insertion, and the 61st key drops the oldest.
        if (!m_pixels.contains(request.key)) {
            m_order.push_back(request.key);
            while (m_order.size() > kMaxCachedKeys) {
                m_pixels.erase(m_order.front());
                m_order.pop_front();
            }
        }
        m_pixels[request.key] = std::move(pixels);
    }
    if (m_notify)
        m_notify();
}
