#pragma once
// GLSL 330 source of the presentation shader (vertex stage vsMain, pixel stage psMain).

extern const char kPresenterVertexSource[];
extern const char kPresenterFragmentSource[];
