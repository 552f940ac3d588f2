// SPDX-License-Identifier: MIT
// Session: the plug-in loaded and initialised for a command.

#include "host/session/plugin_loading.h"

#include <cstdio>
#include <string>

// Chooses the path, loads the library and then calls QXR_Init, in that order, because the pointer
// is null until Load succeeds. A path in the options wins over the default, which is worked out
// only when none was given.
bool LoadPlugin(PluginLibrary& plugin, const Options& options) {
    std::string error;
    const std::string path = options.plugin.empty() ? DefaultPluginPath() : options.plugin;
    if (path.empty()) {
        fprintf(stderr,
                "vellum: cannot find the folder of this program, where the plug-in is; pass "
                "--plugin PATH\n");
        return false;
    }
    if (!plugin.Load(path, &error)) {
        fprintf(stderr, "vellum: %s\n", error.c_str());
        return false;
    }
    plugin.QXR_Init(nullptr);
    return true;
}
