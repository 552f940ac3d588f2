// SPDX-License-Identifier: MIT
// An image open in the plug-in, served from one host file.
#pragma once

#include "host/session/plugin_library.h"
#include "host/session/served_file.h"

// Closed when it goes out of scope.
class OpenImage {
public:
    OpenImage(PluginLibrary& plugin, HostFile& file) : plugin_(plugin), source_(file.Source()) {}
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
