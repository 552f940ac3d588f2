// Resource ids and texts, shared by the resource script and the native build.
#pragma once

#define IDS_PLUGIN_DESCRIPTION 1
#define IDS_FORMAT_DESCRIPTION 2
#define IDD_ABOUT 101
#define IDI_VELLUM 1

#define VELLUM_TEXT_PLUGIN_DESCRIPTION "EPS Image Import Library"
#define VELLUM_TEXT_FORMAT_DESCRIPTION "Encapsulated PostScript"
