/*
 * Keeps one pressed button number: `pointerOver` clears it on any other button or -1, and `hides`
 * matches against it.
 */
#include "ui/tooltip_dismissal.h"

namespace ui {

void TooltipDismissal::pointerOver(int button) {
    if (button != m_pressed)
        m_pressed = -1;
}

void TooltipDismissal::pressed(int button) {
    m_pressed = button;
}

bool TooltipDismissal::hides(int button) const {
    return button >= 0 && button == m_pressed;
}

}  // namespace ui
