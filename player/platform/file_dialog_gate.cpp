/*
 * Default answers: each request goes unchanged to the matching system dialog.
 */
#include "platform/file_dialog_gate.h"

namespace platform {

std::vector<std::wstring> answerOpenDialog(const OpenDialogRequest& request) {
    return systemOpenDialog(request);
}

std::wstring answerSaveDialog(const SaveDialogRequest& request) {
    return systemSaveDialog(request);
}

}  // namespace platform
