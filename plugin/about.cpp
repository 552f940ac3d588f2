#include "plugin/about.h"

// The dialog itself comes with its resources.
void ShowAboutDialog(HWND) {}
