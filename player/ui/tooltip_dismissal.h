#pragma once
// When a hovered control-bar button's tooltip is held back. As desktop tooltips do, a
// press hides the pressed button's tooltip until the pointer leaves that button: moving
// within it keeps the tooltip hidden, leaving and coming back shows it again. Buttons
// are numbered as in control_button.h; -1 is none.

namespace ui {

class TooltipDismissal {
public:
    // The button now under the pointer (-1: none); any but the pressed one lifts the hiding.
    void pointerOver(int button);
    // A press on `button` hides its tooltip.
    void pressed(int button);
    // True while `button`'s tooltip is hidden by a press on it.
    bool hides(int button) const;

private:
    int m_pressed = -1;  // the pressed button, while the pointer has not left it
};

}  // namespace ui
