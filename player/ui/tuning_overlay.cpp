/*
 * Animates and draws the card shown while the engine is prepared. `TuningOverlay::advance` moves a
 * spinner phase and an eased progress value, and `drawTuningOverlay` reads both, with
 * `tuningCardLayout` placing the card and `tuningHint` choosing the line under the bar. While not
 * finished, progress eases up to 0.8 and then creeps toward 0.992 over minutes; once finished, it
 * eases to 1. The draw call takes the same finished flag, which selects the bar and hint colours
 * and the hint text.
 */
#include "ui/tuning_overlay.h"

#include <algorithm>
#include <cmath>

#include "core/localization.h"

using platform::ColorF;
using platform::RectF;

namespace ui {

namespace {

constexpr double kStepsPerSecond = 60.0;
constexpr float kTwoPi = 6.2831855f;

}  // namespace

void TuningOverlay::advance(double now, bool finished) {
    // Elapsed time in nominal steps; a stall (minimised window) is not caught up.
    double steps = 1.0;
    // On the first call `m_lastTime` is -1, so exactly one step is taken. The clamp makes time
    // that runs backwards count as 0 steps and limits any gap longer than 0.5 s to 30 steps.
    if (m_lastTime >= 0)
        steps = std::clamp((now - m_lastTime) * kStepsPerSecond, 0.0, 30.0);
    m_lastTime = now;

    // At 0.08 rad per step the spinner turns about 4.8 rad a second, roughly one turn per 1.3 s.
    // `fmod` keeps the phase in 0..2π.
    m_phase += static_cast<float>(0.08 * steps);
    m_phase = std::fmod(m_phase, kTwoPi);

    float p = m_progress;
    if (finished) {
        // Each step removes 20% of the remaining gap, so 0.8 becomes 0.84 after one step. Values
        // above 0.999 snap to 1.
        p = 1.0f - (1.0f - p) * static_cast<float>(std::pow(0.8, steps));
        if (p > 0.999f)
            p = 1.0f;
        m_stallStart = 0;
    } else {
        if (!m_started) {
            // The first unfinished call jumps to 0.05 and eases from there in the same call.
            p = 0.05f;
            m_started = true;
        }
        if (p < 0.8f) {
            // Each step removes 5% of the gap to 0.8; from 0.05, one step gives 0.0875. About 98
            // steps (1.6 s) bring it within 0.005 of 0.8, where it snaps to 0.8 and starts the
            // stall clock.
            p = 0.8f - (0.8f - p) * static_cast<float>(std::pow(0.95, steps));
            if (p >= 0.795f) {
                p = 0.8f;
                m_stallStart = now;
            }
        } else {
            // Starts the stall clock when progress is already at 0.8 or above without that snap,
            // for example after the finished branch has reset it to 0.
            if (m_stallStart <= 0)
                m_stallStart = now;
            const double t = std::max(now - m_stallStart, 0.0);
            // The target rises from 0.8 toward 0.992 with a 65 s time constant: about 0.88 after
            // 35 s, 0.92 after 65 s and 0.95 after 99 s. Progress only ever rises to meet it.
            const float target = 0.8f + static_cast<float>(1.0 - std::exp(-t / 65.0)) * 0.192f;
            if (target > p)
                p = target;
        }
    }
    m_progress = p;
}

std::wstring tuningHint(bool finished, float p, bool korean) {
    if (finished)
        return korean ? L"\uC900\uBE44 \uC644\uB8CC. \uACE7 \uBCA8\uBCF4 \uBD80\uB4DC\uB7EC\uC6B4 "
                        L"\uC7AC\uC0DD\uC774 \uC2DC\uC791\uB429\uB2C8\uB2E4."
                      : L"Ready. Velvo smooth playback will begin shortly.";
    // The thresholds 0.8, 0.88 and 0.95 split the unfinished bar into four hint stages; the stall
    // creep reaches the last two only after about 35 s and 99 s.
    if (p < 0.8f)
        return korean
                   ? L"\uADF8\uB798\uD53D \uD558\uB4DC\uC6E8\uC5B4\uB97C \uBCA8\uBCF4 \uBAA8\uC158 "
                     L"\uBAA8\uB4C8\uACFC \uC870\uC728\uD558\uB294 \uC911\u2026"
                   : L"Harmonizing graphics hardware with velvo motion module\u2026";
    if (p < 0.88f)
        return korean ? L"\uC790\uC5F0\uC2A4\uB7EC\uC6B4 \uC6C0\uC9C1\uC784\uC744 \uC704\uD55C "
                        L"\uB04A\uAE40 \uC5C6\uB294 \uD504\uB808\uC784 \uC0DD\uC131\uC744 "
                        L"\uC900\uBE44\uD558\uB294 \uC911\u2026"
                      : L"Preparing seamless frame generation for natural motion\u2026";
    if (p < 0.95f)
        return korean ? L"\uBCA8\uBCF4\uCC98\uB7FC \uBD80\uB4DC\uB7EC\uC6B4 \uACBD\uD5D8\uC744 "
                        L"\uC704\uD574 \uBAA8\uC158 \uC120\uBA85\uB3C4 \uC870\uC728\uC744 "
                        L"\uB9C8\uBB34\uB9AC\uD558\uB294 \uC911\u2026"
                      : L"Finalizing motion clarity tuning for a velvo smooth experience\u2026";
    return korean
               ? L"\uAC70\uC758 \uC644\uB8CC\uB418\uC5C8\uC2B5\uB2C8\uB2E4. \uACE7 \uAC00\uC7A5 "
                 L"\uBD80\uB4DC\uB7EC\uC6B4 \uC7AC\uC0DD\uC774 \uC2DC\uC791\uB429\uB2C8\uB2E4\u2026"
               : L"Almost ready. The smoothest playback will start in a moment\u2026";
}

TuningCard tuningCardLayout(float width, float height, bool mediaOpen) {
    TuningCard c;
    // The card is up to 430 wide and keeps 16 DIPs from each side of a narrow window. With media
    // open it is 142 high and sits 20 from the right edge, between 224 and 82 DIPs above the
    // bottom. Otherwise it is centred over a veil.
    const float w = std::min(width - 32, 430.0f);
    if (mediaOpen) {
        c.card = {width - 20 - w, height - 224, width - 20, height - 82};
    } else {
        c.veil = true;
        c.card = {width / 2 - w / 2, height / 2 - 71, width / 2 + w / 2, height / 2 + 71};
    }
    return c;
}

void drawTuningOverlay(platform::DrawContext& context, const BrushProvider& brush,
                       const TuningResources& res, const TuningOverlay& state, bool finished,
                       bool mediaOpen, bool korean, float width, float height) {
    const TuningCard layout = tuningCardLayout(width, height, mediaOpen);
    if (layout.veil) {
        if (auto* b = brush(0, {0, 0, 0, 0.65f}))
            context.fillRectangle({0, 0, width, height}, *b);
    }
    const RectF& c = layout.card;
    if (auto* b = brush(1, {0.09f, 0.10f, 0.13f, 0.95f}))
        context.fillRoundedRectangle(c, 12, 12, *b);
    if (auto* b = brush(2, {0.22f, 0.68f, 0.95f, 0.40f}))
        context.drawRoundedRectangle(c, 12, 12, *b, 1.2f);

    // The spinner's centre is 28 DIPs in from the card's top-left corner, with a faint ring of
    // radius 9.
    const float sx = c.left + 28, sy = c.top + 28;
    if (auto* b = brush(7, {0.25f, 0.30f, 0.38f, 0.45f}))
        context.drawEllipse({sx, sy}, 9, 9, *b, 1.6f);
    // Six dots trail the phase at 0.22 rad intervals. They are drawn tail first so the head dot
    // lands on top. Radii run from 2.6 at the head through 1.96 down to 1.0, and alpha falls from
    // 0.98 to 0.15. Each dot uses its own brush slot, 10 to 15.
    for (int n = 5; n >= 0; --n) {
        const float angle = state.spinnerPhase() - 0.22f * static_cast<float>(n);
        const float radius = n == 0 ? 2.6f : std::max(2.2f - 0.24f * n, 1.0f);
        const float alpha = n == 0 ? 0.98f : 0.85f - 0.14f * n;
        if (auto* b = brush(10 + static_cast<unsigned>(n), {0.28f, 0.82f, 1.0f, alpha}))
            context.fillEllipse({sx + 9 * std::cos(angle), sy + 9 * std::sin(angle)}, radius,
                                radius, *b);
    }
    if (res.titleFormat) {
        if (auto* b = brush(3, {0.96f, 0.96f, 0.98f, 1}))
            context.drawText(localizedText(371), *res.titleFormat,
                             {c.left + 46, c.top + 16, c.right - 20, c.top + 38}, *b);
    }
    if (res.lineFormat) {
        if (auto* b = brush(4, {0.68f, 0.72f, 0.80f, 0.88f}))
            context.drawText(localizedText(372), *res.lineFormat,
                             {c.left + 20, c.top + 42, c.right - 20, c.top + 62}, *b);
    }
    const RectF track{c.left + 20, c.top + 72, c.right - 20, c.top + 78};
    if (auto* b = brush(5, {0.18f, 0.20f, 0.26f, 1}))
        context.fillRoundedRectangle(track, 3, 3, *b);
    // Equals the track's width: the card minus 20 DIPs on each side.
    const float barWidth = (c.right - c.left) - 40;
    const float p = state.progress();
    if (p > 0.005f) {
        // The fill is at least 6 DIPs wide so its rounded ends show. `max(barWidth, 6)` keeps the
        // clamp's bounds ordered when the card is narrower than 46. For example, p 0.5 on a 390
        // bar fills 195.
        const float f = std::clamp(barWidth * p, 6.0f, std::max(barWidth, 6.0f));
        const ColorF fill =
            finished ? ColorF{0.35f, 0.88f, 0.48f, 0.95f} : ColorF{0.22f, 0.72f, 0.98f, 0.95f};
        if (auto* b = brush(6, fill))
            context.fillRoundedRectangle({track.left, track.top, track.left + f, track.bottom}, 3,
                                         3, *b);
        if (!finished) {
            // The shimmer is 45% of the fill, limited to 30..90, so a 195 fill gives 87.75. It
            // sweeps 1.5 times per spinner turn from `-s` to the fill's end and is clipped to the
            // filled part.
            const float s = std::clamp(f * 0.45f, 30.0f, 90.0f);
            float u = state.spinnerPhase() / kTwoPi * 1.5f;
            u -= std::floor(u);
            const float x = track.left + u * (f + s) - s;
            const float from = std::max(x, track.left), to = std::min(x + s, track.left + f);
            if (to > from) {
                if (auto* b = brush(9, {1, 1, 1, 0.45f}))
                    context.fillRoundedRectangle({from, track.top, to, track.bottom}, 3, 3, *b);
            }
        }
    }
    if (res.lineFormat) {
        const ColorF hintColor =
            finished ? ColorF{0.35f, 0.88f, 0.48f, 1} : ColorF{0.32f, 0.78f, 0.98f, 0.9f};
        // The hint follows the same progress the bar shows.
        if (auto* b = brush(8, hintColor))
            context.drawText(tuningHint(finished, p, korean), *res.lineFormat,
                             {c.left + 20, c.top + 94, c.right - 20, c.top + 124}, *b);
    }
}

}  // namespace ui
