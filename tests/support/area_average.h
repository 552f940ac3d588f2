// SPDX-License-Identifier: MIT
// Thumbnails straight from their definition: each output pixel is the mean
// of the source area it covers, every source pixel weighted by the part of
// it inside, the picture held whole.
#pragma once

#include <cstdint>
#include <vector>

namespace fixture {

// `source`: W x H pixels of `ch` samples, top row first; the answer w x h.
std::vector<uint8_t> AreaAverage(const std::vector<uint8_t>& source, int W, int H, int w, int h,
                                 int ch);

}  // namespace fixture
