// SPDX-License-Identifier: MIT
// The table of sample layouts converted row by row, and the conversion of
// one stored or raster row into a bitmap row.
#include "decoder/row_convert.h"

#include <cstring>

#include "decoder/row_kernels.h"

namespace {

using Pages = RowLayout::Pages;

bool Inverted(const StoredPage& page) {
    return page.photometric == PHOTOMETRIC_MINISWHITE || page.photometric == PHOTOMETRIC_SEPARATED;
}

bool Separated(const StoredPage& page) { return page.photometric == PHOTOMETRIC_SEPARATED; }

bool Associated(const StoredPage& page) { return page.alpha == EXTRASAMPLE_ASSOCALPHA; }

void Copy(const StoredRow& row, uint8_t* out) { memcpy(out, row.samples, row.stride); }

void Unpack2(const StoredRow& row, uint8_t* out) { Unpack2Bit(row.samples, out, row.width); }

void Gray12(const StoredRow& row, uint8_t* out) { Reduce12To8(row.samples, out, row.width, false); }

void Gray16(const StoredRow& row, uint8_t* out) { Reduce16To8(row.samples, out, row.width, false); }

void PaletteAlpha(const StoredRow& row, uint8_t* out) {
    PaletteAlphaOverWhite(row.samples, out, row.width, row.page.colorMap, Associated(row.page));
}

void GrayAlpha(const StoredRow& row, uint8_t* out) {
    GrayAlphaOverWhite(row.samples, out, row.width, Associated(row.page), Inverted(row.page));
}

void FirstOfTwo(const StoredRow& row, uint8_t* out) {
    for (uint32_t i = 0; i < row.width; ++i) out[i] = row.samples[2 * size_t(i)];
}

void GrayAlpha16(const StoredRow& row, uint8_t* out) {
    GrayAlpha16OverWhite(row.samples, out, row.width, Associated(row.page), Inverted(row.page));
}

void FirstOfTwo16(const StoredRow& row, uint8_t* out) { FirstOf2x16(row.samples, out, row.width); }

// Three inks and no black take the CMYK rule with K = 0: the complement.
void Rgb4(const StoredRow& row, uint8_t* out) {
    Expand4BitRgb3(row.samples, out, row.width);
    if (Separated(row.page)) InvertBytes(out, 3 * size_t(row.width));
}

void Rgb8(const StoredRow& row, uint8_t* out) {
    // The copy exchanges red and blue as it goes; the bytes after the pixels
    // are copied as they are.
    const size_t pixels = 3 * size_t(row.width);
    CopySwapRedBlue(row.samples, out, row.width);
    memcpy(out + pixels, row.samples + pixels, row.stride - pixels);
    if (Separated(row.page)) InvertBytes(out, pixels);
}

void Rgb12(const StoredRow& row, uint8_t* out) {
    Reduce12To8(row.samples, out, 3 * row.width, Inverted(row.page));
    SwapRedBlue(out, row.width);
}

void Rgb16(const StoredRow& row, uint8_t* out) {
    Reduce16To8Swap(row.samples, out, row.width, Inverted(row.page));
}

void Cmyk4(const StoredRow& row, uint8_t* out) { Cmyk4ToBgr(row.samples, out, row.width); }

void Rgba4(const StoredRow& row, uint8_t* out) {
    Rgb4AlphaOverWhite(row.samples, out, row.width, Associated(row.page));
}

void Rgbx4(const StoredRow& row, uint8_t* out) { Expand4BitRgb(row.samples, out, row.width); }

void Cmyk8(const StoredRow& row, uint8_t* out) { CmykToBgr(row.samples, out, row.width); }

void Rgba8(const StoredRow& row, uint8_t* out) {
    RgbAlphaOverWhite(row.samples, out, row.width, Associated(row.page));
}

void Rgbx8(const StoredRow& row, uint8_t* out) { RgbxToBgr(row.samples, out, row.width); }

void Cmyk16(const StoredRow& row, uint8_t* out) { Cmyk16ToBgr(row.samples, out, row.width); }

void Rgbx16(const StoredRow& row, uint8_t* out) {
    Rgbx16ToBgr(row.samples, out, row.width, row.page.alpha != 0, Associated(row.page));
}

void Cmyk1(const StoredRow& row, uint8_t* out) { Cmyk1ToBgr(row.samples, out, row.width); }

// Samples, bits; pages; CMYK only; alpha only; bitmap bits a channel,
// channels; stored rows are bitmap rows; the conversion.
constexpr RowLayout kRowLayouts[] = {
    {1, 1, Pages::OneChannel, false, false, 1, 1, true, Copy},
    {1, 4, Pages::OneChannel, false, false, 4, 1, true, Copy},
    {1, 8, Pages::OneChannel, false, false, 8, 1, true, Copy},
    {1, 2, Pages::OneChannel, false, false, 8, 1, false, Unpack2},
    // Indexes beyond 8 bits would lose their high bits: grey only.
    {1, 12, Pages::Gray, false, false, 8, 1, false, Gray12},
    {1, 16, Pages::Gray, false, false, 8, 1, false, Gray16},
    // Palette colours put on white are no palette entries.
    {2, 8, Pages::Palette, false, true, 8, 3, false, PaletteAlpha},
    {2, 8, Pages::OneChannel, false, true, 8, 1, false, GrayAlpha},
    {2, 8, Pages::OneChannel, false, false, 8, 1, false, FirstOfTwo},
    {2, 16, Pages::Gray, false, true, 8, 1, false, GrayAlpha16},
    {2, 16, Pages::Gray, false, false, 8, 1, false, FirstOfTwo16},
    {3, 4, Pages::Colour, false, false, 8, 3, false, Rgb4},
    {3, 8, Pages::Colour, false, false, 8, 3, false, Rgb8},
    {3, 12, Pages::Colour, false, false, 8, 3, false, Rgb12},
    {3, 16, Pages::Colour, false, false, 8, 3, false, Rgb16},
    {4, 4, Pages::Colour, true, false, 8, 3, false, Cmyk4},
    {4, 4, Pages::Colour, false, true, 8, 3, false, Rgba4},
    {4, 4, Pages::Colour, false, false, 8, 3, false, Rgbx4},
    {4, 8, Pages::Colour, true, false, 8, 3, false, Cmyk8},
    {4, 8, Pages::Colour, false, true, 8, 3, false, Rgba8},
    {4, 8, Pages::Colour, false, false, 8, 3, false, Rgbx8},
    {4, 16, Pages::Colour, true, false, 8, 3, false, Cmyk16},
    {4, 16, Pages::Colour, false, false, 8, 3, false, Rgbx16},
    {4, 1, Pages::Colour, true, false, 8, 3, false, Cmyk1},
};

bool Takes(Pages pages, int32_t colorType) {
    switch (pages) {
        case Pages::OneChannel:
            return colorType == PAGE_GRAY || colorType == PAGE_PALETTE;
        case Pages::Gray:
            return colorType == PAGE_GRAY;
        case Pages::Palette:
            return colorType == PAGE_PALETTE;
        case Pages::Colour:
            return colorType == PAGE_RGB;
    }
    return false;
}

struct CompressionRow {
    uint16_t compression;
    CompressionRead read;
};

// The compressions a preview is read in. The IT8 family, Pixar's film
// format and Kodak DCS have a code but no codec in any libtiff; old-style
// JPEG (6) and the newer codings no preview writer uses are left out.
constexpr CompressionRow kCompressions[] = {
    {COMPRESSION_NONE, CompressionRead::Rows},
    {COMPRESSION_CCITTRLE, CompressionRead::Rows},
    {COMPRESSION_CCITTFAX3, CompressionRead::Rows},
    {COMPRESSION_CCITTFAX4, CompressionRead::Rows},
    {COMPRESSION_LZW, CompressionRead::Rows},
    {COMPRESSION_JPEG, CompressionRead::Rows},
    {COMPRESSION_NEXT, CompressionRead::Rows},
    {COMPRESSION_CCITTRLEW, CompressionRead::Rows},
    {COMPRESSION_PACKBITS, CompressionRead::Rows},
    {COMPRESSION_THUNDERSCAN, CompressionRead::Rows},
    {COMPRESSION_PIXARLOG, CompressionRead::Rows},
    // Deflate under the code Technical Note 2 registered and under the
    // older one: libtiff decodes both with the same codec.
    {COMPRESSION_ADOBE_DEFLATE, CompressionRead::Rows},
    {COMPRESSION_DEFLATE, CompressionRead::Rows},
    // libtiff's JBIG codec decodes whole strips only, never one scanline.
    {COMPRESSION_JBIG, CompressionRead::Whole},
    {COMPRESSION_SGILOG, CompressionRead::Whole},
    {COMPRESSION_SGILOG24, CompressionRead::Whole},
};

}  // namespace

