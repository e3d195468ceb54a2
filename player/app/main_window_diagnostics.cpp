// The diagnostics export command (Help menu).

#include "app/main_window.h"
#include "core/localization.h"
#include "core/text_utils.h"
#include "diagnostics/diagnostics_export.h"

void MainWindow::exportDiagnosticLogs() {
    dialogOpen = true;  // auto-hide stays off while the save dialog is open
    std::wstring path;
    const bool ok = exportDiagnosticsZip(path);
    dialogOpen = false;
    if (ok)
        showToast(formatLocalized(51, lastPathComponent(path).c_str()), 2.5, false);
    else if (!path.empty())
        showToast(localizedText(49), 2.5, false);
    // An empty path: the dialog was cancelled or could not open; nothing to say.
}
