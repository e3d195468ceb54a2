#pragma once
// The fine-tune panel's five sliders: 0 sharpen, 1 denoise, 2 vibrance,
// 3 contrast, 4 brightness. A drag changes the values live on every move and
// stores them once, when the drag ends.

class Settings;

// Sets the slider's current and custom value, turns its preset into Custom
// and notifies the listeners; nothing is written to the store.
void applyFineTuneValue(Settings& settings, int slider, float value);
// Writes the slider's custom value to the store and captures the profile.
void commitFineTuneValue(Settings& settings, int slider);
