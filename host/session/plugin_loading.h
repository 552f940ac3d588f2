// SPDX-License-Identifier: MIT
// The plug-in loaded by path, as a viewer loads it, and initialised.
#pragma once

#include "host/session/options.h"
#include "host/session/plugin_library.h"

// Loads and initialises the plug-in; answers false and says why on stderr.
bool LoadPlugin(PluginLibrary& plugin, const Options& options);
