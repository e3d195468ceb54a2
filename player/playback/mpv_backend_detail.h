#pragma once
// Small helpers shared by the files of MpvBackend; not part of its interface.

#include <mpv/client.h>
#include <pthread.h>

#include "platform/gl.h"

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
