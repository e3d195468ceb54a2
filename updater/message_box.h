#pragma once
// The updater's error message: a message box when a display is there, always a line on
// stderr. KIRUN_UPDATER_NO_DIALOGS (any value) keeps it to stderr, for runs without a user.

#include <string>

namespace updater {

void showErrorMessage(const std::string& message);

}  // namespace updater
