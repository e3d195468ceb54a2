#pragma once
// The card shown while the AI engine is prepared: spinner, title, subtitle,
// a creeping progress bar and a hint that follows it. The bar and the
// spinner advance with elapsed time (a nominal 60 steps a second), not with
// the number of frames drawn. DIPs.

#include <string>

#include "ui/hud_drawing.h"

namespace ui {

class TuningOverlay {
public:
    // Advances the spinner and the bar to `now` (monotonic seconds). The
    // first call counts as one step.
    void advance(double now, bool finished);

    float progress() const { return m_progress; }
    float spinnerPhase() const { return m_phase; }
    double stallStart() const { return m_stallStart; }

private:
    float m_progress = 0;
    bool m_started = false;
    double m_stallStart = 0;
    float m_phase = 0;
    double m_lastTime = -1;
};

// The hint for the bar's state, in English or (Korean interface) Korean.
std::wstring tuningHint(bool finished, float progress, bool korean);

struct TuningCard {
    platform::RectF card;
    bool veil = false;  // no media open: the whole window is dimmed
};
TuningCard tuningCardLayout(float width, float height, bool mediaOpen);

struct TuningResources {
    const platform::TextFormat* titleFormat = nullptr;
    const platform::TextFormat* lineFormat = nullptr;
};
void drawTuningOverlay(platform::DrawContext& context, const BrushProvider& brush,
                       const TuningResources& resources, const TuningOverlay& state, bool finished,
                       bool mediaOpen, bool korean, float width, float height);

}  // namespace ui
