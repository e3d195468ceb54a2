/*
 * Turns playback state into the texts of the playback-information panel, then lays out and draws
 * that panel. PlaybackStats::refresh samples the shown frame rate and engine status at most every
 * 0.25 seconds. playbackInfoTexts builds one string per field from a snapshot of inputs.
 * layoutPlaybackInfo measures those strings through a callback to place a label column and three
 * value columns. drawPlaybackInfoPanel supplies that callback from the context's formats and draws
 * every text clipped to its box.
 */
#include "ui/playback_info.h"

#include <algorithm>
#include <cmath>

#include "core/localization.h"
#include "ui/hud_text.h"

using platform::ColorF;
using platform::RectF;

namespace ui {

namespace {

// The status the engine reports before it was ever set up.
constexpr int kEngineIdleStatus = 353;

}  // namespace

bool PlaybackStats::refresh(double now, bool haveBackend, double measuredFps, double fallbackFps,
                            const std::function<std::wstring()>& engineName,
                            const std::function<int()>& engineStatus) {
    // A refreshedAt of zero or less always refreshes. With refreshedAt 10.0, a call at 10.2 is
    // skipped and one at 10.3 refreshes.
    if (refreshedAt > 0 && now - refreshedAt < 0.25)
        return false;
    refreshedAt = now;
    // The measured rate counts only with a backend and above 1 fps; otherwise the fallback is
    // shown.
    shownFps = haveBackend && measuredFps > 1 ? measuredFps : fallbackFps;
    // Without a backend the engine text and id keep their previous values. With a backend but no
    // status callback, the id becomes 0.
    if (haveBackend) {
        if (engineName)
            engineStatusText = engineName();
        engineStatusId = engineStatus ? engineStatus() : 0;
    }
    return true;
}

std::wstring motionFactorText(double factor) {
    const double rounded = std::round(factor);
    // A factor within 0.04 of a whole number shows no decimals: 2.97 gives "3×", while 2.5 gives
    // "2.50×".
    if (std::fabs(factor - rounded) < 0.04)
        return hudFormat(L"%.0f\u00D7", rounded);
    return hudFormat(L"%.2f\u00D7", factor);
}

double effectiveSpeed(int speedIndex) {
    const double speed = playbackSpeedFactor(speedIndex);
    // A speed at or below 0.05, or above 16, counts as 1.
    return speed <= 0.05 || speed > 16 ? 1.0 : speed;
}

PlaybackInfoTexts playbackInfoTexts(const PlaybackInfoInputs& in) {
    PlaybackInfoTexts t;
    t.title = std::wstring(localizedText(43));
    if (in.hasMedia && !in.fileName.empty()) {
        t.title = in.fileName;
        // The parentheses hold whichever of size and format are present, joined by ", " only when
        // both are.
        if (!in.sizeText.empty() || !in.formatLabel.empty()) {
            t.title += L" (" + in.sizeText;
            if (!in.sizeText.empty() && !in.formatLabel.empty())
                t.title += L", ";
            t.title += in.formatLabel + L")";
        }
    }
    const double speed = effectiveSpeed(in.speedIndex);
    // The played rate is source rate times speed, for example 24 fps at 1.25 giving 30. The
    // interpolation factor is taken against that rate and the display refresh.
    const double playFps = speed * in.sourceFps;
    const int displayHz = static_cast<int>(std::lround(in.displayHz));
    const double factor = motionInterpolationFactor(in.motionTarget, playFps, in.displayHz);
    const double outputFps = in.shownFps > 1 ? in.shownFps : in.sourceFps;

    // The played rate and speed are shown only when the speed differs from 1 by more than 0.01,
    // for example "30.00 fps (1.25x)".
    t.sourceRate = std::fabs(speed - 1) > 0.01 ? hudFormat(L"%.2f fps (%.2fx)", playFps, speed)
                                               : hudFormat(L"%.2f fps", in.sourceFps);
    t.sourceSize = hudFormat(L"%d\u00D7%d", in.videoWidth, in.videoHeight);
    t.codecLine =
        (in.videoLabel.empty() ? std::wstring(localizedText(41)) : in.videoLabel) + L" \u00B7 " +
        (in.audioLabel.empty() ? std::wstring(localizedText(29)) : L"Audio: " + in.audioLabel);
    t.outputRate = hudFormat(L"%.1f fps (%d Hz)", outputFps, displayHz);
    t.outputSize = hudFormat(L"%d\u00D7%d", in.pixelWidth, in.pixelHeight);

    std::wstring factorText = motionFactorText(factor);
    // Only one suffix applies, and the first test wins. The second also needs a played rate within
    // 0.5 of 25.
    if (std::fabs(factor - 5) < 0.2 && displayHz > 117)
        factorText += L" (True 120Hz)";
    else if (std::fabs(factor - 4) < 0.2 && displayHz > 117 && std::fabs(playFps - 25) < 0.5)
        factorText += L" (100Hz Snap)";
    const std::wstring hz = std::to_wstring(displayHz);
    const bool motionOn = in.motionTarget != MotionTarget::Off;
    // The engine line is picked by precedence: universal mode first, then interpolation above 1.05
    // with the AI ready, then a reported engine status that is nonzero and not idle, else the
    // standard line with the source rate rounded.
    if (in.universal) {
        t.engineLine = std::wstring(localizedText(354)) + L" (" + hz + L"Hz) \u00B7 HDR";
    } else if (motionOn && factor > 1.05 && in.aiReady) {
        t.engineLine = L"VelvoMotion AI " + factorText + L" (" + hz + L"Hz) \u00B7 HDR";
    } else if (motionOn && !in.engineStatusText.empty() && in.engineStatusId != 0 &&
               in.engineStatusId != kEngineIdleStatus) {
        t.engineLine = in.engineStatusText;
    } else {
        t.engineLine = L"Standard Playback (Native " +
                       hudFormat(L"%.0f fps", std::round(in.sourceFps)) + L") \u00B7 HDR";
    }
    // These markers are appended whichever engine line was chosen.
    if (in.motionGuard)
        t.engineLine += L" \u00B7 MGuard";
    if (in.spout)
        t.engineLine += L" \u00B7 Spout";

    std::wstring name;
    // The preset's label takes precedence over the upscaling text. When upscaling is on, the line
    // is also prefixed with text 45.
    if (in.clarityPreset != ClarityPreset::Off)
        name = clarityPresetLabel(in.clarityPreset);
    else if (in.upscaling)
        name = std::wstring(localizedText(30));
    if (name.empty()) {
        t.clarityLine = std::wstring(localizedText(31));
    } else {
        t.clarityLine = clarityStrengthsText(name, in.sharpen, in.denoise);
        if (in.upscaling)
            t.clarityLine = std::wstring(localizedText(45)) + L" \u00B7 " + t.clarityLine;
    }
    if (in.colorPreset != ColorPreset::Off)
        t.colorLine = colorStrengthsText(in.colorPreset, in.vibrance, in.contrast, in.brightness);
    else
        t.colorLine = std::wstring(localizedText(33));
    return t;
}

PlaybackInfoLayout layoutPlaybackInfo(const PlaybackInfoTexts& t, const InfoMeasure& measure,
                                      float width, float top) {
    PlaybackInfoLayout l;
    // The label column is the widest of the four labels, at least 32, rounded up, plus 4. Labels
    // of width 60 give labelCol 64, sep1 88 and colA 100. With the 126 and 72 minimums, that gives
    // sep2 226, colB 238, sep3 310 and colC 322.
    float labels = 32;
    for (int id : {39, 38, 36, 37})
        labels = std::max(labels, measure(localizedText(id), 2));
    l.labelCol = std::ceil(labels) + 4;
    l.sep1 = l.labelCol + 24;
    l.colA = l.labelCol + 36;
    const float fpsCol = std::max(
        std::ceil(std::max(measure(t.sourceRate, 1), measure(t.outputRate, 1))) + 10, 126.0f);
    l.sep2 = l.colA + fpsCol;
    l.colB = l.sep2 + 12;
    const float sizeCol = std::max(
        std::ceil(std::max(measure(t.sourceSize, 1), measure(t.outputSize, 1))) + 10, 72.0f);
    l.sep3 = l.colB + sizeCol;
    l.colC = l.sep3 + 12;
    // The wanted width is at least 820 and also covers the title and the longest line of each
    // column group with their margins.
    const float wanted =
        std::max({820.0f, measure(t.title, 0) + 36,
                  std::max(measure(t.codecLine, 1), measure(t.engineLine, 1)) + l.colC + 24,
                  std::max(measure(t.clarityLine, 1), measure(t.colorLine, 1)) + l.colA + 24});
    const float w = std::max(width, 1.0f);
    // The width is rounded up to a multiple of 40 and capped at the window width minus 28. For
    // example, a wanted 850 becomes 880, but a 700 window limits it to 672. Below a 348 window it
    // stays 320 and overflows. The height is always 122.
    const float panelWidth = std::min(std::max(w - 28, 320.0f), std::ceil(wanted / 40) * 40);
    const float left = (w - panelWidth) / 2;
    l.panel = {left, top, left + panelWidth, top + 122};
    return l;
}

void drawPlaybackInfoPanel(platform::DrawContext& context, const BrushProvider& brush,
                           const PlaybackInfoResources& res, const PlaybackInfoTexts& t,
                           float width, float top) {
    // Nothing is drawn unless all three formats exist.
    if (!res.titleFormat || !res.valueFormat || !res.labelFormat)
        return;
    // The indexes 0, 1 and 2 are the measure callback's format numbers: title, value and label.
    const platform::TextFormat* formats[3] = {res.titleFormat, res.valueFormat, res.labelFormat};
    const PlaybackInfoLayout l = layoutPlaybackInfo(
        t, [&](std::wstring_view s, int f) { return context.measureTextWidth(s, *formats[f]); },
        width, top);
    const RectF& p = l.panel;
    if (auto* b = brush(0, {0.08f, 0.085f, 0.105f, 0.88f}))
        context.fillRoundedRectangle(p, 12, 12, *b);
    if (auto* b = brush(0, {1, 1, 1, 0.15f}))
        context.drawRoundedRectangle(p, 12, 12, *b, 1);
    // Every text is clipped to its box.
    auto text = [&](const platform::TextFormat* f, std::wstring_view s, const RectF& r, ColorF c) {
        if (auto* b = brush(0, c)) {
            context.pushAxisAlignedClip(r);
            context.drawText(s, *f, r, *b);
            context.popAxisAlignedClip();
        }
    };
    text(res.titleFormat, t.title, {p.left + 18, top + 11, p.right - 18, top + 29}, {1, 1, 1, 1});
    const int labelIds[4] = {39, 38, 36, 37};
    // Four rows 21 apart, starting 32 below the top, labelled in the same id order that was
    // measured.
    const float rows[4] = {top + 32, top + 53, top + 74, top + 95};
    auto separator = [&](float x, float y) {
        text(res.valueFormat, L"|", {p.left + x, y, p.left + x + 10, y + 18},
             {0.42f, 0.42f, 0.45f, 1});
    };
    for (int i = 0; i < 4; ++i) {
        const float y = rows[i];
        text(res.labelFormat, localizedText(labelIds[i]),
             {p.left + 18, y, p.left + 18 + l.labelCol, y + 18}, {0.78f, 0.78f, 0.80f, 1});
        separator(l.sep1, y);
    }
    auto columns = [&](float y, const std::wstring& rate, const std::wstring& size,
                       const std::wstring& line) {
        text(res.valueFormat, rate, {p.left + l.colA, y, p.left + l.sep2, y + 18}, {1, 1, 1, 1});
        separator(l.sep2, y);
        text(res.valueFormat, size, {p.left + l.colB, y, p.left + l.sep3, y + 18}, {1, 1, 1, 1});
        separator(l.sep3, y);
        text(res.valueFormat, line, {p.left + l.colC, y, p.right - 16, y + 18},
             {0.88f, 0.88f, 0.90f, 1});
    };
    // The first two rows carry three value columns. The clarity and colour rows are single lines
    // running from colA to the right edge.
    columns(rows[0], t.sourceRate, t.sourceSize, t.codecLine);
    columns(rows[1], t.outputRate, t.outputSize, t.engineLine);
    text(res.valueFormat, t.clarityLine, {p.left + l.colA, rows[2], p.right - 16, rows[2] + 18},
         {1, 1, 1, 1});
    text(res.valueFormat, t.colorLine, {p.left + l.colA, rows[3], p.right - 16, rows[3] + 18},
         {1, 1, 1, 1});
}

}  // namespace ui
