// SPDX-License-Identifier: MIT
// Reading back the packed bitmaps the plug-in hands out, and decoding
// through the real library the ways a host can.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/session/plugin_library.h"
#include "tests/support/scripted_host.h"

namespace fixture {

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

// A packed DIB: BITMAPINFOHEADER, palette, bottom-up rows.
struct Dib {
    std::vector<uint8_t> bytes;

    int32_t width() const;
    int32_t height() const;
    int bitCount() const;
    uint32_t colours() const;
    uint32_t stride() const;
    Rgb PaletteEntry(uint32_t index) const;
    // The pixel at column x of row y, counted from the top of the picture,
    // through the palette where there is one.
    Rgb At(int32_t x, int32_t y) const;
    const uint8_t* Row(int32_t yFromTop) const;
};

struct Decoded {
    int32_t result = QXR_ERR_FAILED;
    Dib dib;
};

// PageDecode of the current page; the block is copied out and freed. With
// `retrying`, a failed call is tried again as ScriptedHost::Retried does.
Decoded DecodeWhole(PluginLibrary& plugin, QxrDecoder decoder, ScriptedProgress* progress = nullptr,
                    ScriptedHost* retrying = nullptr);
// The row-by-row operations, assembled into the same packed DIB; with
// `retrying`, the start and each step are retried.
Decoded DecodeRows(PluginLibrary& plugin, QxrDecoder decoder, ScriptedHost* retrying = nullptr);

}  // namespace fixture
