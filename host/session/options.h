// SPDX-License-Identifier: MIT
// The options every command takes: which plug-in, and how the file is served.
#pragma once

#include <cstdint>
#include <string>

struct Options {
    std::string plugin;
    uint32_t chunk = 0;    // 0: the whole file on the first request
    uint32_t trickle = 0;  // at most this many more bytes per request; 0: off
};
