#pragma once
// The desktop's services for the interface: opening a web address in the
// default browser, and the toolkit's own translations for its dialogs.
// GUI thread only.

#include <cstdint>
#include <string_view>

namespace platform {

// Hands an http(s) address to the desktop's URL handler; false when it is
// not http(s) or nothing took it.
bool openUrlInBrowser(std::string_view url);

// What a caret's blink is on this desktop.
inline constexpr uint32_t kCaretNeverBlinks = 0xFFFFFFFFu;

// Milliseconds the text caret stays shown (and then hidden) in one blink, from the
// desktop's cursor flash time; kCaretNeverBlinks when the desktop turned blinking off.
uint32_t caretBlinkTimeMs();

// Makes the toolkit's own texts (the buttons and labels of the open, save and
// folder dialogs) follow `languageCode` ("ja", "pt-BR", "zh-Hant", "en", ...),
// replacing the previous choice. False when no translation exists for it
// (English needs none).
bool setToolkitLanguage(std::string_view languageCode);

}  // namespace platform
