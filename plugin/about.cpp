// SPDX-License-Identifier: MIT

#include "plugin/about.h"

#include "plugin/module.h"
#include "plugin/resource_ids.h"

namespace {

// A coordinate past the far edge moves back so the far edge is just inside;
// one before 0, or one that cannot fit at all, goes to 0.
LONG KeepInside(LONG position, LONG limit) {
    if ((position < limit ? position : limit) < 0) return 0;
    if (position >= limit) return limit;
    return position;
}

// Systems without the multi-monitor metrics answer 0 for them.
int ScreenMetric(int virtualIndex, int screenIndex) {
    int value = GetSystemMetrics(virtualIndex);
    return value != 0 ? value : GetSystemMetrics(screenIndex);
}

void CentreDialog(HWND dialog) {
    HWND reference = GetParent(dialog);
    if (!IsWindow(reference) || IsIconic(reference)) reference = GetDesktopWindow();
    RECT referenceRect = {}, dialogRect = {};
    GetWindowRect(reference, &referenceRect);
    GetWindowRect(dialog, &dialogRect);
    POINT at =
        CentredPosition(referenceRect, dialogRect, ScreenMetric(SM_CXVIRTUALSCREEN, SM_CXSCREEN),
                        ScreenMetric(SM_CYVIRTUALSCREEN, SM_CYSCREEN));
    SetWindowPos(dialog, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

POINT CentredPosition(RECT reference, RECT dialog, int virtualWidth, int virtualHeight) {
    // Both edge pixels count, so a dialog pulled back from the far edge ends
    // one pixel inside it.
    LONG width = dialog.right - dialog.left + 1;
    LONG height = dialog.bottom - dialog.top + 1;
    POINT at;
    at.x = KeepInside((reference.left + reference.right) / 2 - width / 2, virtualWidth - width);
    at.y = KeepInside((reference.top + reference.bottom) / 2 - height / 2, virtualHeight - height);
    return at;
}

INT_PTR CALLBACK AboutProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            CentreDialog(dialog);
            return TRUE;  // the system then gives OK the focus
        case WM_COMMAND:
            if (HIWORD(wParam) == 0 && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
                EndDialog(dialog, LOWORD(wParam));
                return TRUE;
            }
            return FALSE;
        default:
            return FALSE;
    }
}

void ShowAboutDialog(HWND parent) {
    DialogBoxParamA(VellumModule(), MAKEINTRESOURCEA(IDD_ABOUT), parent, AboutProc, 0);
}
