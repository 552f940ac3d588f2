// Reading PNG files back with libpng, for tests of what the host writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/bitmap_reader.h"

namespace fixture {

struct PngImage {
    bool ok = false;
    std::string error;
    uint32_t width = 0;
    uint32_t height = 0;
    int colourType = -1;  // PNG_COLOR_TYPE_*
    int bitDepth = 0;
    std::vector<Rgb> pixels;  // top row first, through the palette
};

PngImage ReadPng(const std::vector<uint8_t>& file);

}  // namespace fixture
