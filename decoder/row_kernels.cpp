// SPDX-License-Identifier: MIT
// The row kernels' plain loops: stored rows and raster rows into bitmap rows.
// Each makes one pass, allocates nothing and uses integer arithmetic only;
// the wide loops of wide_kernels.cpp do what they can of a row first.
#include "decoder/row_kernels.h"

#include <cstdlib>
#include <cstring>

#include "decoder/wide_kernels.h"

// Red and blue exchanged on the way from source to destination, which may
// be the same row.
void CopySwapRedBlue(const uint8_t* source, uint8_t* destination, uint32_t width) {
    // The wide loop answers how many leading pixels it has converted, and the plain loop carries
    // on from that pixel. Both must give the same bytes, since the split between them can fall
    // anywhere in the row.
    uint32_t i = wide::CopySwapRedBlue(source, destination, width);
    for (; i < width; ++i) {
        const size_t at = 3 * size_t(i);
        // All three samples are read before any is written. SwapRedBlue passes one row as both
        // source and destination, so storing blue first would otherwise destroy the red still to
        // be moved.
        const uint8_t red = source[at], green = source[at + 1], blue = source[at + 2];
        destination[at] = blue;
        destination[at + 1] = green;
        destination[at + 2] = red;
    }
}

// Reduce16To8 of three-sample pixels and the red/blue exchange in one pass.
void Reduce16To8Swap(const uint8_t* source, uint8_t* destination, uint32_t width, bool invert) {
    // XOR with 0xFF is 255 minus the byte, and XOR with 0 leaves it alone, so one loop serves both
    // cases without a branch per sample.
    const uint8_t flip = invert ? 0xFF : 0x00;
    uint32_t i = wide::Reduce16To8Swap(source, destination, width, flip);
    for (; i < width; ++i) {
        uint16_t v[3];
        memcpy(v, source + 6 * size_t(i), 6);  // host byte order, possibly unaligned
        uint8_t* out = destination + 3 * size_t(i);
        // The low byte is dropped, not rounded: 0x12FF gives 0x12, or 0xED when inverted.
        out[0] = uint8_t((v[2] >> 8) ^ flip);
        out[1] = uint8_t((v[1] >> 8) ^ flip);
        out[2] = uint8_t((v[0] >> 8) ^ flip);
    }
}

// Four pixels share a byte, the first in its top bits: pixel 5 is in byte 1, shifted down by 6 - 2
// * 1 = 4. The values stay 0 to 3 and are not stretched to 255, so the bitmap's palette has to
// give them their colours.
void Unpack2Bit(const uint8_t* source, uint8_t* destination, uint32_t width) {
    // Backwards, so that the kernel also works in place.
    uint32_t i = width;
    // Pixel i is read from byte i / 4 and written to byte i, so going down never overwrites a
    // source byte that a later step still needs.
    while (i > 0) {
        --i;
        destination[i] = uint8_t((source[i >> 2] >> (6 - 2 * (i & 3))) & 3);
    }
}

// The count is of samples, not pixels: Rgb12 passes three times the width.
void Reduce12To8(const uint8_t* source, uint8_t* destination, uint32_t samples, bool invert) {
    const uint8_t flip = invert ? 0xFF : 0x00;
    auto reduce = [flip](uint32_t v) {
        // Rounds to the nearest sixteenth, halves going down: 8 gives 0 and 9 gives 1. From 4089
        // up the quotient is 256, which without the limit would wrap to 0 in the cast and turn the
        // brightest samples black.
        uint32_t r = (v + 7) >> 4;
        return uint8_t((r > 255 ? 255 : r) ^ flip);
    };
    uint32_t i = 0;
    // Two samples fill three bytes: AB CD EF holds 0xABC and 0xDEF. The test on i + 1 keeps a lone
    // last sample out of the loop, as its pair's third byte may not exist.
    for (; i + 1 < samples; i += 2, source += 3) {
        const uint32_t first = uint32_t(source[0]) << 4 | source[1] >> 4;
        const uint32_t second = uint32_t(source[1] & 0x0F) << 8 | source[2];
        destination[i] = reduce(first);
        destination[i + 1] = reduce(second);
    }
    // A lone last sample takes one byte and the high nibble of the next; the low nibble is
    // padding.
    if (i < samples) destination[i] = reduce(uint32_t(source[0]) << 4 | source[1] >> 4);
}

