// Fine-tune sliders: values are live on every move, the store is written once
// when the drag ends.

#include <gtest/gtest.h>

#include <bit>

#include "app/fine_tune.h"
#include "core/playback_options.h"
#include "core/settings.h"
#include "platform/registry.h"

namespace {

// Reads the raw 32-bit value stored under the settings key, so a stored float is compared by its
// bits, e.g. against std::bit_cast<uint32_t>(0.3f).
std::optional<uint32_t> stored(const wchar_t* name) {
    return platform::registry::queryDword(kSettingsKeyPath, name);
}

TEST(FineTune, DragIsLiveAndStoredOnceAtTheEnd) {
    Settings& settings = Settings::instance();
    int notified = 0;
    settings.changeListeners.push_back([&] { ++notified; });
    settings.clarityPreset = ClarityPreset::Balanced;
    settings.colorPreset = ColorPreset::Balanced;

    // Slider 0 drives sharpening: each apply sets both the live and the custom strength, switches
    // clarity to Custom and calls every listener, so two moves leave notified at 2 while color
    // stays Balanced.
    applyFineTuneValue(settings, 0, 0.2f);
    applyFineTuneValue(settings, 0, 0.3f);
    EXPECT_FLOAT_EQ(settings.sharpenStrength, 0.3f);
    EXPECT_FLOAT_EQ(settings.customSharpenStrength, 0.3f);
    EXPECT_EQ(settings.clarityPreset, ClarityPreset::Custom);
    EXPECT_EQ(settings.colorPreset, ColorPreset::Balanced);
    EXPECT_EQ(notified, 2);
    // The check only says 0.3f is not stored yet, so it holds whether the name has no value or
    // some other one.
    EXPECT_NE(stored(setting_names::kCustomSharpenStrength),
              std::bit_cast<uint32_t>(0.3f));  // nothing written yet

    commitFineTuneValue(settings, 0);
    EXPECT_EQ(stored(setting_names::kCustomSharpenStrength), std::bit_cast<uint32_t>(0.3f));

    struct Row {
        int slider;
        // A pointer to member lets each row name the live field its slider changes.
        float Settings::*current;
        const wchar_t* name;
    };
    const Row rows[] = {{1, &Settings::denoiseStrength, setting_names::kCustomDenoiseStrength},
                        {2, &Settings::vibranceStrength, setting_names::kCustomVibranceStrength},
                        {3, &Settings::contrastStrength, setting_names::kCustomContrastStrength},
                        {4, &Settings::brightnessBoost, setting_names::kCustomBrightnessBoost}};
    // Sliders 1 to 4 repeat the same apply-then-commit check with 0.125f, one stored name each.
    for (const Row& row : rows) {
        applyFineTuneValue(settings, row.slider, 0.125f);
        EXPECT_FLOAT_EQ(settings.*row.current, 0.125f) << row.slider;
        EXPECT_NE(stored(row.name), std::bit_cast<uint32_t>(0.125f)) << row.slider;
        commitFineTuneValue(settings, row.slider);
        EXPECT_EQ(stored(row.name), std::bit_cast<uint32_t>(0.125f)) << row.slider;
    }
    // After the color sliders have been applied, the color preset has become Custom.
    EXPECT_EQ(settings.colorPreset, ColorPreset::Custom);
}

}  // namespace
