// SPDX-License-Identifier: MIT

#include "tests/support/catalogue.h"

#include <functional>

namespace fixture {

namespace {

// Builds the list of small test pages and two ready-made EPS files. Layout makes a 37 by 11 page,
// lets a callback change it and only then generates the samples, since their number and content
// follow from the final fields. In Catalogue, add gives a page its name, expected reading and byte
// order, and answers null for a codec that cannot be encoded; the helpers that mark entries accept
// that null. ThreePagesEps reuses Layout, while SampleEps paints its picture pixel by pixel.
TiffPage Layout(uint16_t bits, uint16_t samples, uint16_t photometric,
                std::function<void(TiffPage&)> more = nullptr) {
    TiffPage page;
    page.width = 37;  // odd, and not a multiple of any row unit
    page.height = 11;
    page.bitsPerSample = bits;
    page.samplesPerPixel = samples;
    page.photometric = photometric;
    // Eleven rows make strips of 4, 4 and 3 rows, so the last one is short.
    page.rowsPerStrip = 4;
    // The map is sized by the depth passed in, before the callback runs; a callback that changed
    // bitsPerSample would leave it with the wrong number of entries.
    if (photometric == PHOTOMETRIC_PALETTE) page.colorMap = fixture::MakeColorMap(bits, 5);
    if (more) more(page);
    page.samples = fixture::MakeSamples(page, page.seed);
    return page;
}

}  // namespace

std::vector<CatalogueEntry> Catalogue() {
    std::vector<CatalogueEntry> list;
    // The pointer returned refers into the list and goes stale once a later add makes the vector
    // grow, so it has to be used at once. Without the codec check, BuildTiff would throw on a page
    // whose codec is not configured.
    auto add = [&](std::string name, TiffPage page, Expect expect = Expect::Oracle,
                   fixture::ByteOrder order = fixture::ByteOrder::Little) -> CatalogueEntry* {
        if (!fixture::CanEncode(page.compression)) return nullptr;
        CatalogueEntry entry;
        entry.name = std::move(name);
        entry.page = std::move(page);
        entry.expect = expect;
        entry.order = order;
        list.push_back(std::move(entry));
        return &list.back();
    };
    // Layouts libtiff's RGBA reader refuses, or whose alpha it drops.
    auto beyondLibtiff = [](CatalogueEntry* entry) {
        if (entry) entry->imageMagick = true;
    };
    // Depths below a byte leave spare bits at the end of a row: 37 one-bit pixels take 5 bytes,
    // with 3 bits unused.
    for (uint16_t bits : {1, 2, 4, 8}) {
        add("gray" + std::to_string(bits), Layout(bits, 1, PHOTOMETRIC_MINISBLACK));
        add("whiteIsZero" + std::to_string(bits), Layout(bits, 1, PHOTOMETRIC_MINISWHITE));
    }
    for (uint16_t bits : {1, 4, 8})
        add("palette" + std::to_string(bits), Layout(bits, 1, PHOTOMETRIC_PALETTE));
    // The second sample is marked as unspecified, so this page carries an extra sample that is not
    // declared as alpha.
    add("grayAlpha", Layout(8, 2, PHOTOMETRIC_MINISBLACK,
                            [](TiffPage& p) { p.extraSamples = {EXTRASAMPLE_UNSPECIFIED}; }));
    add("rgb", Layout(8, 3, PHOTOMETRIC_RGB));
    add("rgbBigEndian", Layout(8, 3, PHOTOMETRIC_RGB), Expect::Oracle, fixture::ByteOrder::Big);
    add("rgbExtra", Layout(8, 4, PHOTOMETRIC_RGB,
                           [](TiffPage& p) { p.extraSamples = {EXTRASAMPLE_UNSPECIFIED}; }));
    // Here a full sample of 15 is expected as 15 * 16 = 240; the three-sample page further down is
    // widened by 17 and reaches 255.
    add("rgb4bitExtra",
        Layout(4, 4, PHOTOMETRIC_RGB,
               [](TiffPage& p) { p.extraSamples = {EXTRASAMPLE_UNSPECIFIED}; }),
        Expect::Nibbles);
    add("cmyk", Layout(8, 4, PHOTOMETRIC_SEPARATED), Expect::Cmyk);
    add("cmyk4bit", Layout(4, 4, PHOTOMETRIC_SEPARATED), Expect::Cmyk);
    // Ghostscript's tiff12nc, tiff64nc and tiffscaled4.
    beyondLibtiff(add("rgb4bit", Layout(4, 3, PHOTOMETRIC_RGB), Expect::Widened));
    // 16-bit samples are stored in the file's byte order, so the page is built in both orders.
    for (fixture::ByteOrder order : {fixture::ByteOrder::Little, fixture::ByteOrder::Big}) {
        const std::string suffix = order == fixture::ByteOrder::Big ? "BigEndian" : "";
        beyondLibtiff(
            add("cmyk16" + suffix, Layout(16, 4, PHOTOMETRIC_SEPARATED), Expect::Cmyk, order));
    }
    // Four one-bit inks put two pixels in a byte; 37 pixels are 148 bits, or 19 bytes with 4 bits
    // unused.
    beyondLibtiff(add("cmyk1bit", Layout(1, 4, PHOTOMETRIC_SEPARATED), Expect::Cmyk));
    add("threeInks", Layout(8, 3, PHOTOMETRIC_SEPARATED), Expect::Cmyk);
    // Three 12-bit samples make 36 bits a pixel, so every second pixel starts in the middle of a
    // byte.
    add("threeInks12", Layout(12, 3, PHOTOMETRIC_SEPARATED), Expect::Cmyk);
    add("threeInks16", Layout(16, 3, PHOTOMETRIC_SEPARATED), Expect::Cmyk);
    // 12-bit samples are packed from the high bit in either byte order, while 16-bit ones are
    // swapped; building both orders covers the two rules.
    for (fixture::ByteOrder order : {fixture::ByteOrder::Little, fixture::ByteOrder::Big}) {
        const std::string suffix = order == fixture::ByteOrder::Big ? "BigEndian" : "";
        add("gray12" + suffix, Layout(12, 1, PHOTOMETRIC_MINISBLACK), Expect::Reduced, order);
        add("gray16" + suffix, Layout(16, 1, PHOTOMETRIC_MINISBLACK), Expect::Reduced, order);
        add("whiteIsZero16" + suffix, Layout(16, 1, PHOTOMETRIC_MINISWHITE), Expect::Reduced,
            order);
        add("rgb12" + suffix, Layout(12, 3, PHOTOMETRIC_RGB), Expect::Reduced, order);
        add("rgb16" + suffix, Layout(16, 3, PHOTOMETRIC_RGB), Expect::Reduced, order);
    }
    add("rgb16Extra",
        Layout(16, 4, PHOTOMETRIC_RGB,
               [](TiffPage& p) { p.extraSamples = {EXTRASAMPLE_UNSPECIFIED}; }),
        Expect::Reduced);
    add("gray16Extra",
        Layout(16, 2, PHOTOMETRIC_MINISBLACK,
               [](TiffPage& p) { p.extraSamples = {EXTRASAMPLE_UNSPECIFIED}; }),
        Expect::Reduced);
    // Alpha of both kinds, on rows and through the RGBA reader.
    for (uint16_t kind : {EXTRASAMPLE_ASSOCALPHA, EXTRASAMPLE_UNASSALPHA}) {
        const std::string k = kind == EXTRASAMPLE_ASSOCALPHA ? "Associated" : "Unassociated";
        auto alpha = [kind](TiffPage& p) { p.extraSamples = {kind}; };
        // A 40 by 40 page under 32 by 32 tiles needs two tiles each way, with the right and bottom
        // ones only partly covered by the page.
        auto tiled = [alpha](TiffPage& p) {
            alpha(p);
            p.width = 40;
            p.height = 40;
            p.tileWidth = p.tileHeight = 32;
            p.rowsPerStrip = 0;
        };
        // libtiff's reader hands contiguous grey over as stored beside its alpha.
        beyondLibtiff(
            add("grayAlpha" + k, Layout(8, 2, PHOTOMETRIC_MINISBLACK, alpha), Expect::OverWhite));
        // ImageMagick reads WhiteIsZero grey beside alpha as BlackIsZero.
        add("whiteIsZeroAlpha" + k, Layout(8, 2, PHOTOMETRIC_MINISWHITE, alpha), Expect::OverWhite);
        beyondLibtiff(add("gray16Alpha" + k, Layout(16, 2, PHOTOMETRIC_MINISBLACK, alpha),
                          Expect::OverWhite));
        beyondLibtiff(add("gray16Alpha" + k + "BigEndian",
                          Layout(16, 2, PHOTOMETRIC_MINISBLACK, alpha), Expect::OverWhite,
                          fixture::ByteOrder::Big));
        // The map still has 256 entries, as Layout sizes it by the bits of a sample and not by the
        // number of samples.
        beyondLibtiff(
            add("paletteAlpha" + k, Layout(8, 2, PHOTOMETRIC_PALETTE, alpha), Expect::OverWhite));
        add("rgbAlpha" + k, Layout(8, 4, PHOTOMETRIC_RGB, alpha), Expect::OverWhite);
        beyondLibtiff(
            add("rgb16Alpha" + k, Layout(16, 4, PHOTOMETRIC_RGB, alpha), Expect::OverWhite));
        // Its colour keeps the rule of four 4-bit samples, times 16.
        add("rgb4bitAlpha" + k, Layout(4, 4, PHOTOMETRIC_RGB, alpha), Expect::OverWhite);
        add("tiledRgbAlpha" + k, Layout(8, 4, PHOTOMETRIC_RGB, tiled), Expect::OverWhite);
        // libtiff's reader misplaces the rows of grey and alpha tiles that
        // reach past the page's right edge: whole tiles across.
        add("tiledGrayAlpha" + k,
            Layout(8, 2, PHOTOMETRIC_MINISBLACK,
                   [tiled](TiffPage& p) {
                       // Has to come before the width is set, because tiled itself sets it to 40.
                       tiled(p);
                       p.width = 64;
                   }),
            Expect::OverWhite);
        add("planarRgbAlpha" + k,
            Layout(8, 4, PHOTOMETRIC_RGB,
                   [alpha](TiffPage& p) {
                       alpha(p);
                       // Each of the four samples becomes a plane of its own, alpha being the
                       // last.
                       p.planar = PLANARCONFIG_SEPARATE;
                   }),
            Expect::OverWhite);
    }
    // In TIFF, orientations 1 to 4 mirror or turn the picture by half, and 5 to 8 exchange rows
    // and columns. Each value is tried on whole-byte, 1-bit, 4-bit and tiled pixels.
    for (uint16_t orientation = 1; orientation <= 8; ++orientation) {
        const std::string o = std::to_string(orientation);
        auto oriented = [orientation](TiffPage& p) { p.orientation = orientation; };
        add("orientation" + o + "Rgb", Layout(8, 3, PHOTOMETRIC_RGB, oriented));
        add("orientation" + o + "Gray1", Layout(1, 1, PHOTOMETRIC_MINISBLACK, oriented));
        add("orientation" + o + "Gray4", Layout(4, 1, PHOTOMETRIC_MINISBLACK, oriented));
        // Capturing by reference works because Layout runs the callback before it returns.
        add("orientation" + o + "Tiled", Layout(8, 3, PHOTOMETRIC_RGB, [&](TiffPage& p) {
                oriented(p);
                p.width = 40;
                p.height = 40;
                p.tileWidth = p.tileHeight = 32;
                p.rowsPerStrip = 0;
            }));
    }
    // 144 / 72 = 2: the dots are twice as dense across as down, so each stored row is expected as
    // two bitmap rows.
    auto repeated = [](TiffPage& p) {
        p.xResolution = 144;
        p.yResolution = 72;
    };
    auto twice = [](CatalogueEntry* entry) {
        if (entry) entry->repeat = 2;
    };
    twice(add("repeatedRows", Layout(8, 1, PHOTOMETRIC_MINISBLACK, repeated)));
    twice(add("repeatedRowsBottomUp", Layout(8, 3, PHOTOMETRIC_RGB, [&](TiffPage& p) {
                  repeated(p);
                  // Orientation 4 stores the bottom row first, so repetition is also tried on a
                  // page that runs upwards.
                  p.orientation = 4;
              })));
    twice(add("repeatedRowsRgba", Layout(8, 1, PHOTOMETRIC_MINISBLACK, [&](TiffPage& p) {
                  repeated(p);
                  // With one sample a pixel, separate planes hold the same bytes as contiguous
                  // ones; only the tag differs.
                  p.planar = PLANARCONFIG_SEPARATE;
              })));
    // A fax page of 204 by 98 dots an inch shows each row twice.
    twice(add("faxResolution", Layout(1, 1, PHOTOMETRIC_MINISWHITE, [](TiffPage& p) {
                  p.compression = COMPRESSION_CCITTFAX3;
                  // Zero leaves the strip height to libtiff's default.
                  p.rowsPerStrip = 0;
                  // 204 / 98 is about 2.08 and still counts as two, so the ratio need not be
                  // whole.
                  p.xResolution = 204;
                  p.yResolution = 98;
                  p.resolutionUnit = RESUNIT_INCH;
              })));
    // Resolutions below a dot per unit, as some palette previews carry: their
    // ratio is no reason to repeat rows.
    add("tinyResolutions", Layout(8, 1, PHOTOMETRIC_PALETTE, [](TiffPage& p) {
            // The ratio is about 1.57; repeat keeps its default of 1.
            p.xResolution = 0.142857f;
            p.yResolution = 0.0909f;
        }));
    // SetTags writes this one with 1 by 1 subsampling, so the three full samples a pixel that
    // MakeSamples produces fit it.
    add("ycbcr", Layout(8, 3, PHOTOMETRIC_YCBCR));
    // Whole kilobytes a tile: libtiff 4.5.0 refuses smaller uncompressed
    // tiles when it reads through a stream rather than a mapping.
    add("tiledGray", Layout(8, 1, PHOTOMETRIC_MINISBLACK, [](TiffPage& p) {
            p.width = 40;
            p.height = 40;
            // One byte a pixel makes these tiles 32 * 32 = 1024 bytes.
            p.tileWidth = p.tileHeight = 32;
            p.rowsPerStrip = 0;
        }));
    add("tiledPaletteLzw", Layout(8, 1, PHOTOMETRIC_PALETTE, [](TiffPage& p) {
            // 37 columns need three tiles across, the last with 5 columns in use, and the 11 rows
            // fill only part of the single row of tiles.
            p.tileWidth = p.tileHeight = 16;
            p.rowsPerStrip = 0;
            p.compression = COMPRESSION_LZW;
        }));
    add("planarRgb",
        Layout(8, 3, PHOTOMETRIC_RGB, [](TiffPage& p) { p.planar = PLANARCONFIG_SEPARATE; }));
    add("fiveSamples", Layout(8, 5, PHOTOMETRIC_RGB, [](TiffPage& p) {
            p.extraSamples = {EXTRASAMPLE_UNSPECIFIED, EXTRASAMPLE_UNSPECIFIED};
        }));
    // The two Deflate values are different tags for the same zlib data, so both are listed.
    const uint16_t compressions[] = {COMPRESSION_LZW, COMPRESSION_PACKBITS, COMPRESSION_DEFLATE,
                                     COMPRESSION_ADOBE_DEFLATE};
    for (uint16_t compression : compressions) {
        // The tag's number goes into the name, which keeps the two Deflate pages apart.
        const std::string c = std::to_string(compression);
        auto compressed = [compression](TiffPage& p) { p.compression = compression; };
        add("compression" + c + "Rgb", Layout(8, 3, PHOTOMETRIC_RGB, compressed));
        add("compression" + c + "Palette4", Layout(4, 1, PHOTOMETRIC_PALETTE, compressed));
        add("compression" + c + "Gray1", Layout(1, 1, PHOTOMETRIC_MINISWHITE, compressed));
    }
    for (uint16_t deflate : {COMPRESSION_DEFLATE, COMPRESSION_ADOBE_DEFLATE}) {
        auto predicted = [deflate](TiffPage& p) {
            p.compression = deflate;
            // The predictor stores each sample as its difference from the same sample of the pixel
            // to the left. It is tried on 8-bit and 16-bit samples; libtiff does not take it for
            // 1-bit or 4-bit ones.
            p.predictor = PREDICTOR_HORIZONTAL;
        };
        const std::string c = std::to_string(deflate);
        add("compression" + c + "PredictorRgb", Layout(8, 3, PHOTOMETRIC_RGB, predicted));
        add("compression" + c + "PredictorGray16", Layout(16, 1, PHOTOMETRIC_MINISBLACK, predicted),
            Expect::Reduced);
    }
    for (uint16_t fax : {COMPRESSION_CCITTFAX4, COMPRESSION_CCITTFAX3, COMPRESSION_CCITTRLE}) {
        add("fax" + std::to_string(fax), Layout(1, 1, PHOTOMETRIC_MINISWHITE, [fax](TiffPage& p) {
                p.compression = fax;
                p.rowsPerStrip = 0;
            }));
    }
    // Fax data whose 0 means black, the opposite of the fax pages above.
    add("fax4BlackIsZero", Layout(1, 1, PHOTOMETRIC_MINISBLACK, [](TiffPage& p) {
            p.compression = COMPRESSION_CCITTFAX4;
            p.rowsPerStrip = 0;
        }));
    add("logLuv", Layout(32, 3, PHOTOMETRIC_LOGLUV, [](TiffPage& p) {
            p.compression = COMPRESSION_SGILOG;
            // With 32 bits a sample, this makes MakeSamples produce floats from 0 up to but not
            // including 1 instead of raw bit patterns.
            p.sampleFormat = SAMPLEFORMAT_IEEEFP;
            p.rowsPerStrip = 0;
            // This tag belongs to the codec and is known to libtiff only once the compression is
            // set; SetTags runs moreTags last, so it is. It announces that the samples are handed
            // over as floats.
            p.moreTags = [](TIFF* tiff) {
                TIFFSetField(tiff, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_FLOAT);
            };
        }));
    // JPEG strips hold whole MCU rows: 16 rows for YCbCr subsampled 2 by 2.
    // RGB goes through scanlines, YCbCr through the RGBA reader.
    for (uint16_t photometric : {PHOTOMETRIC_RGB, PHOTOMETRIC_YCBCR}) {
        add(photometric == PHOTOMETRIC_RGB ? "jpegRgb" : "jpegYCbCr",
            Layout(8, 3, photometric, [](TiffPage& p) {
                p.compression = COMPRESSION_JPEG;
                // 37 rows make strips of 16, 16 and 5, so the last one ends inside an MCU row.
                p.height = 37;
                p.rowsPerStrip = 16;
            }));
    }
    add("jbigRgba", Layout(1, 1, PHOTOMETRIC_MINISWHITE, [](TiffPage& p) {
            p.compression = COMPRESSION_JBIG;
            p.planar = PLANARCONFIG_SEPARATE;
            // The whole page in one strip; Layout has already set the height when the callback
            // reads it.
            p.rowsPerStrip = p.height;
        }));
    add("jbig", Layout(1, 1, PHOTOMETRIC_MINISWHITE, [](TiffPage& p) {
            p.compression = COMPRESSION_JBIG;
            p.rowsPerStrip = p.height;
        }));
    return list;
}

Bytes ThreePagesEps() {
    TiffPage first = Layout(8, 1, PHOTOMETRIC_MINISBLACK);
    TiffPage second = Layout(4, 1, PHOTOMETRIC_PALETTE, [](TiffPage& p) {
        p.compression = COMPRESSION_PACKBITS;
        // Eleven rows make four strips, so the strip offsets and byte counts need more than the 4
        // bytes an entry holds and DirectoriesFirst has to move them as well.
        p.rowsPerStrip = 3;
        // The same two to one ratio as the repeated rows of the catalogue.
        p.xResolution = 144;
        p.yResolution = 72;
    });
    TiffPage third = Layout(8, 3, PHOTOMETRIC_RGB, [](TiffPage& p) {
        p.compression = COMPRESSION_LZW;
        p.orientation = 4;
        p.rowsPerStrip = 5;
    });
    // The directories are moved before wrapping, because offsets inside the TIFF count from its
    // own first byte and not from the EPS header.
    return WrapDosEps(DirectoriesFirst(BuildTiff({first, second, third})));
}

Bytes SampleEps() {
    TiffPage page;
    page.width = 240;
    page.height = 160;
    page.bitsPerSample = 8;
    page.samplesPerPixel = 3;
    page.photometric = PHOTOMETRIC_RGB;
    page.compression = COMPRESSION_LZW;
    // Filled in here, as BuildTiff generates pseudo-random samples for a page that has none.
    page.samples.resize(size_t(page.width) * page.height * 3);
    // A sky, a sun and two hills.
    for (uint32_t y = 0; y < page.height; ++y) {
        for (uint32_t x = 0; x < page.width; ++x) {
            uint8_t* p = &page.samples[(size_t(y) * page.width + x) * 3];
            const int dx = int(x) - 170, dy = int(y) - 45;
            // A disc of radius 22 around column 170, row 45, compared in squares to avoid a root.
            // It ends above row 67, clear of both hills.
            const bool sun = dx * dx + dy * dy < 22 * 22;
            const double h1 = double(x) - 60, h2 = double(x) - 190;
            // Rows count downwards, so a value that grows with the distance makes a slope that
            // falls away. At x = 150, h1 is 90 and hill1 is 95 + 90 = 185, below the 160 rows of
            // the picture.
            const int hill1 = 95 + int(h1 * h1 / 90.0);
            const int hill2 = 110 + int(h2 * h2 / 120.0);
            if (int(y) > hill1 || int(y) > hill2) {
                p[0] = 40;
                p[1] = uint8_t(120 + y / 4);
                p[2] = 50;
            } else if (sun) {
                p[0] = 250;
                p[1] = 200;
                p[2] = 40;
            } else {
                p[0] = uint8_t(90 + y / 2);
                // The gradients stay within a byte: in the last row, 159, this gives 150 + 53 =
                // 203.
                p[1] = uint8_t(150 + y / 3);
                p[2] = 235;
            }
        }
    }
    return BuildEps({page});
}

}  // namespace fixture
