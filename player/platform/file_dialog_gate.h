#pragma once
// Where a dialog request meets the user. The player links file_dialog_gate.cpp, which shows
// the system's dialogs; test programs link their own in its place
// (tests/support/hooks/dialog_stand_ins.cpp) to answer requests themselves. Keep the default
// alone in its file: the linker skips it only when nothing else there is needed.
// GUI thread only.

#include <string>
#include <vector>

#include "platform/file_dialog.h"

namespace platform {

// The answer to a request whose start folder is filled in; what is chosen is then
// remembered as the user's choice (showOpenDialog, showSaveDialog).
std::vector<std::wstring> answerOpenDialog(const OpenDialogRequest& request);
std::wstring answerSaveDialog(const SaveDialogRequest& request);

// The system's dialogs (file_dialog.cpp): the chosen paths, or none when the user cancelled
// or no dialog could be shown.
std::vector<std::wstring> systemOpenDialog(const OpenDialogRequest& request);
std::wstring systemSaveDialog(const SaveDialogRequest& request);

}  // namespace platform
