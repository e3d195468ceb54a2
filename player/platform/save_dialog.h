#pragma once
// The system's file-save dialog, modal over the active window. GUI thread only.

#include <string>
#include <utility>
#include <vector>

namespace platform {

struct SaveDialogRequest {
    std::wstring title;
    // (label, pattern), e.g. ("ZIP Archive (*.zip)", "*.zip"), in the order shown.
    std::vector<std::pair<std::wstring, std::wstring>> filters;
    std::wstring defaultExtension;  // without the dot; added when the name has none
    std::wstring suggestedName;     // file name only
};

// The chosen local path; empty when the user cancelled or the dialog could not be shown.
// The dialog asks before an existing file is replaced.
std::wstring showSaveDialog(const SaveDialogRequest& request);

}  // namespace platform
