/*
 * Pure helpers that pace the frame loop and size the window from DIPs and screen sizes. Only
 * DeferredResize keeps state: sizeChanged marks a pending change and its time, and timerFired,
 * called from a timer, either asks for a rebuild once the delay has passed since the latest change
 * or says how long to wait again.
 */
#include "app/frame_loop.h"

#include <algorithm>
#include <cmath>

namespace frame_loop {

FadeStep stepControlsFade(float opacity, float target, double lastFrameTime, double now) {
    // No previous frame, a clock going back or a gap over 0.1 s all fall back to a 16 ms step, so
    // a stall cannot jump the fade to its end.
    double dt = lastFrameTime > 0 ? now - lastFrameTime : 0.016;
    if (dt < 0 || dt > 0.1)
        dt = 0.016;
    FadeStep out{opacity, now, false};
    // Within 0.001 the opacity snaps to the target and active stays false, which ends the fade.
    if (std::fabs(opacity - target) > 0.001f) {
        const auto step = static_cast<float>(dt * kFadeRate);
        out.opacity =
            target > opacity ? std::min(target, opacity + step) : std::max(target, opacity - step);
        out.active = true;
    } else {
        out.opacity = target;
    }
    return out;
}

bool loopIsActive(bool backendExists, bool hasMedia, bool playing, bool engineBusy,
                  bool fadeActive) {
    return (backendExists && hasMedia && playing) || engineBusy || fadeActive;
}

bool loopSleepsAfterFrame(bool backendExists, bool hasMedia, bool playing) {
    return backendExists && !(hasMedia && playing);
}

bool passCanBeSkipped(const PassChanges& pass) {
    return pass.drewVideo && pass.sameVideo && pass.overlayUnchanged && !pass.fadeActive &&
           !pass.interfaceChanged;
}

int pixelSize(float dips, float dpiScale) {
    const double value = std::round(static_cast<double>(dips) * dpiScale);
    // Never below one pixel: 0.3 DIPs at scale 1.0 rounds to 0 and becomes 1.
    return std::max(1, static_cast<int>(value));
}

WindowGeometry initialWindowGeometry(float scale, int screenWidth, int screenHeight) {
    WindowGeometry g{};
    g.width = static_cast<int>(1280 * scale);
    g.height = static_cast<int>(760 * scale);
    // Centred, but clamped to 0 when the window is larger than the screen: scale 1.5 gives
    // 1920x1140, which on a 1920x1080 screen lands at 0,0.
    g.x = std::max(0, (screenWidth - g.width) / 2);
    g.y = std::max(0, (screenHeight - g.height) / 2);
    return g;
}

void minimumTrackSize(float dpiScale, int& width, int& height) {
    width = static_cast<int>(900 * dpiScale);
    height = static_cast<int>(520 * dpiScale);
}

double clampRefreshRate(double hz) {
    // Rates below 30 Hz, including zero and negative values, fall back to 120.
    return hz >= 30.0 ? hz : 120.0;
}

void DeferredResize::sizeChanged(double now) {
    m_pending = true;
    m_lastChange = now;
}

DeferredResize::TimerStep DeferredResize::timerFired(double now) {
    TimerStep step;
    if (!m_pending)
        return step;
    const double waited = now - m_lastChange;
    // A clock going back counts as settled rather than holding the old targets forever.
    if (waited >= kDelaySeconds - 1e-4 || waited < 0) {
        m_pending = false;
        step.rebuild = true;
        return step;
    }
    // The remaining wait is rounded up to whole milliseconds, with a floor of 1: 12.3 ms left
    // rearms the timer at 13.
    step.rearmMs = std::max(1u, static_cast<unsigned>(std::ceil((kDelaySeconds - waited) * 1000)));
    return step;
}

WindowGeometry fitToWorkArea(WindowGeometry g, const WindowGeometry& area) {
    // An empty work area leaves the geometry unchanged; otherwise the window is shrunk to fit and
    // centred in the area, and its old position is dropped.
    if (area.width <= 0 || area.height <= 0)
        return g;
    g.width = std::min(g.width, area.width);
    g.height = std::min(g.height, area.height);
    g.x = area.x + (area.width - g.width) / 2;
    g.y = area.y + (area.height - g.height) / 2;
    return g;
}

}  // namespace frame_loop
