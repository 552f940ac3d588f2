// SPDX-License-Identifier: MIT
// Reading PNG files back with libpng, for tests of what the host writes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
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

// What `write` puts into a fresh file, read back whole.
std::vector<uint8_t> WrittenFile(const std::function<void(FILE*)>& write);

}  // namespace fixture
