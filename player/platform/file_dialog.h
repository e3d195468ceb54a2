#pragma once
// The system's file-open and file-save dialogs, modal over the active window.
// A dialog opens in the folder its request names, else in the folder of the
// file the player shows, else in the folder of the last choice made in a
// dialog this run, else in the home folder; a folder that no longer exists is
// passed over. GUI thread only.

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

struct OpenDialogRequest {
    std::wstring title;
    // (label, patterns separated by ';'), e.g. ("Video Files (*.mp4)", "*.mp4"); file mode only.
    std::vector<std::pair<std::wstring, std::wstring>> filters;
    std::wstring startFolder;  // "" for the dialog's own choice
    bool folders = false;      // pick existing folders (one or several) instead of files
};

// The chosen local paths in the order the dialog gives them; empty when the
// user cancelled or the dialog could not be shown.
std::vector<std::wstring> showOpenDialog(const OpenDialogRequest& request);

struct SaveDialogRequest {
    std::wstring title;
    std::pair<std::wstring, std::wstring> filter;  // (label, patterns), as above
    std::wstring defaultExtension;                 // without the dot; added when the name has none
    std::wstring proposedName;                     // file name shown at first
    std::wstring startFolder;                      // "" for the folder chosen as above
    // Offered after `filter`, in this order.
    std::vector<std::pair<std::wstring, std::wstring>> moreFilters;
};

// The chosen local path; empty when the user cancelled or the dialog could not be shown.
std::wstring showSaveDialog(const SaveDialogRequest& request);

// The path of the file the player shows ("" for none), asked for when a dialog opens.
void setDialogCurrentFileSource(std::function<std::wstring()> source);
// The folder a dialog whose request names `requested` opens in.
std::wstring dialogStartFolder(const std::wstring& requested);

// A path as Qt decoded it (U+FFFD for bytes that are not UTF-8), back with the exact
// bytes of the existing file it names (see recoverFileName).
std::wstring exactFileName(std::wstring_view qtDecoded);

}  // namespace platform
