#pragma once
// One check for a layout rectangle, edge by edge, named in the failure.

#include <gtest/gtest.h>

#include "platform/draw.h"

namespace ui_test {

inline void expectRect(const platform::RectF& r, float left, float top, float right, float bottom,
                       const char* what = "") {
    EXPECT_FLOAT_EQ(r.left, left) << what;
    EXPECT_FLOAT_EQ(r.top, top) << what;
    EXPECT_FLOAT_EQ(r.right, right) << what;
    EXPECT_FLOAT_EQ(r.bottom, bottom) << what;
}

}  // namespace ui_test
