// SPDX-License-Identifier: MIT
// What a row conversion works from: the stored page as the inspection
// settled it, the bitmap's shape, and the one table of the sample layouts
// that are converted row by row (and, beside it, the table of compressions).
//
// To add a layout:
// 1. A row in kRowLayouts (row_convert.cpp). The first row that takes a
//    page is its layout, so a row for pages with alpha, or CMYK only, goes
//    before the general row of the same samples and bits.
// 2. Its conversion beside the others there: a StoredRow in, a bitmap row
//    of the plan's stride out, mirrored when the page says so.
// 3. The plain kernel in row_kernels.cpp, the rule written out; where a
//    wide loop pays, one in wide_kernels.cpp that converts the first
//    pixels it can and answers how many, the plain kernel doing the rest.
// 4. A catalogue entry (tests/support/catalogue.cpp), so that the page is
//    decoded against libtiff's RGBA reader in both builds and by the
//    comparison of the builds.
// 5. A row of the ConvertRowTable cases (tests/row_convert_test.cpp), and
//    with a wide loop, the layout in ConvertRow.AgreesWithThePlainRules.
#pragma once

#include <tiffio.h>

#include <cstdint>

#include "vellum/qxr.h"

// The current page as its directory describes it.
struct StoredPage {
    PageInfo info = {};        // what the host sees; the height counts repeated rows
    uint16_t photometric = 0;  // PhotometricInterpretation as read, 0 when absent
    // EXTRASAMPLE_ASSOCALPHA or EXTRASAMPLE_UNASSALPHA when the sample after
    // the colour is alpha, which is composited over white; 0 otherwise.
    uint16_t alpha = 0;
    // The values a one-channel sample can take, at most 256: the colour
    // map's entries or the grey levels. 0 for colour pages.
    uint16_t levels = 0;
    // The library's colour map arrays, valid while its directory is current;
    // none without a ColorMap tag.
    const uint16_t* colorMap[3] = {nullptr, nullptr, nullptr};
    int32_t rowRepeat = 1;  // bitmap rows from each stored row
    bool rgba = false;      // read whole by libtiff's RGBA reader
    // On the RGBA path, the raster's colour of an alpha page is as stored,
    // not premultiplied.
    bool rasterStraight = false;
    bool topDown = true;  // stored row 0 is the top of the picture
    bool mirror = false;  // stored rows run right to left
    // Stored in tiles: off the RGBA path, rows come from a band of tiles.
    bool tiled = false;

    int32_t StoredHeight() const { return info.height / rowRepeat; }
};

// The bitmap a decode delivers.
struct BitmapShape {
    int32_t width = 0;
    int32_t height = 0;
    uint16_t bitsPerChannel = 0;  // 1, 4 or 8
    uint16_t channels = 0;        // 1: indexes or grey levels; 3: blue, green, red
    uint16_t paletteEntries = 0;
    uint32_t stride = 0;    // bytes a row, a multiple of 4
    uint32_t rowBytes = 0;  // bytes of a row that carry pixels; the rest is zeroed

    uint16_t BitsPerPixel() const { return uint16_t(bitsPerChannel * channels); }
};

// One stored row as its conversion sees it.
struct StoredRow {
    const uint8_t* samples;
    const StoredPage& page;
    uint32_t width;
    uint32_t stride;
};

// A sample layout read row by row: the stored pages it takes, the bitmap
// row it gives and its conversion. The first row of the table that takes a
// page is its layout.
struct RowLayout {
    enum class Pages : uint8_t { OneChannel, Gray, Palette, Colour };
    uint16_t samples;
    uint16_t bits;
    Pages pages;
    bool separatedOnly;  // CMYK pages only
    bool alphaOnly;      // pages whose alpha is composited only
    uint16_t bitsPerChannel;
    uint16_t channels;
    bool asStored;  // stored rows are bitmap rows already
    void (*convert)(const StoredRow& row, uint8_t* destination);
};

// How pages of a compression are read: row by row, or whole by libtiff's
// RGBA reader. Refused (at open, or when the page is chosen) for a code
// not in the table, or whose codec this build's libtiff lacks.
enum class CompressionRead : uint8_t { Refused, Rows, Whole };
CompressionRead ReadOfCompression(uint16_t compression);

// The layout that converts the page's stored rows, or none.
const RowLayout* FindRowLayout(const StoredPage& page);
// Whether some layout has samples of this depth, or this many a pixel;
// other pages are read by libtiff's RGBA reader.
bool HasRowDepth(uint16_t bits);
bool HasRowSampleCount(uint16_t samples);

// The shape of a decode of a page, worked out before anything is allocated.
struct DecodePlan {
    int32_t result = QXR_OK;
    BitmapShape shape;
    const RowLayout* rows = nullptr;  // the scanline path's layout; none on the RGBA path
    bool copyRows = false;            // stored rows are copied, not converted
    uint32_t readRowBytes = 0;
    uint32_t rasterPixels = 0;
};
// `tiff`, when given, also holds the decode to the size of the strip or
// tile libtiff's RGBA reader decodes into.
DecodePlan PlanDecode(const StoredPage& page, TIFF* tiff);

// Converts a stored row into a bitmap row of the plan's stride, never the
// stored row itself, mirrored where the page says so. Answers
// QXR_ERR_UNSUPPORTED, writing nothing, when the plan has no layout.
int32_t ConvertRow(const DecodePlan& plan, const StoredPage& page, const uint8_t* stored,
                   uint8_t* destination);
// Stored row `stored` (0 is the top) of the RGBA raster, whose first row is
// the bottom of the picture, as a bitmap row.
void ExtractRgbaRow(const StoredPage& page, const uint32_t* raster, int32_t stored,
                    uint8_t* destination);
