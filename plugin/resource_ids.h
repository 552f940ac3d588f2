// SPDX-License-Identifier: MIT
// Resource ids and texts, shared by the resource script and the native build.
#pragma once

#define IDS_PLUGIN_DESCRIPTION 1
#define IDS_FORMAT_DESCRIPTION 2
#define IDD_ABOUT 101
#define IDI_VELLUM 1
// Controls nobody refers to by id.
#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
// The predefined control classes by their atoms, as a dialog template keeps
// them (windres would store a quoted class name as a string).
#define VELLUM_CLASS_BUTTON 0x0080
#define VELLUM_CLASS_STATIC 0x0082

#include "vellum/plugin_texts.h"
