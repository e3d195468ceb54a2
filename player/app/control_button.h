#pragma once
// The control bar's buttons live with the on-screen interface.

#include "ui/control_button.h"
