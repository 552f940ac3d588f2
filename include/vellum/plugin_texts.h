// SPDX-License-Identifier: MIT
// The plug-in's own words: its description records and its About box,
// which the host prints where there is no dialog to show them in.
#pragma once

#define VELLUM_TEXT_PLUGIN_DESCRIPTION "EPS Image Import Library"
#define VELLUM_TEXT_FORMAT_DESCRIPTION "Encapsulated PostScript"
// The About box's texts.
#define VELLUM_TEXT_ABOUT_CAPTION "About VELLUM"
#define VELLUM_TEXT_ABOUT_FRAME "EPS Thumbnail Decoding Plug-in"
#define VELLUM_TEXT_ABOUT_VERSION "Version 1.0"
#define VELLUM_TEXT_ABOUT_NOTICE "Free, without warranty"
