// SPDX-License-Identifier: MIT
// What every command shares: the plug-in loaded by path, and one input file
// served to it through the data callback, open as one image.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "host/input_file.h"
#include "host/plugin_library.h"

struct Options {
    std::string plugin;
    uint32_t chunk = 0;    // 0: the whole file on the first request
    uint32_t trickle = 0;  // at most this many more bytes per request; 0: off
};

// Loads and initialises the plug-in; answers false and says why on stderr.
bool LoadPlugin(PluginLibrary& plugin, const Options& options);

// One input file, served to the plug-in through the data callback.
struct HostFile {
    std::string path;
    InputFile input;
    uint32_t chunk = 0;
    uint32_t trickle = 0;
    uint32_t served = 0;

    // Answers false and puts the line to print into `error`.
    bool Load(const Options& options, std::string* error);

    // With a trickle, a failed operation is tried again as long as the
    // attempt made more bytes arrive, as a viewer showing a file that is
    // still being downloaded does. Answers the last attempt's result.
    int32_t Retried(const std::function<int32_t()>& operation);
};

// The one-line report of a failed operation: "a.eps: open: QXR_ERR_FORMAT (-6)".
std::string CodeLine(const std::string& file, const char* operation, int32_t code);

// An image open in the plug-in; closed when it goes out of scope.
class OpenImage {
public:
    OpenImage(PluginLibrary& plugin, HostFile& file);
    ~OpenImage() { plugin_.QXR_CloseImage(decoder_); }
    OpenImage(const OpenImage&) = delete;
    OpenImage& operator=(const OpenImage&) = delete;
    int32_t Open() { return plugin_.QXR_OpenImage(&source_, &decoder_); }
    QxrDecoder decoder() const { return decoder_; }

private:
    PluginLibrary& plugin_;
    ImageSource source_;
    QxrDecoder decoder_ = nullptr;
};
