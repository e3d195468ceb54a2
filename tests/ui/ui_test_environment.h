#pragma once
// The ui tests' private user folders and registry, the settings in a chosen
// interface language, and the toolkit application text measurement needs.

#include "core/localization.h"

class Settings;

namespace ui_test {

// Sets the interface language for the lifetime of the object.
class LanguageScope {
public:
    explicit LanguageScope(UiLanguage language);
    ~LanguageScope();

private:
    UiLanguage m_previous;
};

// Makes the offscreen toolkit application once (fonts for measuring and drawing).
void ensureApplication();

}  // namespace ui_test