void Reduce16To8(const uint8_t* source, uint8_t* destination, uint32_t samples, bool invert) {
    const uint8_t flip = invert ? 0xFF : 0x00;
    // The wide loop counts samples here, not pixels.
    uint32_t i = wide::Reduce16To8(source, destination, samples, flip);
    for (; i < samples; ++i) {
        uint16_t v;
        memcpy(&v, source + 2 * i, 2);  // host byte order, possibly unaligned
        destination[i] = uint8_t((v >> 8) ^ flip);
    }
}

// Two bytes hold four nibbles: red, green, blue and a fourth that is ignored. A nibble becomes the
// high half of its byte, so 15 gives 240 here, where Expand4BitRgb3 gives 255.
void Expand4BitRgb(const uint8_t* source, uint8_t* destination, uint32_t width) {
    for (uint32_t i = 0; i < width; ++i, source += 2, destination += 3) {
        const uint8_t b0 = source[0], b1 = source[1];
        destination[0] = uint8_t(b1 & 0xF0);
        destination[1] = uint8_t((b0 & 0x0F) << 4);
        destination[2] = uint8_t(b0 & 0xF0);
    }
}

void RgbxToBgr(const uint8_t* source, uint8_t* destination, uint32_t width) {
    uint32_t i = wide::FourToBgr(source, destination, width);
    // Source and destination advance by different amounts, four bytes and three a pixel, so each
    // is moved past the pixels already done by its own step.
    source += 4 * size_t(i);
    destination += 3 * size_t(i);
    for (; i < width; ++i, source += 4, destination += 3) {
        destination[0] = source[2];
        destination[1] = source[1];
        destination[2] = source[0];
    }
}

void Expand4BitRgb3(const uint8_t* source, uint8_t* destination, uint32_t width) {
    // Two pixels are three bytes; a row of odd width ends in the high nibbles
    // of a pixel and a half.
    auto nibble = [source](size_t n) {
        // Even nibbles are the high halves of their bytes. Pixel 1 starts at nibble 3, so its red
        // is the low half of byte 1 and its green and blue are the two halves of byte 2.
        return uint8_t(((n & 1) ? source[n >> 1] & 0x0F : source[n >> 1] >> 4) * 17);
    };
    for (uint32_t i = 0; i < width; ++i, destination += 3) {
        const size_t n = 3 * size_t(i);
        destination[0] = nibble(n + 2);
        destination[1] = nibble(n + 1);
        destination[2] = nibble(n);
    }
}

void FirstOf2x16(const uint8_t* source, uint8_t* destination, uint32_t width) {
    for (uint32_t i = 0; i < width; ++i) {
        uint16_t v;
        memcpy(&v, source + 4 * size_t(i), 2);  // host byte order, possibly unaligned
        destination[i] = uint8_t(v >> 8);
    }
}

namespace {

// Colour 100 with alpha 128 gives 12927 / 255 = 50, plus 127, so 177. Alpha 0 gives 255 for any
// colour in both branches. In the associated branch, 255 is added before alpha is subtracted so
// that the unsigned sum cannot go below zero, and the limit catches a colour larger than its
// alpha.
inline uint32_t OverWhite(uint32_t colour, uint32_t alpha, bool associated) {
    if (associated) {
        const uint32_t v = colour + 255 - alpha;
        return v > 255 ? 255 : v;
    }
    return (colour * alpha + 127) / 255 + 255 - alpha;
}

// The largest numerator is 65535 * 65535 + 32767 = 4294868992, which just fits in 32 bits; a
// larger rounding term or wider samples would need 64.
inline uint32_t OverWhite16(uint32_t colour, uint32_t alpha, bool associated) {
    if (associated) {
        const uint32_t v = colour + 65535 - alpha;
        return v > 65535 ? 65535 : v;
    }
    return (colour * alpha + 32767) / 65535 + 65535 - alpha;  // below 2^32
}

}  // namespace

