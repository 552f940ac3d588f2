// SPDX-License-Identifier: MIT
// The About box: a modal dialog from resource IDD_ABOUT, centred over the
// window the host names and kept on the screen.
#pragma once

#include "vellum/qxr.h"

// Runs the dialog modally over `parent`; whatever it ends with is dropped.
void ShowAboutDialog(HWND parent);

// The dialog procedure: centres the dialog as it opens, and ends it with
// IDOK or IDCANCEL (OK, Esc, the close box).
INT_PTR CALLBACK AboutProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Where the dialog's top-left corner goes: centred on `reference` (screen
// rectangles as GetWindowRect gives them), then pulled back inside a
// virtual screen of the given size, measured from (0, 0).
POINT CentredPosition(RECT reference, RECT dialog, int virtualWidth, int virtualHeight);
