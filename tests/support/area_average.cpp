// SPDX-License-Identifier: MIT

#include "tests/support/area_average.h"

#include <cstddef>

namespace fixture {

namespace {

// Averages in whole numbers only: positions are scaled so that a source pixel measures w by h
// units and an output pixel W by H, which puts every edge on an integer. AreaAverage walks the
// source pixels under each output pixel, Overlap gives the shared length along one axis, and the
// weighted sum is divided with rounding.
uint64_t Overlap(uint64_t a0, uint64_t a1, uint64_t b0, uint64_t b1) {
    const uint64_t lo = a0 > b0 ? a0 : b0;
    const uint64_t hi = a1 < b1 ? a1 : b1;
    return hi > lo ? hi - lo : 0;
}

}  // namespace

std::vector<uint8_t> AreaAverage(const std::vector<uint8_t>& source, int W, int H, int w, int h,
                                 int ch) {
    std::vector<uint8_t> out(size_t(w) * h * ch);
    for (int j = 0; j < h; ++j) {
        for (int i = 0; i < w; ++i) {
            for (int c = 0; c < ch; ++c) {
                uint64_t sum = 0;
                // Starts at the source row that holds the output pixel's top edge. With H = 5 and
                // h = 2, j = 1 covers units 5 to 10 and starts at row 2, whose units 4 to 6 count
                // half.
                for (int y = int(uint64_t(j) * H / h);
                     y < H && uint64_t(y) * h < uint64_t(j + 1) * H; ++y) {
                    const uint64_t oy = Overlap(uint64_t(y) * h, uint64_t(y + 1) * h,
                                                uint64_t(j) * H, uint64_t(j + 1) * H);
                    for (int x = int(uint64_t(i) * W / w);
                         x < W && uint64_t(x) * w < uint64_t(i + 1) * W; ++x) {
                        const uint64_t ox = Overlap(uint64_t(x) * w, uint64_t(x + 1) * w,
                                                    uint64_t(i) * W, uint64_t(i + 1) * W);
                        sum += source[(size_t(y) * W + x) * ch + c] * ox * oy;
                    }
                }
                // The weights add up to W times H, the area of one output pixel in units; adding
                // half of it rounds to nearest.
                const uint64_t total = uint64_t(W) * H;
                out[(size_t(j) * w + i) * ch + c] = uint8_t((sum + total / 2) / total);
            }
        }
    }
    return out;
}

}  // namespace fixture
