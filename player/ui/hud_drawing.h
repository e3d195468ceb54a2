#pragma once
// What every heads-up drawing routine is given: the window's 2D context and
// its 16-slot brush cache (a slot is recoloured on every request).

#include <functional>

#include "platform/draw.h"

namespace ui {

// The brush of `slot` recoloured to `color`; null when there is none.
using BrushProvider = std::function<platform::SolidBrush*(unsigned slot, platform::ColorF color)>;

bool pointInRect(float x, float y, const platform::RectF& rect);

}  // namespace ui