void GrayAlphaOverWhite(const uint8_t* source, uint8_t* destination, uint32_t width,
                        bool associated, bool invert) {
    const uint32_t flip = invert ? 0xFF : 0x00;
    for (uint32_t i = 0; i < width; ++i, source += 2) {
        // The first flip turns the stored sample into a light level, and the second returns to the
        // stored sense, which the palette still expects. For an inverted page, alpha 0 composites
        // to 255 and is stored as 0, which is white there.
        destination[i] = uint8_t(OverWhite(source[0] ^ flip, source[1], associated) ^ flip);
    }
}

void GrayAlpha16OverWhite(const uint8_t* source, uint8_t* destination, uint32_t width,
                          bool associated, bool invert) {
    const uint32_t flip = invert ? 0xFFFF : 0x0000;
    for (uint32_t i = 0; i < width; ++i, source += 4) {
        uint16_t v[2];
        memcpy(v, source, 4);  // host byte order, possibly unaligned
        // The result is flipped at 16 bits and only then cut to its high byte, so compositing
        // keeps its full precision.
        destination[i] = uint8_t((OverWhite16(v[0] ^ flip, v[1], associated) ^ flip) >> 8);
    }
}

void RgbAlphaOverWhite(const uint8_t* source, uint8_t* destination, uint32_t width,
                       bool associated) {
    for (uint32_t i = 0; i < width; ++i, source += 4, destination += 3) {
        const uint32_t a = source[3];
        destination[0] = uint8_t(OverWhite(source[2], a, associated));
        destination[1] = uint8_t(OverWhite(source[1], a, associated));
        destination[2] = uint8_t(OverWhite(source[0], a, associated));
    }
}

void Rgb4AlphaOverWhite(const uint8_t* source, uint8_t* destination, uint32_t width,
                        bool associated) {
    for (uint32_t i = 0; i < width; ++i, source += 2, destination += 3) {
        // Alpha needs the factor 17: times 16, a full nibble would be 240 and let 15 levels of
        // white into an opaque pixel.
        const uint32_t a = (source[1] & 0x0Fu) * 17;
        destination[0] = uint8_t(OverWhite(source[1] & 0xF0u, a, associated));
        destination[1] = uint8_t(OverWhite((source[0] & 0x0Fu) << 4, a, associated));
        destination[2] = uint8_t(OverWhite(source[0] & 0xF0u, a, associated));
    }
}

void Rgbx16ToBgr(const uint8_t* source, uint8_t* destination, uint32_t width, bool alpha,
                 bool associated) {
    for (uint32_t i = 0; i < width; ++i, source += 8, destination += 3) {
        uint16_t v[4];
        memcpy(v, source, 8);  // host byte order, possibly unaligned
        for (int k = 0; k < 3; ++k) {
            // k runs over blue, green, red while the samples run red, green, blue, hence 2 - k.
            // Without alpha the fourth sample is ignored and `associated` has no effect.
            const uint32_t c = alpha ? OverWhite16(v[2 - k], v[3], associated) : v[2 - k];
            destination[k] = uint8_t(c >> 8);
        }
    }
}

void PaletteAlphaOverWhite(const uint8_t* source, uint8_t* destination, uint32_t width,
                           const uint16_t* const colorMap[3], bool associated) {
    // At the colour map's 16 bits, then the high byte, as the palette's
    // entries take it: full alpha gives the entry's colour.
    for (uint32_t i = 0; i < width; ++i, source += 2, destination += 3) {
        const uint8_t index = source[0];
        // 255 * 257 is 65535, so full 8-bit alpha becomes full 16-bit alpha. The index can be as
        // high as 255, so all three map arrays must be present and have 256 entries.
        const uint32_t a = source[1] * 257u;
        destination[0] = uint8_t(OverWhite16(colorMap[2][index], a, associated) >> 8);
        destination[1] = uint8_t(OverWhite16(colorMap[1][index], a, associated) >> 8);
        destination[2] = uint8_t(OverWhite16(colorMap[0][index], a, associated) >> 8);
    }
}

void SwapRedBlue(uint8_t* row, uint32_t width) { CopySwapRedBlue(row, row, width); }

