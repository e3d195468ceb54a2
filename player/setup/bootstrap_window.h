#pragma once
// The runtime-setup window's behaviour: its two forms (download, or the first
// engine build alone), its states (idle, running, cancelling), the language
// list, and the start, cancel and exit of the worker.

#include "setup/bootstrap_worker.h"

namespace setup {

// Shows the window for `state` and runs it until it is gone. False when it
// could not be created. The outcome is state.success.
[[nodiscard]] bool runBootstrapWindow(BootstrapState& state);

// The whole start-up check: sets capable and runs the setup window when needed; the
// decision, when asked for, tells why. False ends the program.
[[nodiscard]] bool runRuntimeSetup(const StartupEnvironment& env, WorkerHooks hooks, bool& capable,
                                   StartupDecision* decision = nullptr);

}  // namespace setup
