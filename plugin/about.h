// The About box.
#pragma once

#include "plugin/qxr.h"

void ShowAboutDialog(HWND parent);