// The count is in bytes, which lets a caller stop at the last pixel and leave the row's padding
// alone.
void InvertBytes(uint8_t* row, size_t count) {
    for (size_t i = 0; i < count; ++i) row[i] = uint8_t(~row[i]);
}

bool Mirror1(uint8_t* row, uint32_t width) {
    const size_t bytes = (size_t(width) + 7) / 8;
    // Rows up to 8192 pixels wide need no allocation.
    uint8_t fixed[1024];
    uint8_t* scratch = fixed;
    if (bytes > sizeof fixed) {
        scratch = static_cast<uint8_t*>(malloc(bytes));
        // The row has not been touched yet, so it is left unmirrored; ConvertRow reports the
        // failure.
        if (!scratch) return false;
    }
    // The loop only sets bits, so the scratch must start clear; unused bits of the last byte also
    // end up 0.
    memset(scratch, 0, bytes);
    for (uint32_t p = 0; p < width; ++p) {
        if (row[p >> 3] & (0x80 >> (p & 7))) {
            // In a row of 10 pixels, pixel 0 goes to pixel 9, which is bit 0x40 of byte 1. The
            // unused bits stay at the end of the row.
            const uint32_t q = width - 1 - p;
            scratch[q >> 3] = uint8_t(scratch[q >> 3] | (0x80 >> (q & 7)));
        }
    }
    memcpy(row, scratch, bytes);
    if (scratch != fixed) free(scratch);
    return true;
}

void Mirror4(uint8_t* row, uint32_t width) {
    auto get = [row](uint32_t p) { return (p & 1) ? row[p >> 1] & 0x0F : row[p >> 1] >> 4; };
    auto put = [row](uint32_t p, int v) {
        // The other nibble of the byte belongs to a neighbouring pixel, or to padding, and is
        // kept.
        row[p >> 1] =
            (p & 1) ? uint8_t((row[p >> 1] & 0xF0) | v) : uint8_t((row[p >> 1] & 0x0F) | (v << 4));
    };
    // At width 0, j wraps to the largest value, so the width test is what keeps the loop from
    // running. An odd width leaves the middle pixel in place: 1 2 3 becomes 3 2 1.
    for (uint32_t i = 0, j = width - 1; width > 0 && i < j; ++i, --j) {
        const int a = get(i), b = get(j);
        put(i, b);
        put(j, a);
    }
}

void Mirror8(uint8_t* row, uint32_t width) {
    for (uint32_t i = 0; i < width / 2; ++i) {
        const uint8_t t = row[i];
        row[i] = row[width - 1 - i];
        row[width - 1 - i] = t;
    }
}

void Mirror24(uint8_t* row, uint32_t width) {
    for (uint32_t i = 0; i < width / 2; ++i) {
        uint8_t* a = row + 3 * size_t(i);
        uint8_t* b = row + 3 * size_t(width - 1 - i);
        // Whole pixels change places, the bytes within each keeping their order, so blue stays
        // first.
        for (int k = 0; k < 3; ++k) {
            const uint8_t t = a[k];
            a[k] = b[k];
            b[k] = t;
        }
    }
}

namespace {

// With w = 255 - K, the rule 255 - (K + (w * X) / 255) is w - (w * X) / 255:
// K + (w * X) / 255 never leaves 0..255.
inline uint8_t Ink(uint32_t x, uint32_t k) {
    const uint32_t w = 255 - k;
    // K = 55 and X = 100 give w = 200 and 200 - 20000 / 255 = 200 - 78 = 122. Dividing before
    // subtracting matters: the truncation falls on the ink, as in the rule.
    return uint8_t(w - w * x / 255);
}

}  // namespace

void CmykToBgr(const uint8_t* source, uint8_t* destination, uint32_t width) {
    uint32_t i = wide::CmykToBgr(source, destination, width);
    source += 4 * size_t(i);
    destination += 3 * size_t(i);
    for (; i < width; ++i, source += 4, destination += 3) {
        const uint32_t c = source[0], m = source[1], y = source[2], k = source[3];
        const uint8_t blue = Ink(y, k), green = Ink(m, k), red = Ink(c, k);
        destination[0] = blue;
        destination[1] = green;
        destination[2] = red;
    }
}

