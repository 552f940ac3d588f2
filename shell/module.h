// SPDX-License-Identifier: MIT
// What the provider's parts share: the class's identity, the module's
// handle, and the count that tells COM whether the DLL may be unloaded.
#pragma once

#include <windows.h>

constexpr CLSID CLSID_VellumThumbnailProvider = {
    0x52af8021, 0xf897, 0x4cf2, {0xa4, 0x4b, 0xd9, 0xe3, 0x22, 0x4b, 0x0b, 0xee}};
constexpr const wchar_t* kProviderClsid = L"{52AF8021-F897-4CF2-A44B-D9E3224B0BEE}";
// The shell's category of thumbnail handlers (IThumbnailProvider's IID).
constexpr const wchar_t* kThumbnailHandler = L"{E357FCCD-A995-4576-B01F-234630154E96}";

HMODULE ShellModule();

// Objects alive and server locks held; the DLL stays while either counts.
void ModuleAddRef();
void ModuleRelease();
