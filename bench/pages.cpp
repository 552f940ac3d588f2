// SPDX-License-Identifier: MIT

#include "bench/pages.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace bench {

namespace {

// Mixes a position and a channel into a repeatable number, so the noise is the same in every run
// and timings compare like with like. Unsigned overflow wraps by definition, and the mixing relies
// on it.
uint32_t Hash(uint32_t x, uint32_t y, uint32_t c) {
    uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u ^ c * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

// A picture like the pages previews are made of: soft gradients, flat shapes
// with hard edges, a band of stripes, and fine noise over the left half as a
// scanned photograph brings. LZW and Deflate find about the redundancy of a
// real preview in it, which random samples would not have.
uint32_t Tone(uint32_t x, uint32_t y, uint32_t channel, const Size& size) {
    // Position on a scale of 0 to 255 whatever the page's size, so the gradients look alike at
    // each size: x = 2000 of 4000 gives 128. The product is taken in 64 bits so that a wide page
    // cannot overflow it.
    const uint32_t u = uint32_t(uint64_t(x) * 256 / size.width);
    const uint32_t v = uint32_t(uint64_t(y) * 256 / size.height);
    // Each channel weighs the two directions differently: channel 0 is (u + 3v) / 4, channel 2 is
    // (3u + v) / 4 + 80.
    int32_t t = int32_t((u * (channel + 1) + v * (3 - channel % 3)) / 4 + channel * 40);
    const int64_t dx = int64_t(x) - size.width * 2 / 3, dy = int64_t(y) - size.height / 3;
    const int64_t r = (size.width < size.height ? size.width : size.height) / 5;
    // A disc centred two thirds across and one third down, compared by squares to avoid a root. At
    // 1000 x 1000 the centre is (666, 333) and the radius 200.
    if (dx * dx + dy * dy < r * r) t = 200 - 60 * int32_t(channel);
    // Bands where v is 24 to 47, 96 to 119 and so on, drawn over the disc. The stripes inside are
    // 6 pixels wide at every page size, as x is not scaled here.
    if ((v / 24) % 3 == 1 && u > 150 && u < 240)
        t = ((x / 6) & 1) ? 40 + 50 * int32_t(channel) : 230;
    if (x < size.width / 2) t += int32_t(Hash(x, y, channel) % 9) - 4;
    // Wraps rather than clamps: a gradient that reaches 335 comes out as 79, which adds further
    // hard edges.
    return uint32_t(t) & 0xFF;
}

void Put16(uint8_t* at, uint16_t value) { memcpy(at, &value, 2); }  // machine order

}  // namespace

fixture::TiffPage Picture(const Layout& layout, const Size& size) {
    fixture::TiffPage page;
    page.width = size.width;
    page.height = size.height;
    page.bitsPerSample = layout.bitsPerSample;
    page.samplesPerPixel = layout.samplesPerPixel;
    page.photometric = layout.photometric;
    page.compression = layout.compression;
    if (layout.tiled) page.tileWidth = page.tileHeight = 256;
    page.xResolution = page.yResolution = 72.0f;
    page.resolutionUnit = RESUNIT_INCH;

    const uint32_t w = size.width, h = size.height;
    const uint32_t samples = layout.samplesPerPixel;
    // Rows are padded to whole bytes: 612 pixels of 1 bit take 77 bytes, not 76.5.
    const size_t rowBytes = (size_t(w) * samples * layout.bitsPerSample + 7) / 8;
    fixture::Bytes& out = page.samples;
    // The 1-bit branch only sets bits, so it depends on the rows starting at zero.
    out.assign(rowBytes * h, 0);
    for (uint32_t y = 0; y < h; ++y) {
        uint8_t* row = out.data() + rowBytes * y;
        for (uint32_t x = 0; x < w; ++x) {
            if (layout.bitsPerSample == 1) {
                // Ordered dither of the grey picture: a scanned drawing.
                static const uint8_t kBayer[4][4] = {
                    {0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
                // The thresholds run from 8 to 248 in steps of 16. A flat tone of 100 lies below
                // ten of the sixteen, so ten pixels of each 4 x 4 cell get ink.
                const bool ink = Tone(x, y, 0, size) < uint32_t(kBayer[y & 3][x & 3]) * 16 + 8;
                // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1. A set bit is
                // black, as the 1-bit layouts are MINISWHITE.
                if (ink) row[x / 8] = uint8_t(row[x / 8] | 0x80 >> (x & 7));
            } else if (layout.photometric == PHOTOMETRIC_PALETTE) {
                // 3-3-2 colour cube index.
                row[x] = uint8_t((Tone(x, y, 0, size) & 0xE0) | (Tone(x, y, 1, size) >> 3 & 0x1C) |
                                 Tone(x, y, 2, size) >> 6);
            } else if (layout.photometric == PHOTOMETRIC_SEPARATED) {
                const uint32_t red = Tone(x, y, 0, size), green = Tone(x, y, 1, size),
                               blue = Tone(x, y, 2, size);
                const uint32_t most =
                    red > green ? (red > blue ? red : blue) : (green > blue ? green : blue);
                // Black takes the part common to all three inks. Red 200, green 150, blue 100
                // gives k = 55 and inks of 0, 50 and 100. No ink can go below zero, because k is
                // measured from the largest channel.
                const uint32_t k = 255 - most;
                uint8_t* p = row + 4 * size_t(x);
                p[0] = uint8_t(255 - red - k);
                p[1] = uint8_t(255 - green - k);
                p[2] = uint8_t(255 - blue - k);
                p[3] = uint8_t(k);
            } else {
                for (uint32_t c = 0; c < samples; ++c) {
                    const uint32_t tone = Tone(x, y, c, size);
                    const size_t index = size_t(x) * samples + c;
                    if (layout.bitsPerSample == 16) {
                        // Times 257 repeats the byte, so 0xAB becomes 0xABAB and 255 reaches
                        // 65535. The hash then disturbs only the low six bits, which leaves the
                        // high byte equal to the 8-bit tone.
                        Put16(row + 2 * index, uint16_t(tone * 257 ^ (Hash(x, y, c) & 0x3F)));
                    } else {
                        row[index] = uint8_t(tone);
                    }
                }
            }
        }
    }
    if (layout.photometric == PHOTOMETRIC_PALETTE) {
        page.colorMap.resize(3 * 256);
        for (uint32_t i = 0; i < 256; ++i) {
            // A TIFF colour map stores all reds, then all greens, then all blues, in 16 bits.
            // Index 166 is red 5, green 1, blue 2 and becomes 46810, 9362 and 43690. The bit
            // fields must match the index packed in the pixel loop above.
            page.colorMap[i] = uint16_t((i >> 5) * 65535 / 7);
            page.colorMap[256 + i] = uint16_t((i >> 2 & 7) * 65535 / 7);
            page.colorMap[512 + i] = uint16_t((i & 3) * 65535 / 3);
        }
    }
    return page;
}

namespace {

fixture::Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return fixture::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

const std::vector<Layout>& Layouts() {
    // Static because each Page keeps a pointer to its Layout; the entries must stay in place for
    // the whole run.
    static const std::vector<Layout> layouts = {
        {"bilevel-none", "1-bit, uncompressed", 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_NONE,
         false, true},
        {"bilevel-packbits", "1-bit, PackBits", 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_PACKBITS,
         false, true},
        {"palette8-none", "8-bit palette, uncompressed", 8, 1, PHOTOMETRIC_PALETTE,
         COMPRESSION_NONE, false, true},
        {"palette8-lzw", "8-bit palette, LZW", 8, 1, PHOTOMETRIC_PALETTE, COMPRESSION_LZW, false,
         true},
        {"gray8-none", "8-bit grey, uncompressed", 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE,
         false, true},
        {"gray8-lzw", "8-bit grey, LZW", 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW, false,
         true},
        {"rgb24-none", "24-bit RGB, uncompressed", 8, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE, false,
         true},
        {"rgb24-lzw", "24-bit RGB, LZW", 8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW, false, true},
        {"rgb24-deflate", "24-bit RGB, Deflate (32946)", 8, 3, PHOTOMETRIC_RGB, COMPRESSION_DEFLATE,
         false, true},
        {"rgb24-adobe-deflate", "24-bit RGB, Adobe Deflate (8)", 8, 3, PHOTOMETRIC_RGB,
         COMPRESSION_ADOBE_DEFLATE, false, true},
        {"cmyk32-none", "CMYK, uncompressed", 8, 4, PHOTOMETRIC_SEPARATED, COMPRESSION_NONE, false,
         true},
        {"rgb48-none", "16-bit RGB, uncompressed", 16, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE, false,
         true},
        {"rgb24-tiled-lzw", "24-bit RGB, 256 x 256 tiles, LZW (RGBA path)", 8, 3, PHOTOMETRIC_RGB,
         COMPRESSION_LZW, true, false},
    };
    return layouts;
}

const std::vector<Size>& Sizes() {
    static const std::vector<Size> sizes = {{1000, 1000}, {4000, 3000}};
    return sizes;
}

const fixture::Bytes& Page::Eps() {
    // An empty eps_ means not yet built. Later calls return the same bytes, so pointers taken from
    // them hold while the page lives. A real file that can no longer be opened throws from here.
    if (eps_.empty()) {
        eps_ = layout ? fixture::BuildEps({Picture(*layout, {width, height})}) : ReadFile(realPath);
    }
    return eps_;
}

const uint8_t* Page::Section() { return Eps().data() + fixture::EpsHeaderField(Eps(), 20); }

// Counts to the end of the file and does not consult the header's length field, so it takes the
// TIFF section to be the last one.
uint64_t Page::SectionSize() { return Eps().size() - fixture::EpsHeaderField(Eps(), 20); }

std::vector<Page>& Pages() {
    // Runs once, on the first call. Later callers get the same Page objects, with any file they
    // have already built.
    static std::vector<Page> pages = [] {
        std::vector<Page> list;
        for (const Size& size : Sizes()) {
            for (const Layout& layout : Layouts()) {
                Page page;
                page.name = std::string(layout.name) + "/" + std::to_string(size.width) + "x" +
                            std::to_string(size.height);
                page.what = layout.what;
                page.width = size.width;
                page.height = size.height;
                page.scanline = layout.scanline;
                page.layout = &layout;
                list.push_back(page);
            }
        }
        // Real previews, when the folder is there: 1-bit, as drawing
        // programs write them.
        const std::string folder = std::string(VELLUM_SOURCE_DIR) + "/../shared/fixtures/real/";
        struct Real {
            const char* file;
            const char* what;
            uint32_t width, height;
        };
        // The sizes are written out by hand, since nothing here reads them from the files; they
        // must match the previews for the megapixel rate to be right.
        static const Real reals[] = {
            {"pillow-binary_preview_map.eps", "real: 1-bit map, uncompressed", 399, 480},
            {"pillow-illu10_preview.eps", "real: 1-bit drawing, PackBits", 403, 2448},
        };
        for (const Real& real : reals) {
            const std::string path = folder + real.file;
            // A file that cannot be opened is left out without an error, so the built pages can be
            // measured without the fixtures folder.
            if (FILE* probe = fopen(path.c_str(), "rb")) {
                fclose(probe);
                Page page;
                page.name = std::string("real-") + real.file;
                page.name.resize(page.name.size() - 4);  // without ".eps"
                page.what = real.what;
                page.width = real.width;
                page.height = real.height;
                // With layout left null, this path is what Eps() reads from.
                page.realPath = path;
                list.push_back(page);
            }
        }
        return list;
    }();
    return pages;
}

}  // namespace bench
