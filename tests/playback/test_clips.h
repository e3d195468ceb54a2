#pragma once
// Small media clips made with ffmpeg at test time, cached in the build folder.

#include <string>
#include <vector>

// Runs ffmpeg with `args` (no shell) to make clips/<name> once; returns its path, or ""
// when ffmpeg failed.
std::string makeClip(const std::string& name, const std::vector<std::string>& args);

// 64x48 H.264, `frames` frames at `fps`: rows 0..7 white (the picture's top), the rest a
// video level of 16 + (8 * frame number) mod 240; every frame a key frame when `allKeyframes`,
// else one every 10 frames.
std::string numberedClip(int frames, int fps, bool allKeyframes);
// The decoded grey (0..1) of numberedClip's frame `n` below its white band.
double numberedLevel(int n);
// The frame number whose level is nearest to `grey`.
int numberFromLevel(double grey);
