// SPDX-License-Identifier: MIT
// The commands about the plug-in itself: its description records, its
// version beside the host's, and its About dialog.
#include <cstdio>
#include <cstring>
#include <string>

#include "host/commands/commands.h"
#include "vellum/plugin_texts.h"
#include "vellum/version.h"

int CommandPlugin(const Options& options) {
    PluginLibrary plugin;
    if (!LoadPlugin(plugin, options)) return 1;
    PlugInInfo* info = nullptr;
    plugin.QXR_GetPlugInInfo(&info);
    printf("description:        %.40s\n", info->description);
    printf("formats:            %u\n", info->formatCount);
    for (uint32_t i = 0; i < info->formatCount; ++i) {
        const FormatInfo& format = info->formats[i];
        char code[5] = {};
        memcpy(code, &format.formatCode, 4);
        printf("format code:        \"%s\" (0x%08X)\n", code, format.formatCode);
        printf("format description: %.40s\n", format.description);
        printf("short texts:        \"%.8s\", \"%s\", \"%.8s\"\n", format.shortName,
               format.extension ? format.extension : "", format.typeName);
    }
    return 0;
}

// The host's own version, then the plug-in's from its version resource; a
// plug-in that cannot be loaded or has no version fails the command.
int CommandVersion(const Options& options) {
    printf("vellum %s\n", VELLUM_VERSION);
    fflush(stdout);
    PluginLibrary plugin;
    if (!LoadPlugin(plugin, options)) return 1;
    const std::string path = options.plugin.empty() ? DefaultPluginPath() : options.plugin;
    const std::string version = plugin.Version();
    if (version.empty()) {
        fprintf(stderr, "vellum: %s has no version resource\n", path.c_str());
        return 1;
    }
    printf("plug-in %s (%s)\n", version.c_str(), path.c_str());
    return 0;
}

int CommandAbout(const Options& options) {
#if !defined(_WIN32)
    // No window to show it in: its text instead.
    (void)options;
    printf(
        "The About dialog is the Windows plug-in's (vellum.dll). It reads:\n"
        "  " VELLUM_TEXT_ABOUT_CAPTION "\n  " VELLUM_TEXT_ABOUT_FRAME
        "\n  " VELLUM_TEXT_ABOUT_VERSION "\n  " VELLUM_TEXT_ABOUT_NOTICE "\n  [OK]\n");
    return 0;
#else
    PluginLibrary plugin;
    if (!LoadPlugin(plugin, options)) return 1;
    plugin.QXR_ShowPlugInDialog(nullptr);
    return 0;
#endif
}
