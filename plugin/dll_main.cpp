// SPDX-License-Identifier: MIT
// The DLL's entry point, apart from the exports so that a library linking
// them in (the Explorer provider) keeps its own.
#include "plugin/module.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        SetVellumModule(instance);
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}
