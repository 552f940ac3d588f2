// SPDX-License-Identifier: MIT
// Packed device-independent bitmaps: their header read in one place, and put
// together from the rows that the row-by-row operations deliver.
#pragma once

#include <cstdint>
#include <vector>

#include "core/dib_rows.h"
#include "vellum/qxr.h"

// A little-endian 32-bit field.
inline uint32_t Read32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// What the header of a packed DIB says.
struct DibLayout {
    int32_t width = 0;
    int32_t rows = 0;  // the picture's height, whatever the order of rows
    bool bottomUp = true;
    int32_t bitsPerPixel = 0;
    int32_t paletteEntries = 0;
    uint32_t paletteAt = 0;  // past the header
    uint32_t pixelsAt = 0;   // past the palette
    uint32_t stride = 0;

    uint64_t size() const { return pixelsAt + uint64_t(rows) * stride; }
    // Where picture row y, counted from the top, lies in the bitmap.
    int32_t StoredRow(int32_t y) const {
        return PictureRow(bottomUp ? ROWS_BOTTOM_FIRST : ROWS_TOP_FIRST, rows, y);
    }
};

DibLayout ReadDibLayout(const uint8_t* dib);

// Size of a packed DIB (header, palette and rows) as its header describes it.
inline uint64_t PackedDibSize(const uint8_t* dib) { return ReadDibLayout(dib).size(); }

// The start of the packed DIB that the row-by-row operations describe: the
// 40-byte header and the palette.
std::vector<uint8_t> DibHeader(const DecodeStartInfo& start);

// The packed DIB that PageDecode would hand out, put together from the rows
// the row-by-row operations deliver: header and palette from the decode
// start, then each row at its place by the row order.
class RowDib {
public:
    explicit RowDib(const DecodeStartInfo& start);
    // The `delivered`-th row (0-based, in the order of delivery).
    void Place(int32_t delivered, const uint8_t* row) {
        PlaceAt(PictureRow(rowOrder_, height_, delivered), row);
    }
    // The row `pictureRow` rows from the top.
    void PlaceAt(int32_t pictureRow, const uint8_t* row);
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    size_t rowsAt_;
    uint32_t stride_;
    int32_t height_;
    int32_t rowOrder_;
};