void Cmyk4ToBgr(const uint8_t* source, uint8_t* destination, uint32_t width) {
    for (uint32_t i = 0; i < width; ++i, source += 2, destination += 3) {
        // Each 4-bit ink times 16, as 4-bit RGB samples are widened.
        const uint32_t c = source[0] & 0xF0u, m = (source[0] & 0x0Fu) << 4;
        const uint32_t y = source[1] & 0xF0u, k = (source[1] & 0x0Fu) << 4;
        // The largest widened ink is 240, so full K still leaves w = 15.
        destination[0] = Ink(y, k);
        destination[1] = Ink(m, k);
        destination[2] = Ink(c, k);
    }
}

void Cmyk16ToBgr(const uint8_t* source, uint8_t* destination, uint32_t width) {
    // The rule at 16 bits, then the high byte: inks cut to 8 bits first would
    // put the two truncations together, up to 3 levels off.
    for (uint32_t i = 0; i < width; ++i, source += 8, destination += 3) {
        uint16_t v[4];
        memcpy(v, source, 8);  // host byte order, possibly unaligned
        // The products below reach at most 65535 * 65535, which fits in 32 bits.
        const uint32_t k = v[3], rest = 65535 - k;
        destination[0] = uint8_t((65535 - (k + rest * v[2] / 65535)) >> 8);
        destination[1] = uint8_t((65535 - (k + rest * v[1] / 65535)) >> 8);
        destination[2] = uint8_t((65535 - (k + rest * v[0] / 65535)) >> 8);
    }
}

void Cmyk1ToBgr(const uint8_t* source, uint8_t* destination, uint32_t width) {
    // With every ink 0 or 255 the rule gives 0 or 255: black where K is set,
    // else each channel without its ink.
    for (uint32_t i = 0; i < width; ++i, destination += 3) {
        // Two pixels share a byte, the first in the high nibble, with C, M, Y and K from bit 8
        // down to bit 1. The nibble 1010 is C and Y, which clears red and blue and leaves green.
        const uint32_t inks = (i & 1) ? source[i >> 1] & 0x0Fu : source[i >> 1] >> 4u;
        const bool black = inks & 1u;
        destination[0] = black || (inks & 2u) ? 0 : 255;
        destination[1] = black || (inks & 4u) ? 0 : 255;
        destination[2] = black || (inks & 8u) ? 0 : 255;
    }
}

void RasterToBlue(const uint32_t* pixel, uint8_t* destination, uint32_t width) {
    uint32_t i = wide::BlueOfRaster(pixel, destination, width);
    for (; i < width; ++i) destination[i] = uint8_t(pixel[i] >> 16);
}

void RasterToBgr(const uint32_t* pixel, uint8_t* destination, uint32_t width) {
    // The wide loop reads bytes, red first, which is how a raster word lies in memory on a
    // little-endian host. Only the destination is advanced afterwards; the plain loop indexes the
    // raster from i0.
    const uint32_t i0 =
        wide::FourToBgr(reinterpret_cast<const uint8_t*>(pixel), destination, width);
    destination += 3 * size_t(i0);
    for (uint32_t i = i0; i < width; ++i, destination += 3) {
        const uint32_t p = pixel[i];
        destination[0] = uint8_t(p >> 16);
        destination[1] = uint8_t(p >> 8);
        destination[2] = uint8_t(p);
    }
}

void RasterOverWhite(const uint32_t* pixel, uint8_t* destination, uint32_t width, bool gray,
                     bool premultiplied) {
    for (uint32_t i = 0; i < width; ++i) {
        const uint32_t p = pixel[i], a = p >> 24;
        if (gray) {
            // A grey page writes one byte a pixel and a colour page three, so `gray` must agree
            // with the bitmap's channel count.
            destination[i] = uint8_t(OverWhite(p >> 16 & 0xFF, a, premultiplied));
            continue;
        }
        uint8_t* out = destination + 3 * size_t(i);
        out[0] = uint8_t(OverWhite(p >> 16 & 0xFF, a, premultiplied));
        out[1] = uint8_t(OverWhite(p >> 8 & 0xFF, a, premultiplied));
        out[2] = uint8_t(OverWhite(p & 0xFF, a, premultiplied));
    }
}
