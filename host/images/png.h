// SPDX-License-Identifier: MIT
// PNG files written row by row with libpng, in the shape of the bitmap they
// come from: palette or grey pages keep their bit depth, 24-bit rows become
// RGB, and the top row comes first whatever order the rows arrive in.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "vellum/qxr.h"

struct PngFormat {
    enum Colour { kGrey, kRgb, kPalette };
    int32_t width = 0;
    int32_t height = 0;
    Colour colour = kRgb;
    int bitDepth = 8;              // 1, 2, 4 or 8
    bool bgr = false;              // three samples in a bitmap row's order: blue, green, red
    std::vector<uint8_t> palette;  // red, green, blue for each entry
};

// The PNG shape of bitmap rows: a palette that is the plain grey ramp of its
// depth becomes a grey PNG, any other a palette PNG of the same depth, and
// 24-bit rows RGB taken in blue-green-red order.
PngFormat BitmapPngFormat(int32_t width, int32_t height, int32_t bitsPerPixel,
                          const RGBQUAD* palette, int32_t paletteEntries);

class PngWriter {
public:
    PngWriter();
    ~PngWriter();
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;

    // Writes the header to `file`. Answers false and says why in `error`.
    bool Start(FILE* file, const PngFormat& format, std::string* error);
    // Row y, counted from the top, in the format's packing (bitmap rows as
    // they are; padding past the pixels is ignored). Rows may come in any
    // order: a row ahead of the next one to write waits in memory until
    // the rows before it have come.
    bool PutRow(int32_t y, const uint8_t* row, std::string* error);
    // Ends the file once every row has come.
    bool Finish(std::string* error);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// A whole packed DIB (header, palette, rows bottom-up or top-down) as PNG.
bool WritePng(FILE* file, const uint8_t* dib, std::string* error);
