#pragma once
// Small helpers shared by the files of MpvBackend; not part of its interface.

#include <mpv/client.h>
#include <pthread.h>

#include <condition_variable>
#include <functional>
#include <mutex>

#include "platform/gl.h"
#include "playback/mpv_backend.h"

struct MpvBackend::RenderStart {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false, ok = false, abandoned = false;
    // Copies of what the thread needs before the hand-over: it reads no member until then.
    std::function<void()> hook;
    platform::GlContext* share = nullptr;
    platform::GlOffscreenSurface* surface = nullptr;
    mpv_handle* mpv = nullptr;
};

namespace mpv_backend_detail {

inline constexpr int kRingSlots = 4;

inline void nameThisThread(const char* name) {
    pthread_setname_np(pthread_self(), name);
}

inline void deleteFence(void*& fence) {
    if (fence)
        glDeleteSync(static_cast<GLsync>(fence));
    fence = nullptr;
}

inline void setAsyncFlag(mpv_handle* mpv, const char* name, bool on) {
    int flag = on ? 1 : 0;
    mpv_set_property_async(mpv, 0, name, MPV_FORMAT_FLAG, &flag);
}

inline void setAsyncDouble(mpv_handle* mpv, const char* name, double value) {
    mpv_set_property_async(mpv, 0, name, MPV_FORMAT_DOUBLE, &value);
}

}  // namespace mpv_backend_detail
