#pragma once
// The open and save dialogs answered by the test. A test program gets this by linking
// player_test_dialog_stand_ins, whose answers take the place of the player's dialogs.

#include <functional>
#include <string>
#include <vector>

#include "player/platform/file_dialog.h"

namespace test_support {

struct DialogStandIns {
    std::function<std::vector<std::wstring>(const platform::OpenDialogRequest&)> open;
    std::function<std::wstring(const platform::SaveDialogRequest&)> save;
};

// While set, each dialog request goes to the stand-in of its kind instead of the system's
// dialog: it gets the request with its start folder filled in, and its choice is remembered
// as the user's. Empty functions bring the system's dialogs back. GUI thread only.
void setDialogStandIns(DialogStandIns standIns);

}  // namespace test_support
