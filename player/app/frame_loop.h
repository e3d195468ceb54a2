#pragma once
// Decisions of the main window's frame loop and window set-up that need no
// window: the controls' fade, active or idle, sizes and the refresh rate.

namespace frame_loop {

// Opacity units per second of the controls' fade (a full fade takes 0.22 s).
inline constexpr double kFadeRate = 4.5454545;

struct FadeStep {
    float opacity;
    double lastFrameTime;
    bool active;  // the step moved the opacity
};
// One frame's fade step at monotonic time `now`. The first frame, a gap of
// more than 0.1 s and a clock going back all count as 16 ms.
FadeStep stepControlsFade(float opacity, float target, double lastFrameTime, double now);

// The loop renders (does not block) while video plays, the engine is busy or
// a fade runs.
bool loopIsActive(bool backendExists, bool hasMedia, bool playing, bool engineBusy,
                  bool fadeActive);
// After an active pass: sleep 10 ms when a back end exists but does not play.
bool loopSleepsAfterFrame(bool backendExists, bool hasMedia, bool playing);

// What one pass of the loop would change on screen.
struct PassChanges {
    bool drewVideo = false;         // a video frame was picked for this pass
    bool sameVideo = false;         // the frame, view and targets of the last presented pass
    bool overlayUnchanged = false;  // the interface drawn repainted nothing
    bool fadeActive = false;
    bool interfaceChanged = true;  // a repaint was asked for since the last presented pass
};
// A pass that would show what is on screen already is skipped (no draw, no swap); any
// change of the interface is presented, whether or not the video frame is new.
bool passCanBeSkipped(const PassChanges& pass);

// DIPs times the scale, rounded half away from zero, at least 1.
int pixelSize(float dips, float dpiScale);

struct WindowGeometry {
    int x, y, width, height;
};
// 1280 x 760 DIPs at the system scale, centred on the screen; a coordinate
// that would not be positive becomes 0.
WindowGeometry initialWindowGeometry(float systemDpiScale, int screenWidth, int screenHeight);
// The smallest window the user can drag to: 900 x 520 DIPs, truncated.
void minimumTrackSize(float dpiScale, int& width, int& height);
// The display rate, or 120 Hz when it is unknown or below 30 Hz.
double clampRefreshRate(double hz);

// A burst of window sizes (an edge being dragged) rebuilds the render targets once,
// 25 ms after the last size change (X11 tells no start or end of a drag). Times are
// monotonic seconds, given by the caller.
class DeferredResize {
public:
    static constexpr double kDelaySeconds = 0.025;
    static constexpr unsigned kDelayMs = 25;

    // A new size at `now`; the caller (re)arms its timer for kDelayMs.
    void sizeChanged(double now);
    struct TimerStep {
        bool rebuild = false;  // rebuild the targets now
        unsigned rearmMs = 0;  // else, when not 0: fire again after this long
    };
    // The timer fired at `now`: rebuild when the sizes have settled for the delay.
    TimerStep timerFired(double now);
    // A rebuild happened another way (a DPI change): nothing is pending any more.
    void rebuilt() { m_pending = false; }
    bool pending() const { return m_pending; }

private:
    bool m_pending = false;
    double m_lastChange = 0;
};

// A first placement that fits the screen's work area (the screen less its panels):
// shrunk to it when larger, centred in it, never off its edges. An empty area keeps `g`.
WindowGeometry fitToWorkArea(WindowGeometry g, const WindowGeometry& workArea);

}  // namespace frame_loop
