// SPDX-License-Identifier: MIT
// Loads the plug-in by path and resolves its eleven entry points, the way a
// viewer does.
#pragma once

#include <string>

#include "core/plugin_exports.h"
#include "vellum/qxr.h"

struct PluginLibrary : QxrExports {
    void* module = nullptr;

    PluginLibrary() = default;
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    // Loads the library and resolves every name. On failure answers false and
    // puts one line saying what is missing into `error`.
    bool Load(const std::string& path, std::string* error);
    void Unload();

    // The entry point with the given ordinal (Windows) or null.
    void* ByOrdinal(int ordinal) const;
    // The address of a named export, or null.
    void* ByName(const char* name) const;
    // The file version in the module's version resource ("1.0.0.1"), or
    // empty when it has none.
    std::string Version() const;
};

// Where the host looks for the plug-in: the installed one, reached from the
// program's folder, or else the one beside the program (the build tree).
// Empty when the program's folder cannot be found (Linux without /proc).
std::string DefaultPluginPath();
// The program's folder, or empty.
std::string ExecutableDirectory();
