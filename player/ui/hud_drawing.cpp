#include "ui/hud_drawing.h"

namespace ui {

bool pointInRect(float x, float y, const platform::RectF& rect) {
    // NaN fails every comparison, so it is never inside.
    return x >= rect.left && x <= rect.right && y >= rect.top && y <= rect.bottom;
}

}  // namespace ui
