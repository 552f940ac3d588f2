// SPDX-License-Identifier: MIT
// Images: the packed DIB's header, and a DIB put together from rows.

#include "host/images/dib.h"

#include <cstring>
#include <new>

// Translates between a packed DIB in memory and the facts about it. Reading turns header fields
// into a layout of sizes and offsets; the other way, a decode start becomes header and palette
// bytes, and RowDib adds the rows. Both directions share one arrangement: header, four bytes for
// each palette entry, then rows one stride apart. RowDib takes its full size when constructed, so
// placing a row is just a copy and rows may come in any order.
DibLayout ReadDibLayout(const uint8_t* dib) {
    DibLayout layout;
    layout.width = int32_t(Read32(dib + 4));
    const int32_t height = int32_t(Read32(dib + 8));
    layout.bottomUp = height > 0;
    layout.rows = height < 0 ? -height : height;
    layout.bitsPerPixel = int32_t(uint32_t(dib[14]) | uint32_t(dib[15]) << 8);
    // The count is taken as the header gives it: 0 means no palette, and pixels then follow the
    // header directly. With 256 entries and a 40-byte header they start at 40 + 4 * 256 = 1064.
    layout.paletteEntries = int32_t(Read32(dib + 32));
    layout.paletteAt = Read32(dib);
    layout.pixelsAt = layout.paletteAt + 4 * uint32_t(layout.paletteEntries);
    layout.stride = BitmapStride(layout.width, layout.bitsPerPixel);
    return layout;
}

std::vector<uint8_t> DibHeader(const DecodeStartInfo& start) {
    std::vector<uint8_t> bytes(40 + 4 * size_t(start.paletteEntries));
    BITMAPINFOHEADER header = {};
    header.biSize = 40;
    header.biWidth = start.width;
    header.biHeight = start.height;
    header.biPlanes = 1;
    header.biBitCount = WORD(start.bitsPerPixel);
    header.biCompression = BI_RGB;
    header.biClrUsed = DWORD(start.paletteEntries);
    memcpy(bytes.data(), &header, 40);
    memcpy(bytes.data() + 40, start.palette, bytes.size() - 40);
    return bytes;
}

RowDib::RowDib(const DecodeStartInfo& start)
    : rowsAt_(40 + 4 * size_t(start.paletteEntries)),
      stride_(BitmapStride(start.width, start.bitsPerPixel)),
      height_(start.height),
      rowOrder_(start.rowOrder) {
    // Header and palette must be in before the resize, which keeps them and adds zeroed rows
    // behind. A row that is never placed therefore stays zero.
    bytes_ = DibHeader(start);
    // A 32-bit process cannot hold every page: its size must not wrap.
    const uint64_t size = rowsAt_ + uint64_t(start.height > 0 ? start.height : 0) * stride_;
    if (size > bytes_.max_size()) throw std::bad_alloc();
    bytes_.resize(size_t(size), 0);
}

// `pictureRow` must lie in 0 to height_ - 1, and `row` must hold a whole stride, padding included.
void RowDib::PlaceAt(int32_t pictureRow, const uint8_t* row) {
    // The bitmap's first row is the bottom of the picture.
    const int32_t place = PictureRow(ROWS_BOTTOM_FIRST, height_, pictureRow);
    memcpy(bytes_.data() + rowsAt_ + size_t(place) * stride_, row, stride_);
}
