// SPDX-License-Identifier: MIT
// The two rules of a bitmap's rows that every reader of the plug-in's
// output shares: how long a stored row is, and where a delivered row goes.
#pragma once

#include <cstdint>

#include "vellum/qxr.h"

// Bytes per row of a bitmap: whole 32-bit words. In 64 bits for sizes not
// yet checked; the plug-in, the host, the bench and the fuzz target all
// count rows this way.
inline uint64_t BitmapStride64(uint64_t width, uint64_t bitsPerPixel) {
    return (width * bitsPerPixel + 31) / 32 * 4;
}
inline uint32_t BitmapStride(int32_t width, int32_t bitsPerPixel) {
    return uint32_t(BitmapStride64(uint32_t(width), uint32_t(bitsPerPixel)));
}

// The picture row, counted from the top, of the `delivered`-th row (0-based)
// of a page whose rows come in `rowOrder`.
inline int32_t PictureRow(int32_t rowOrder, int32_t height, int32_t delivered) {
    return rowOrder == ROWS_TOP_FIRST ? delivered : height - 1 - delivered;
}
