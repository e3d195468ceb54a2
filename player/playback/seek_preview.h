#pragma once
// Seek-bar thumbnails. A worker thread runs a second libmpv instance on the software
// renderer: it keeps the current file open and paused, seeks it to the requested time at
// key-frame precision and renders one 180-pixel-high frame, cached under the whole second
// (at most 60 of them). The drawing side asks through ThumbnailProvider and never waits:
// it gets the wanted thumbnail when cached, else the last one it was given, while the
// newest request goes to the worker, rate-limited. A stored thumbnail and a loaded file
// are announced through the notify callback, from the worker thread.
//
// Stale work never reaches the cache: every store checks, under the cache lock, that its
// request is still the newest and its file still the current one.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

struct mpv_handle;
struct mpv_render_context;

// One thumbnail: width x 180 pixels of 4 bytes, blue, green, red, 255, rows without gaps,
// followed by 64 spare bytes.
struct ThumbnailPixels {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bytes;
};

// What the seek-hover preview calls while it draws (interface thread).
class ThumbnailProvider {
public:
    virtual ~ThumbnailProvider() = default;
    // The current file is loaded: thumbnails are asked for and served.
    virtual bool mediaReady() const = 0;
    // The thumbnail of `seconds` when cached; else the one returned last (may be null),
    // the time being queued for the worker. `dragging` while the seek bar is dragged.
    // The same pixels come back as the same pointer, so a drawing side may keep what it
    // made of them by pointer.
    virtual std::shared_ptr<const ThumbnailPixels> thumbnail(double seconds, bool dragging) = 0;
};

class SeekPreview final : public ThumbnailProvider {
public:
    using Notify = std::function<void()>;   // worker thread; must only post or invalidate
    using Clock = std::function<double()>;  // monotonic seconds

    // Starts the worker, which idles until a file is set and wanted.
    explicit SeekPreview(Notify notify, Clock clock = {});
    // stop(), then frees everything.
    ~SeekPreview() override;
    SeekPreview(const SeekPreview&) = delete;
    SeekPreview& operator=(const SeekPreview&) = delete;

    // Clears everything and has the worker load `path` once a preview is wanted ("" unloads
    // at once). Interface thread.
    void setSource(const std::wstring& path);
    // Drops the cache, the pending request and the ready state. Interface thread.
    void reset();
    // Ends and joins the worker, then reset(); there is no restart.
    void stop();

    // Asked while no file is loaded yet, it (and thumbnail) also has the worker load the
    // current one: the second libmpv instance and its decoder exist only once a preview has
    // been wanted (the card drawn on a hover), not with every file that plays.
    bool mediaReady() const override;
    std::shared_ptr<const ThumbnailPixels> thumbnail(double seconds, bool dragging) override;

    // The cache key: `seconds` rounded half away from zero, 0 below 1.
    static int wholeSecond(double seconds);
    // The thumbnail width for a video of that size: 180 high, 120..480 wide in steps of 16;
    // 320 when the size is unknown.
    static int thumbnailWidth(int64_t width, int64_t height);
    // Whether a request for `seconds` at `now` goes to the worker after the last one (at
    // `lastTime` for `lastSeconds`): at least 0.08 s later (0.05 s while dragging), and
    // either 0.65 s of movement or 0.25 s of time.
    static bool shouldQueueRequest(double now, double seconds, double lastTime, double lastSeconds,
                                   bool dragging);

private:
    struct Request {
        double seconds = 0;
        int key = -1;
        uint64_t id = 0;
    };
    void workerLoop();
    // The worker's libmpv instance and software renderer; false when either cannot be made.
    static bool startCore(mpv_handle*& mpv, mpv_render_context*& render);
    void loadFile(mpv_handle* mpv, const std::wstring& path, uint64_t generation, int& width);
    void serveRequest(mpv_handle* mpv, mpv_render_context* render, const Request& request,
                      uint64_t generation, int width);
    bool stillCurrent(uint64_t id, uint64_t generation) const;

    const Notify m_notify;
    const Clock m_clock;
    std::atomic<bool> m_quit{false};
    std::atomic<bool> m_mediaReady{false};
    std::atomic<uint64_t> m_generation{0};
    std::atomic<uint64_t> m_requestCounter{0};

    // --- guarded by m_mutex: the hand-over to the worker (mediaReady, a query, asks for the
    // load)
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_wake;
    std::wstring m_path;
    bool m_pathPending = false;
    mutable bool m_loadWanted = false;
    bool m_requestPending = false;
    Request m_request;

    // --- guarded by m_cacheMutex (never held with m_mutex)
    std::mutex m_cacheMutex;
    std::unordered_map<int, std::shared_ptr<const ThumbnailPixels>> m_pixels;
    std::deque<int> m_order;

    // --- interface thread only
    double m_lastRequestSeconds = -999.0;
    double m_lastRequestTime = 0;
    std::shared_ptr<const ThumbnailPixels> m_last;

    std::thread m_thread;  // "playback/thumbs"
};
