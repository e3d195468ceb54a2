#pragma once
// The playback information panel near the top of the window (what is
// playing, source and output rates and sizes, the motion engine, clarity and
// colour), and the statistics it shows, refreshed at most four times a second.
// Texts and columns are pure functions of the inputs and measured widths. DIPs.

#include <functional>
#include <string>

#include "core/playback_options.h"
#include "ui/hud_drawing.h"
#include "ui/presentation_inputs.h"

namespace ui {

// The shown frame rate and engine status, copied from the back end at most
// every 0.25 s.
struct PlaybackStats {
    double refreshedAt = 0;  // monotonic seconds; 0 = never
    double shownFps = 0;
    std::wstring engineStatusText;
    int engineStatusId = 0;  // the engine's status string id; 0 = no engine status

    // `measuredFps` <= 1 means no measurement: `fallbackFps` is shown.
    // True when the values were copied.
    bool refresh(double now, bool haveBackend, double measuredFps, double fallbackFps,
                 const std::function<std::wstring()>& engineName,
                 const std::function<int()>& engineStatus);
};

// "%.0f×" when within 0.04 of an integer, else "%.2f×".
std::wstring motionFactorText(double factor);
// Speed factor, 1 when outside 0.05..16.
double effectiveSpeed(int speedIndex);

struct PlaybackInfoInputs : PresentationInputs {
    bool haveBackend = false;
    bool hasMedia = false;
    std::wstring fileName, sizeText, formatLabel, videoLabel, audioLabel;
    double sourceFps = 24;
    int videoWidth = 0, videoHeight = 0;
    double shownFps = 0;  // PlaybackStats::shownFps
    bool aiReady = false;
    bool universal = false;
    std::wstring engineStatusText;
    // The engine's own status id; the engine's idle status ("Uninitialized")
    // and no status at all (0) fall back to the native-playback line.
    int engineStatusId = 0;
    bool motionGuard = false, spout = false;
};

struct PlaybackInfoTexts {
    std::wstring title;
    std::wstring sourceRate, sourceSize, codecLine;
    std::wstring outputRate, outputSize, engineLine;
    std::wstring clarityLine, colorLine;
};
PlaybackInfoTexts playbackInfoTexts(const PlaybackInfoInputs& in);

// Width of a text in one of the three formats: 0 title, 1 value, 2 label.
using InfoMeasure = std::function<float(std::wstring_view text, int format)>;
struct PlaybackInfoLayout {
    float labelCol = 0, sep1 = 0, colA = 0, sep2 = 0, colB = 0, sep3 = 0, colC = 0;
    platform::RectF panel;  // 122 high
};
PlaybackInfoLayout layoutPlaybackInfo(const PlaybackInfoTexts& texts, const InfoMeasure& measure,
                                      float width, float top);

struct PlaybackInfoResources {
    const platform::TextFormat* titleFormat = nullptr;
    const platform::TextFormat* valueFormat = nullptr;
    const platform::TextFormat* labelFormat = nullptr;
};
// Draws the panel with slot 0; nothing without one of the formats.
void drawPlaybackInfoPanel(platform::DrawContext& context, const BrushProvider& brush,
                           const PlaybackInfoResources& resources, const PlaybackInfoTexts& texts,
                           float width, float top);

}  // namespace ui
