/*
 * Maps a slider index to member pointers into Settings plus a store name, so the live change and
 * the final write go through one table. applyFineTuneValue runs on every drag move and
 * commitFineTuneValue once at its end; only the commit writes to the store, and it writes the
 * custom value left by the last apply.
 */
#include "app/fine_tune.h"

#include "core/playback_options.h"
#include "core/settings.h"

namespace {

struct SliderFields {
    float Settings::*current;
    float Settings::*custom;
    const wchar_t* registryName;
    bool clarity;  // else the colour preset becomes Custom
};

// Indices 0 to 3 map as listed; any other index, including a negative one or one above 4, falls to
// brightness.
SliderFields sliderFields(int index) {
    switch (index) {
        case 0:
            return {&Settings::sharpenStrength, &Settings::customSharpenStrength,
                    setting_names::kCustomSharpenStrength, true};
        case 1:
            return {&Settings::denoiseStrength, &Settings::customDenoiseStrength,
                    setting_names::kCustomDenoiseStrength, true};
        case 2:
            return {&Settings::vibranceStrength, &Settings::customVibranceStrength,
                    setting_names::kCustomVibranceStrength, false};
        case 3:
            return {&Settings::contrastStrength, &Settings::customContrastStrength,
                    setting_names::kCustomContrastStrength, false};
        default:
            return {&Settings::brightnessBoost, &Settings::customBrightnessBoost,
                    setting_names::kCustomBrightnessBoost, false};
    }
}

}  // namespace

void applyFineTuneValue(Settings& settings, int slider, float value) {
    const SliderFields f = sliderFields(slider);
    settings.*f.current = value;
    settings.*f.custom = value;
    if (f.clarity)
        settings.clarityPreset = ClarityPreset::Custom;
    else
        settings.colorPreset = ColorPreset::Custom;
    settings.notifyListeners();
}

void commitFineTuneValue(Settings& settings, int slider) {
    const SliderFields f = sliderFields(slider);
    writeSettingFloat(f.registryName, settings.*f.custom);
    settings.captureProfile();
}
