#pragma once
// The updater's error message: a message box when a display is there, always a line on
// stderr.

#include <string>

namespace updater {

void showErrorMessage(const std::string& message);

}  // namespace updater
