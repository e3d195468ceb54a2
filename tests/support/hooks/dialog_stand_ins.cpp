#include "tests/support/hooks/dialog_stand_ins.h"

#include <utility>

#include "player/platform/file_dialog_gate.h"

namespace {

// --- GUI thread
test_support::DialogStandIns g_standIns;

}  // namespace

namespace test_support {

void setDialogStandIns(DialogStandIns standIns) {
    g_standIns = std::move(standIns);
}

}  // namespace test_support

namespace platform {

std::vector<std::wstring> answerOpenDialog(const OpenDialogRequest& request) {
    return g_standIns.open ? g_standIns.open(request) : systemOpenDialog(request);
}

std::wstring answerSaveDialog(const SaveDialogRequest& request) {
    return g_standIns.save ? g_standIns.save(request) : systemSaveDialog(request);
}

}  // namespace platform
