/*
 * Drives one TooltipDismissal through a scripted run of hover and press events and, after each
 * event, checks whether the tooltip of the button just touched is held back. The table encodes the
 * rule. A press hides that button's tooltip. Moving within the same button keeps it hidden.
 * Reaching another button, or no button at all, lets tooltips show again, including the pressed
 * one when the pointer comes back. Index -1, meaning no button, is never hidden.
 */
#include <gtest/gtest.h>

#include "ui/control_button.h"
#include "ui/tooltip_dismissal.h"

namespace {

// TooltipDismissal takes plain int indices, where -1 means the pointer is over no button, so the
// enum values are converted once here.
constexpr int kBoost = static_cast<int>(ControlButton::VolumeBoost);
constexpr int kSpeed = static_cast<int>(ControlButton::Speed);

// One pointer event after another; after each, whether the named button's tooltip is held
// back.
TEST(TooltipDismissal, APressHidesTheTooltipUntilThePointerLeavesTheButton) {
    enum class Event { Over, Press };
    struct Step {
        const char* what;
        Event event;
        int button;
        bool hidden;  // hides(button) after the event
    };
    const Step steps[] = {
        {"hovered", Event::Over, kBoost, false},
        {"pressed", Event::Press, kBoost, true},
        {"moved within", Event::Over, kBoost, true},
        {"the neighbour shows its own", Event::Over, kSpeed, false},
        {"back again", Event::Over, kBoost, false},
        {"pressed again", Event::Press, kBoost, true},
        {"off every button", Event::Over, -1, false},
        {"back from off the buttons", Event::Over, kBoost, false},
        {"onto the neighbour", Event::Over, kSpeed, false},
        {"the neighbour pressed", Event::Press, kSpeed, true},
        {"the first one shows", Event::Over, kBoost, false},
        {"the neighbour after leaving it", Event::Over, kSpeed, false},
    };
    ui::TooltipDismissal dismissal;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.event == Event::Over)
            dismissal.pointerOver(step.button);
        else
            dismissal.pressed(step.button);
        EXPECT_EQ(dismissal.hides(step.button), step.hidden);
        // This holds after every step, including right after a press: no button is never
        // suppressed.
        EXPECT_FALSE(dismissal.hides(-1));
    }
}

}  // namespace
