/*
 * Runs a throwaway libmpv instance with null video and audio outputs, no audio, no subtitles and
 * paused playback, so the file is only demuxed and opened. It then polls libmpv's events until the
 * file is loaded, the load ends, or 1.5 s pass on the monotonic clock. On load it reads width,
 * height and container-fps. The instance is destroyed on every path after creation, and success
 * means only that a positive height was read.
 */
#include "playback/media_probe.h"

#include <mpv/client.h>

#include "core/redaction_names.h"
#include "core/text_utils.h"
#include "platform/text.h"

// The outputs are zeroed first, so every early return leaves them at 0.
bool probeMedia(const std::wstring& path, int& width, int& height, double& fps) {
    width = 0;
    height = 0;
    fps = 0.0;
    mpv_handle* mpv = mpv_create();
    if (!mpv)
        return false;
    const char* const kOptions[][2] = {
        {"vo", "null"},
        {"ao", "null"},
        {"vid", "1"},
        {"aid", "no"},
        {"sid", "no"},
        {"sub-auto", "no"},
        {"audio-file-auto", "no"},
        {"pause", "yes"},
        {"terminal", "no"},
        {"msg-level", "all=no"},
    };
    // A rejected option is not checked; the probe goes on with libmpv's default for it.
    for (const auto& option : kOptions)
        mpv_set_option_string(mpv, option[0], option[1]);
    if (mpv_initialize(mpv) < 0) {
        mpv_terminate_destroy(mpv);
        return false;
    }
    noteOpenedPath(path);
    const std::string bytes = platform::encodeFileName(path);  // the name's exact bytes
    const char* load[] = {"loadfile", bytes.c_str(), "replace", nullptr};
    if (mpv_command(mpv, load) >= 0) {
        const double deadline = monotonicSeconds() + 1.5;
        bool done = false;
        // The 0.04 s wait keeps the deadline checked about 25 times a second even when libmpv
        // posts no events.
        while (!done && monotonicSeconds() < deadline) {
            const mpv_event* event = mpv_wait_event(mpv, 0.04);
            if (!event)
                continue;
            switch (event->event_id) {
                case MPV_EVENT_FILE_LOADED: {
                    int64_t w = 0, h = 0;
                    double rate = 0.0;
                    if (mpv_get_property(mpv, "width", MPV_FORMAT_INT64, &w) < 0)
                        w = 0;
                    if (mpv_get_property(mpv, "height", MPV_FORMAT_INT64, &h) < 0)
                        h = 0;
                    if (mpv_get_property(mpv, "container-fps", MPV_FORMAT_DOUBLE, &rate) < 0)
                        rate = 0.0;
                    // Width and fps are kept only together with a positive height. A rate outside
                    // 1..240 leaves fps at 0, so an absent container-fps reads as unknown.
                    if (h > 0) {
                        width = static_cast<int>(w);
                        height = static_cast<int>(h);
                        if (rate >= 1.0 && rate <= 240.0)
                            fps = rate;
                    }
                    done = true;
                    break;
                }
                // The load ended before MPV_EVENT_FILE_LOADED, for example on an unreadable file;
                // the outputs stay 0.
                case MPV_EVENT_END_FILE:
                    done = true;
                    break;
                default:
                    break;
            }
        }
    }
    mpv_terminate_destroy(mpv);
    return height > 0;
}