CompressionRead ReadOfCompression(uint16_t compression) {
    for (const CompressionRow& row : kCompressions) {
        if (row.compression != compression) continue;
        // A build's libtiff may lack a codec (JBIG without jbigkit).
        return TIFFIsCODECConfigured(compression) ? row.read : CompressionRead::Refused;
    }
    return CompressionRead::Refused;
}

const RowLayout* FindRowLayout(const StoredPage& page) {
    for (const RowLayout& layout : kRowLayouts) {
        if (layout.samples == page.info.samplesPerPixel && layout.bits == page.info.bitsPerSample &&
            Takes(layout.pages, page.info.colorType) &&
            (!layout.separatedOnly || Separated(page)) && (!layout.alphaOnly || page.alpha != 0)) {
            return &layout;
        }
    }
    return nullptr;
}

bool HasRowDepth(uint16_t bits) {
    for (const RowLayout& layout : kRowLayouts) {
        if (layout.bits == bits) return true;
    }
    return false;
}

bool HasRowSampleCount(uint16_t samples) {
    for (const RowLayout& layout : kRowLayouts) {
        if (layout.samples == samples) return true;
    }
    return false;
}

int32_t ConvertRow(const DecodePlan& plan, const StoredPage& page, const uint8_t* stored,
                   uint8_t* destination) {
    if (!plan.rows) return QXR_ERR_UNSUPPORTED;
    const uint32_t width = uint32_t(page.info.width);
    plan.rows->convert(StoredRow{stored, page, width, plan.shape.stride}, destination);
    if (page.mirror) {
        switch (plan.shape.BitsPerPixel()) {
            case 1:
                if (!Mirror1(destination, width)) return QXR_ERR_FAILED;
                break;
            case 4:
                Mirror4(destination, width);
                break;
            case 8:
                Mirror8(destination, width);
                break;
            case 24:
                Mirror24(destination, width);
                break;
        }
    }
    return QXR_OK;
}

void ExtractRgbaRow(const StoredPage& page, const uint32_t* raster, int32_t stored,
                    uint8_t* destination) {
    const uint32_t width = uint32_t(page.info.width);
    const uint32_t* pixel = raster + size_t(page.StoredHeight() - 1 - stored) * width;
    const bool gray = page.info.colorType == PAGE_GRAY;
    if (page.alpha) {
        // The reader's colour is premultiplied (associated) but where it is
        // as stored.
        RasterOverWhite(pixel, destination, width, gray, !page.rasterStraight);
    } else if (gray) {
        RasterToBlue(pixel, destination, width);
    } else {
        RasterToBgr(pixel, destination, width);
    }
}
