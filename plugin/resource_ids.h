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

#define VELLUM_TEXT_PLUGIN_DESCRIPTION "EPS Image Import Library"
#define VELLUM_TEXT_FORMAT_DESCRIPTION "Encapsulated PostScript"
// The About box's texts, which the host prints where there is no dialog.
#define VELLUM_TEXT_ABOUT_CAPTION "About VELLUM"
#define VELLUM_TEXT_ABOUT_FRAME "EPS Thumbnail Decoding Plug-in"
#define VELLUM_TEXT_ABOUT_VERSION "Version 1.0"
#define VELLUM_TEXT_ABOUT_NOTICE "Free, without warranty"
