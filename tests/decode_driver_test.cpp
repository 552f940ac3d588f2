// SPDX-License-Identifier: MIT
// Decoding pages into bitmaps, whole and row by row, checked pixel by pixel
// against libtiff's own RGBA reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "decoder/eps_decoder.h"
#include "host/images/bmp.h"
#include "tests/support/bitmap_reader.h"
#include "tests/support/catalogue.h"
#include "tests/support/decoder_probe.h"
#include "tests/support/fixture_builder.h"
#include "tests/support/scratch.h"
#include "tests/support/scripted_host.h"

// No file makes a selection fail and the page described fail to come back.
struct EpsDecoderProbe {
    // Overwrites the private state directly, so everything else the decoder holds stays as a
    // successful selection left it. LostPageRefusesToDecode relies on that to tie the refusal to
    // the state alone.
    static void Lose(EpsDecoder& decoder) { decoder.state_ = DecoderState::Lost; }
};

namespace {

using fixture::Bytes;
using fixture::Catalogue;
using fixture::CatalogueEntry;
using fixture::Expect;
using fixture::Rgb;
using fixture::TiffPage;

using fixture::Plugin;

// Brings a stored sample to 8 bits. 16-bit samples keep their high byte without rounding; the
// other branch drops four bits, which suits 12-bit samples, so a caller must not pass samples of 8
// bits or fewer.
uint8_t Reduce(uint32_t value, uint16_t bits) {
    if (bits == 16) return uint8_t(value >> 8);
    // Rounds to the nearest level with ties going down: 8 gives 15 >> 4 = 0, while 9 gives 16 >> 4
    // = 1. From 4089 up the sum reaches 4096 and the shift gives 256, so the next line has to
    // clamp to 255.
    const uint32_t r = (value + 7) >> 4;
    return uint8_t(r > 255 ? 255 : r);
}

// A page with alpha as it should appear on white. Written from the rule of
// compositing, not from the decoder's code: the high byte of 16 bits comes
// last, 4-bit colour is times 16 and 4-bit alpha times 17.
Rgb OverWhite(const CatalogueEntry& entry, uint32_t x, uint32_t y) {
    const TiffPage& p = entry.page;
    auto sample = [&](uint32_t s) { return fixture::StoredSample(p.samples, p, x, y, s); };
    // Alpha is taken to be the last sample of the pixel, so this count is also its index.
    const uint32_t colours = p.samplesPerPixel - 1u;
    // 4-bit pages use 255 too, because their colour and alpha are scaled to 8-bit values before
    // any blending.
    const double full = p.bitsPerSample == 16 ? 65535 : 255;
    const double a = p.bitsPerSample == 4 ? sample(colours) * 17 : sample(colours);
    // Associated alpha means the stored colour is already multiplied by it, so only the white is
    // added. Otherwise the multiplication happens here. at(0) throws if a page without an extra
    // sample is sent this way.
    const bool associated = p.extraSamples.at(0) == EXTRASAMPLE_ASSOCALPHA;
    const bool whiteIsZero = p.photometric == PHOTOMETRIC_MINISWHITE;
    auto over = [&](double c) {
        if (p.bitsPerSample == 4) c *= 16;
        // The inversion must come before the blend, since the alpha weighs the visible colour and
        // not the stored one.
        if (whiteIsZero) c = full - c;
        // With 8-bit colour 100 and alpha 128, unassociated alpha gives floor(50.2 + 0.5) + 127 =
        // 177, and associated alpha gives 100 + 127 = 227. The minimum matters for associated
        // colour that exceeds its alpha, which would otherwise pass full scale and wrap in the
        // cast.
        const double v =
            associated ? std::min(full, c + full - a) : std::floor(c * a / full + 0.5) + full - a;
        // 16-bit results are blended at full depth and cut to the high byte at the end. Cutting
        // the samples first could give a different level.
        return uint8_t(p.bitsPerSample == 16 ? uint32_t(v) >> 8 : uint32_t(v));
    };
    if (p.photometric == PHOTOMETRIC_PALETTE) {
        // The colour map's 16 bits, the alpha widened to them.
        const uint32_t index = sample(0);
        auto entry16 = [&](uint32_t c) {
            // 257 maps 255 to 65535 exactly, so an opaque pixel leaves no white through and a
            // transparent one becomes pure white.
            const double a16 = a * 257;
            const double v = associated ? std::min(65535.0, c + 65535 - a16)
                                        : std::floor(c * a16 / 65535 + 0.5) + 65535 - a16;
            return uint8_t(uint32_t(v) >> 8);
        };
        // The map holds all reds, then all greens, then all blues. The steps of 256 fit a map for
        // 8-bit indexes.
        return {entry16(p.colorMap[index]), entry16(p.colorMap[256 + index]),
                entry16(p.colorMap[512 + index])};
    }
    if (colours == 1) {
        const uint8_t v = over(sample(0));
        return {v, v, v};
    }
    return {over(sample(0)), over(sample(1)), over(sample(2))};
}

// The picture as it should appear, top row first, from the stored samples.
Rgb ExpectedFromSamples(const CatalogueEntry& entry, uint32_t x, uint32_t y) {
    // Works out the expected colour from the samples the page was built from, so it also serves
    // layouts that libtiff's RGBA reader does not handle. The catalogue entry's expect value picks
    // the rule.
    const TiffPage& p = entry.page;
    auto sample = [&](uint32_t s) { return fixture::StoredSample(p.samples, p, x, y, s); };
    switch (entry.expect) {
        case Expect::Reduced: {
            if (p.samplesPerPixel <= 2) {  // grey, and any extra sample
                uint8_t v = Reduce(sample(0), p.bitsPerSample);
                // Inverted after the reduction to 8 bits, so the rounding is that of the stored
                // value: a 12-bit 9 becomes 1 and then 254.
                if (p.photometric == PHOTOMETRIC_MINISWHITE) v = uint8_t(255 - v);
                return {v, v, v};
            }
            return {Reduce(sample(0), p.bitsPerSample), Reduce(sample(1), p.bitsPerSample),
                    Reduce(sample(2), p.bitsPerSample)};
        }
        case Expect::Cmyk: {
            // Exactly four inks at 16 bits are blended at full depth. 16-bit pages with another
            // number of samples fall through to the 8-bit rule below.
            if (p.bitsPerSample == 16 && p.samplesPerPixel == 4) {
                // The rule at 16 bits, then the high byte.
                const uint32_t k = sample(3);
                // Black covers first and the ink takes its share of what is left. With k and v
                // both 32768 the share is 16383, the sum 49151, and the remaining 16384 gives
                // level 64. The largest product, 65535 * 65535, still fits in 32 unsigned bits.
                auto ink = [k](uint32_t v) {
                    return uint8_t((65535 - (k + (65535 - k) * v / 65535)) >> 8);
                };
                return {ink(sample(0)), ink(sample(1)), ink(sample(2))};
            }
            // Inks of other depths as 8-bit values first; three inks have no black.
            auto level = [&](uint32_t s) -> uint32_t {
                const uint32_t v = sample(s);
                // A 1-bit ink is none or full. A 4-bit ink is multiplied by 16, so its strongest
                // value is 240 and leaves level 15 on paper without black.
                return p.bitsPerSample == 1   ? v * 255
                       : p.bitsPerSample == 4 ? v * 16
                       : p.bitsPerSample > 8  ? Reduce(v, p.bitsPerSample)
                                              : v;
            };
            const uint32_t k = p.samplesPerPixel >= 4 ? level(3) : 0;
            // The same rule at 8 bits, with the division cutting downwards: k = 128 and v = 100
            // give 12700 / 255 = 49, a sum of 177 and a level of 78.
            auto ink = [k](uint32_t v) { return uint8_t(255 - (k + (255 - k) * v / 255)); };
            return {ink(level(0)), ink(level(1)), ink(level(2))};
        }
        case Expect::Nibbles:
            // Times 16 puts the four bits in the high half of the byte, so the brightest sample,
            // 15, gives 240 and not 255.
            return {uint8_t(sample(0) * 16), uint8_t(sample(1) * 16), uint8_t(sample(2) * 16)};
        case Expect::Widened:
            // Times 17 repeats the four bits in both halves of the byte, so 15 gives 255 and the
            // full range is used.
            return {uint8_t(sample(0) * 17), uint8_t(sample(1) * 17), uint8_t(sample(2) * 17)};
        case Expect::OverWhite:
            return OverWhite(entry, x, y);
        case Expect::Oracle:
            break;
    }
    // Reached for Expect::Oracle, where the samples have no say. ExpectPicture takes libtiff's
    // pixel in that case and does not call this function.
    return {0, 0, 0};
}

// Compares a whole bitmap with the reference for its entry: libtiff's pixels for Expect::Oracle,
// the stored samples otherwise. Where libtiff can also read the page, its pixels serve as a second
// check. A failed ASSERT leaves this function but not the test that called it.
void ExpectPicture(const CatalogueEntry& entry, const Bytes& tiff, const fixture::Dib& dib) {
    fixture::RgbaImage oracle = fixture::ReadRgba(tiff);
    const TiffPage& p = entry.page;
    // libtiff's reader has CMYK of four 8-bit inks only.
    const bool libtiffReads =
        entry.expect == Expect::Oracle ||
        (entry.expect == Expect::Cmyk && p.samplesPerPixel == 4 && p.bitsPerSample == 8);
    // Of the alpha pages, libtiff's reader premultiplies 8-bit RGB only;
    // it drops the alpha of palette and 16-bit grey pages, and hands
    // contiguous grey over as stored.
    const bool premultipliedByLibtiff = entry.expect == Expect::OverWhite && oracle.ok &&
                                        p.photometric == PHOTOMETRIC_RGB && p.bitsPerSample == 8;
    // Copied now because the branch below overwrites oracle.pixels with zeros, and
    // Expect::OverWhite pages take that branch.
    const std::vector<uint32_t> premultiplied = oracle.pixels;
    if (libtiffReads) {
        ASSERT_TRUE(oracle.ok);
    } else {
        // libtiff's reader lacks these layouts; the stored samples decide.
        oracle.width = entry.page.width;
        oracle.height = entry.page.height;
        // The zeros only keep the indexing in the loop valid. No check compares against them, as
        // each use of libtiff's colour depends on libtiffReads or on Expect::Oracle.
        oracle.pixels.assign(size_t(oracle.width) * oracle.height, 0);
    }
    // Number of bitmap rows that each stored row fills. With 2, bitmap rows 0 and 1 both come from
    // stored row 0, so the height has to be twice the stored one.
    const int32_t repeat = entry.repeat;
    ASSERT_EQ(uint32_t(dib.width()), oracle.width);
    ASSERT_EQ(uint32_t(dib.height()), oracle.height * uint32_t(repeat));
    // Five wrong pixels end the comparison, so a wholly wrong picture does not flood the log with
    // one failure per pixel.
    int mismatches = 0;
    for (int32_t y = 0; y < dib.height() && mismatches < 5; ++y) {
        for (int32_t x = 0; x < dib.width() && mismatches < 5; ++x) {
            const uint32_t stored = uint32_t(y / repeat);
            const uint32_t pixel = oracle.pixels[size_t(stored) * oracle.width + uint32_t(x)];
            const Rgb libtiff = {uint8_t(TIFFGetR(pixel)), uint8_t(TIFFGetG(pixel)),
                                 uint8_t(TIFFGetB(pixel))};
            const Rgb expected = entry.expect == Expect::Oracle
                                     ? libtiff
                                     : ExpectedFromSamples(entry, uint32_t(x), stored);
            const Rgb got = dib.At(x, y);
            if (!(got == expected)) {
                ++mismatches;
                ADD_FAILURE() << entry.name << " pixel (" << x << ", " << y << "): got "
                              << int(got.r) << "," << int(got.g) << "," << int(got.b)
                              << " expected " << int(expected.r) << "," << int(expected.g) << ","
                              << int(expected.b);
            }
            if (entry.expect == Expect::Cmyk && libtiffReads) {
                // libtiff rounds its CMYK blend the other way, never by more than one.
                EXPECT_LE(std::abs(int(got.r) - int(libtiff.r)), 1);
                EXPECT_LE(std::abs(int(got.b) - int(libtiff.b)), 1);
            }
            if (entry.expect == Expect::OverWhite && premultipliedByLibtiff) {
                // The reader's premultiplied colour plus the white that the
                // alpha leaves through.
                const uint32_t read = premultiplied[size_t(stored) * oracle.width + uint32_t(x)];
                const uint32_t a = TIFFGetA(read);
                // The premultiplied colour already carries its alpha, so adding 255 - a completes
                // the blend: 50 read with alpha 128 gives 177. This checks the rule in OverWhite
                // against a source that does not share its arithmetic.
                auto plusWhite = [a](uint32_t c) { return uint8_t(std::min(255u, c + 255 - a)); };
                const Rgb onWhite = {plusWhite(TIFFGetR(read)), plusWhite(TIFFGetG(read)),
                                     plusWhite(TIFFGetB(read))};
                EXPECT_TRUE(got == onWhite) << entry.name << " pixel (" << x << ", " << y << ")";
            }
        }
    }
}

// Runs its tests once per catalogue entry. The entry carries the page to build, the byte order and
// the rule for the expected colours.
class Differential : public ::testing::TestWithParam<CatalogueEntry> {};

// The whole decode is checked against the reference first. Its bytes then become the reference for
// the row by row decode and for input that arrives in small pieces, so those need no pixel rules
// of their own.
TEST_P(Differential, MatchesLibtiffWholeRowByRowAndInChunks) {
    const CatalogueEntry& entry = GetParam();
    Bytes tiff;
    try {
        tiff = fixture::BuildTiff({entry.page}, entry.order);
    } catch (const std::exception& e) {
        // An exception while building the input says nothing about the decoder, so the entry is
        // skipped and not failed.
        GTEST_SKIP() << "the writer refuses: " << e.what();
    }
    // The decoder gets the TIFF inside a DOS EPS wrapper, while ExpectPicture hands the bare TIFF
    // to libtiff.
    const Bytes eps = fixture::WrapDosEps(tiff);
    PluginLibrary& plugin = Plugin();

    fixture::OpenedImage image(plugin, eps);
    ASSERT_EQ(image.openResult(), QXR_OK);
    const fixture::Decoded whole = fixture::DecodeWhole(plugin, image.decoder());
    ASSERT_EQ(whole.result, QXR_OK) << QxrResultName(whole.result);
    ExpectPicture(entry, tiff, whole.dib);

    // Runs on the decoder that has just delivered the whole page, so a row decode must be able to
    // start afresh after one. All bytes are compared, header and palette included.
    const fixture::Decoded rows = fixture::DecodeRows(plugin, image.decoder());
    ASSERT_EQ(rows.result, QXR_OK) << QxrResultName(rows.result);
    EXPECT_EQ(rows.dib.bytes, whole.dib.bytes) << "row by row differs";

    // Each chunk size gets a newly opened image, so nothing read in the earlier decodes can hide a
    // fault in handling split input. A size of 1 puts a boundary at every possible place.
    for (uint32_t chunk : {1u, 333u}) {
        fixture::OpenedImage slow(plugin, eps, {chunk, fixture::ChunkPolicy::UntilCovered});
        ASSERT_EQ(slow.openResult(), QXR_OK);
        EXPECT_EQ(fixture::DecodeWhole(plugin, slow.decoder()).dib.bytes, whole.dib.bytes)
            << "chunks of " << chunk;
        EXPECT_EQ(fixture::DecodeRows(plugin, slow.decoder()).dib.bytes, whole.dib.bytes)
            << "rows in chunks of " << chunk;
    }
}

INSTANTIATE_TEST_SUITE_P(Catalogue, Differential, ::testing::ValuesIn(Catalogue()),
                         [](const ::testing::TestParamInfo<CatalogueEntry>& info) {
                             // The entry's name becomes part of the test's name, so GoogleTest
                             // needs it to be unique and made of letters, digits and underscores.
                             return info.param.name;
                         });

#if !defined(_WIN32)
// ImageMagick's reading of a TIFF section on white, 8-bit RGB top row first;
// empty when it cannot read it.
Bytes ImageMagickOnWhite(const Bytes& tiff, const std::string& name) {
    // The scratch files are named after the entry, so entries with different names do not
    // overwrite each other's files.
    const std::string in = fixture::ScratchPath(name + ".tif").string();
    const std::string out = fixture::ScratchPath(name + ".rgb").string();
    if (FILE* file = fopen(in.c_str(), "wb")) {
        fwrite(tiff.data(), 1, tiff.size(), file);
        fclose(file);
    }
    // [0] takes the first image of the file. The alpha is blended onto white before it is switched
    // off, since dropping it first would leave the bare colour. The rgb: output has no header,
    // just three bytes a pixel, so its size can be checked against the bitmap's.
    const std::string command =
        "convert '" + in +
        "[0]' -colorspace sRGB -background white -alpha remove -alpha off -depth 8 'rgb:" + out +
        "' 2>/dev/null";
    Bytes rgb;
    // When the command fails, nothing is read and the empty result makes the caller's size check
    // fail.
    if (std::system(command.c_str()) == 0) {
        if (FILE* file = fopen(out.c_str(), "rb")) {
            uint8_t buffer[4096];
            for (size_t n; (n = fread(buffer, 1, sizeof buffer, file)) > 0;)
                rgb.insert(rgb.end(), buffer, buffer + n);
            fclose(file);
        }
    }
    // Both files are removed whatever the outcome. A missing output file merely makes remove
    // return an error, which is ignored.
    std::remove(in.c_str());
    std::remove(out.c_str());
    return rgb;
}

std::vector<CatalogueEntry> BeyondLibtiff() {
    std::vector<CatalogueEntry> entries;
    for (CatalogueEntry& entry : Catalogue()) {
        // The kept entries are moved out, which leaves the list from Catalogue() hollow. That is
        // fine as long as each call returns a list of its own.
        if (entry.imageMagick) entries.push_back(std::move(entry));
    }
    return entries;
}

class SecondReader : public ::testing::TestWithParam<CatalogueEntry> {};

// Where libtiff's reader refuses a page or drops its alpha, ImageMagick's
// reading is the second opinion.
TEST_P(SecondReader, WithinOneLevelOfImageMagick) {
    const CatalogueEntry& entry = GetParam();
    // The shell's command -v exits with non-zero when convert is not on the path, and the test is
    // then skipped.
    if (std::system("command -v convert >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ImageMagick";
    const Bytes tiff = fixture::BuildTiff({entry.page}, entry.order);
    fixture::OpenedImage image(Plugin(), fixture::WrapDosEps(tiff));
    ASSERT_EQ(image.openResult(), QXR_OK);
    const fixture::Decoded whole = fixture::DecodeWhole(Plugin(), image.decoder());
    ASSERT_EQ(whole.result, QXR_OK) << QxrResultName(whole.result);
    const Bytes theirs = ImageMagickOnWhite(tiff, entry.name);
    const int32_t width = whole.dib.width(), height = whole.dib.height();
    // Must come before the loop, which indexes theirs without a bounds check. An empty result from
    // ImageMagickOnWhite stops here.
    ASSERT_EQ(theirs.size(), size_t(width) * size_t(height) * 3) << "ImageMagick cannot read it";
    int worst = 0;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const Rgb got = whole.dib.At(x, y);
            // Rows are packed without padding: at width 10, pixel (2, 1) starts at byte (10 + 2) *
            // 3 = 36.
            const uint8_t* them = &theirs[(size_t(y) * size_t(width) + size_t(x)) * 3];
            // Keeps the largest difference over all three channels, so one number sums up the
            // picture. The bytes are promoted to int before the subtraction, so a negative
            // difference does not wrap.
            worst = std::max({worst, std::abs(got.r - them[0]), std::abs(got.g - them[1]),
                              std::abs(got.b - them[2])});
        }
    }
    // One level is allowed because two programs may round the same blend differently. Anything
    // larger points to a different rule.
    EXPECT_LE(worst, 1);
}

INSTANTIATE_TEST_SUITE_P(Catalogue, SecondReader, ::testing::ValuesIn(BeyondLibtiff()),
                         [](const ::testing::TestParamInfo<CatalogueEntry>& info) {
                             return info.param.name;
                         });
#endif

// ---- The decode driver's own rules ------------------------------------------

Bytes Eps(std::function<void(TiffPage&)> change,
          fixture::ByteOrder order = fixture::ByteOrder::Little) {
    // Starts from a page of 10 by 6, sizes that several tests count on in their expected rows and
    // rectangles. An empty function, as in Eps(nullptr), leaves the other defaults alone.
    TiffPage page;
    page.width = 10;
    page.height = 6;
    if (change) change(page);
    return fixture::BuildEps({page}, order);
}

// Checks the raw header and palette bytes of the bitmap, which a comparison of pixel colours would
// not show to be wrong.
TEST(PageDecode, BitmapHeaderStrideAndPalette) {
    struct Case {
        const char* name;
        std::function<void(TiffPage&)> page;
        int bitCount;
        uint32_t stride;
        std::vector<uint8_t> palette;  // grey levels of the entries, when given
    };
    // Rows are padded to four bytes: ten 1-bit pixels take 2 bytes and give 4, 33 take 5 and give
    // 8, and ten 24-bit pixels take 30 and give 32. 2-bit pages are expected as 8-bit bitmaps,
    // hence 12 bytes for ten pixels, with a palette of just four entries. White-is-zero pages show
    // in a reversed palette.
    const Case cases[] = {
        {"1-bit white is zero",
         [](TiffPage& p) {
             p.bitsPerSample = 1;
             p.photometric = PHOTOMETRIC_MINISWHITE;
         },
         1,
         4,
         {255, 0}},
        {"1-bit width 33",
         [](TiffPage& p) {
             p.bitsPerSample = 1;
             p.width = 33;
         },
         1,
         8,
         {0, 255}},
        {"2-bit black is zero", [](TiffPage& p) { p.bitsPerSample = 2; }, 8, 12, {0, 85, 170, 255}},
        {"2-bit white is zero",
         [](TiffPage& p) {
             p.bitsPerSample = 2;
             p.photometric = PHOTOMETRIC_MINISWHITE;
         },
         8,
         12,
         {255, 170, 85, 0}},
        {"4-bit grey",
         [](TiffPage& p) { p.bitsPerSample = 4; },
         4,
         8,
         {0, 17, 34, 51, 68, 85, 102, 119, 136, 153, 170, 187, 204, 221, 238, 255}},
        {"8-bit width 3", [](TiffPage& p) { p.width = 3; }, 8, 4, {}},
        {"24-bit width 10",
         [](TiffPage& p) {
             p.photometric = PHOTOMETRIC_RGB;
             p.samplesPerPixel = 3;
         },
         24,
         32,
         {}},
    };
    for (const Case& c : cases) {
        fixture::OpenedImage image(Plugin(), Eps(c.page));
        ASSERT_EQ(image.openResult(), QXR_OK) << c.name;
        const fixture::Decoded out = fixture::DecodeWhole(Plugin(), image.decoder());
        ASSERT_EQ(out.result, QXR_OK) << c.name;
        BITMAPINFOHEADER header;
        // The handle's contents begin with a 40-byte BITMAPINFOHEADER. Copying it out avoids any
        // assumption about the alignment of the byte buffer.
        memcpy(&header, out.dib.bytes.data(), 40);
        EXPECT_EQ(header.biSize, 40u) << c.name;
        EXPECT_EQ(header.biPlanes, 1) << c.name;
        EXPECT_EQ(header.biBitCount, c.bitCount) << c.name;
        EXPECT_EQ(header.biCompression, 0u) << c.name;
        // Zero is permitted here because the bitmap is uncompressed, and its size follows from the
        // stride and the height.
        EXPECT_EQ(header.biSizeImage, 0u) << c.name;
        // A positive height marks a bitmap stored bottom row first.
        EXPECT_GT(header.biHeight, 0) << c.name;
        EXPECT_EQ(out.dib.stride(), c.stride) << c.name;
        // Cases with an empty list skip the palette checks altogether. The empty list does not
        // claim that the bitmap has no palette.
        if (!c.palette.empty()) {
            ASSERT_EQ(header.biClrUsed, c.palette.size()) << c.name;
            for (size_t i = 0; i < c.palette.size(); ++i) {
                // Entries follow the 40-byte header, four bytes each: blue, green, red and a
                // reserved zero. Entry 2 therefore starts at byte 48.
                const uint8_t* q = out.dib.bytes.data() + 40 + 4 * i;
                EXPECT_EQ(q[0], c.palette[i]) << c.name << " entry " << i;
                EXPECT_EQ(q[1], c.palette[i]);
                EXPECT_EQ(q[2], c.palette[i]);
                EXPECT_EQ(q[3], 0);
            }
        }
    }
}

// Pages with separate planes lose their own palette layout: a palette page comes back as 24-bit
// colour without a palette, and a grey one as 8-bit with the full ramp of 256 greys.
TEST(PageDecode, RgbaPathLayouts) {
    auto planar = [](TiffPage& p) {
        p.width = p.height = 32;
        p.planar = PLANARCONFIG_SEPARATE;
    };
    fixture::OpenedImage palette(Plugin(), Eps([&](TiffPage& p) {
                                     planar(p);
                                     p.photometric = PHOTOMETRIC_PALETTE;
                                     p.colorMap = fixture::MakeColorMap(8, 2);
                                 }));
    ASSERT_EQ(palette.openResult(), QXR_OK);
    fixture::Decoded out = fixture::DecodeWhole(Plugin(), palette.decoder());
    ASSERT_EQ(out.result, QXR_OK);
    EXPECT_EQ(out.dib.bitCount(), 24);
    EXPECT_EQ(out.dib.colours(), 0u);

    fixture::OpenedImage gray(Plugin(), Eps(planar));
    ASSERT_EQ(gray.openResult(), QXR_OK);
    out = fixture::DecodeWhole(Plugin(), gray.decoder());
    ASSERT_EQ(out.result, QXR_OK);
    EXPECT_EQ(out.dib.bitCount(), 8);
    ASSERT_EQ(out.dib.colours(), 256u);
    for (uint32_t i = 0; i < 256; ++i)
        EXPECT_TRUE(out.dib.PaletteEntry(i) == (Rgb{uint8_t(i), uint8_t(i), uint8_t(i)}));
}

// A stop at call n must leave exactly n calls, since no row may be announced after the host has
// said stop. Zero means no stop, so all six rows of the page are announced.
TEST(PageDecode, ProgressRunsBeforeEveryRowAndMayStop) {
    const Bytes eps = Eps(nullptr);
    for (int32_t stopAt : {0, 1, 4}) {
        fixture::OpenedImage image(Plugin(), eps);
        ASSERT_EQ(image.openResult(), QXR_OK);
        fixture::ScriptedProgress progress(stopAt);
        const fixture::Decoded out = fixture::DecodeWhole(Plugin(), image.decoder(), &progress);
        EXPECT_EQ(out.result, stopAt ? QXR_ERR_ABORTED : QXR_OK) << stopAt;
        EXPECT_FALSE(out.dib.bytes.empty()) << "the handle reaches the host whatever the outcome";
        const int32_t calls = stopAt ? stopAt : 6;
        ASSERT_EQ(progress.calls().size(), size_t(calls)) << stopAt;
        for (int32_t i = 0; i < calls; ++i) {
            // Rows are announced counting from 1, so the last call of a full decode reads 6 of 6.
            EXPECT_EQ(progress.calls()[size_t(i)].row, i + 1);
            EXPECT_EQ(progress.calls()[size_t(i)].total, 6);
        }
    }
}

// Fills each record with a pattern before the call. A field that still holds the pattern was not
// written, and a changed one was.
TEST(PageDecode, HostRecordsKeepWhatThePlugInDoesNotWrite) {
    PluginLibrary& plugin = Plugin();
    fixture::OpenedImage image(plugin, Eps([](TiffPage& p) {
                                   p.photometric = PHOTOMETRIC_RGB;
                                   p.samplesPerPixel = 3;
                               }));
    ASSERT_EQ(image.openResult(), QXR_OK);

    DecodedPage page;
    memset(&page, 0x77, sizeof page);
    fixture::ScriptedProgress progress;
    DecodeProgress record = progress.Record();
    ASSERT_EQ(plugin.QXR_PageDecode(image.decoder(), &record, &page), QXR_OK);
    EXPECT_EQ(page.hostReserved, 0x77777777u);
    EXPECT_EQ(page.extra, 0u);
    // The block belongs to the caller after the decode, so the test has to free it.
    GlobalFree(page.handle);

    static DecodeStartInfo start;
    memset(&start, 0x66, sizeof start);
    ASSERT_EQ(plugin.QXR_PageDecodeStart(image.decoder(), 0xDEADBEEF, &start), QXR_OK);
    // A 24-bit page has no palette, so the count is zero and the palette array must keep the fill
    // byte in every position.
    EXPECT_EQ(start.paletteEntries, 0);
    EXPECT_EQ(start.bitsPerPixel, 24);
    EXPECT_EQ(start.rowOrder, ROWS_TOP_FIRST);
    for (uint8_t byte : start.hostReserved) EXPECT_EQ(byte, 0x66);
    const uint8_t* palette = reinterpret_cast<const uint8_t*>(start.palette);
    for (size_t i = 0; i < sizeof start.palette; ++i) ASSERT_EQ(palette[i], 0x66) << i;

    DecodeStepInfo step;
    memset(&step, 0x55, sizeof step);
    ASSERT_EQ(plugin.QXR_PageDecodeStep(image.decoder(), &step), QXR_OK);
    EXPECT_EQ(step.hostReserved, 0x55555555u);
    // The rectangle is half open: row 0 of a page 10 wide spans 0 to 10 and 0 to 1. The row number
    // counts from 1, so the first step reports 1 while top is 0.
    EXPECT_EQ(step.rowRect.left, 0);
    EXPECT_EQ(step.rowRect.top, 0);
    EXPECT_EQ(step.rowRect.right, 10);
    EXPECT_EQ(step.rowRect.bottom, 1);
    EXPECT_EQ(step.rowNumber, 1);
    EXPECT_EQ(step.progressDone, 1);
    EXPECT_EQ(step.rowCount, 6);
    EXPECT_EQ(step.progressTotal, 6);
}

// Follows one decoder through orders of calls a host may use: a step or stop before any start, a
// step after a stop, one step too many, and a change of page in mid-decode.
TEST(PageDecodeStep, StateAcrossTheRowByRowOperations) {
    PluginLibrary& plugin = Plugin();
    fixture::OpenedImage image(plugin, fixture::BuildEps({TiffPage(), TiffPage()}));
    ASSERT_EQ(image.openResult(), QXR_OK);
    DecodeStepInfo step;
    EXPECT_EQ(plugin.QXR_PageDecodeStep(image.decoder(), &step), QXR_ERR_STATE)
        << "before any start";
    EXPECT_EQ(plugin.QXR_PageDecodeStop(image.decoder()), QXR_OK);

    static DecodeStartInfo start;
    ASSERT_EQ(plugin.QXR_PageDecodeStart(image.decoder(), 0, &start), QXR_OK);
    ASSERT_EQ(plugin.QXR_PageDecodeStep(image.decoder(), &step), QXR_OK);
    EXPECT_EQ(plugin.QXR_PageDecodeStop(image.decoder()), QXR_OK);
    // Stop releases nothing: the next step goes on with row 2.
    ASSERT_EQ(plugin.QXR_PageDecodeStep(image.decoder(), &step), QXR_OK);
    EXPECT_EQ(step.rowNumber, 2);
    // Two rows have been delivered by now, so counting from 2 to the height delivers exactly the
    // rest.
    for (int32_t r = 2; r < start.height; ++r)
        ASSERT_EQ(plugin.QXR_PageDecodeStep(image.decoder(), &step), QXR_OK);
    // The extra step is refused, yet it still moves the rectangle on: the last good step had top
    // at height - 1, and this one reports top at height.
    EXPECT_EQ(plugin.QXR_PageDecodeStep(image.decoder(), &step), QXR_ERR_STATE);
    EXPECT_EQ(step.rowRect.top, start.height);
    EXPECT_EQ(step.rowRect.bottom, start.height + 1);
    EXPECT_EQ(step.rowRect.right, start.width);

    // Selecting a page ends the rows of the decode started before.
    ASSERT_EQ(plugin.QXR_PageDecodeStart(image.decoder(), 0, &start), QXR_OK);
    PageInfo info;
    ASSERT_EQ(plugin.QXR_GetPageInfo(image.decoder(), 1, &info), QXR_OK);
    EXPECT_EQ(plugin.QXR_PageDecodeStep(image.decoder(), &step), QXR_ERR_STATE);
    // A new start is enough to recover after the change of page. It now decodes page 1, the one
    // selected.
    ASSERT_EQ(plugin.QXR_PageDecodeStart(image.decoder(), 0, &start), QXR_OK);
    EXPECT_EQ(plugin.QXR_PageDecodeStep(image.decoder(), &step), QXR_OK);
}

// A host may ask again for the description of the page whose rows it is fetching. The test
// interrupts a row decode with such calls and expects the same bitmap as from an undisturbed one.
TEST(PageDecodeStep, ReselectingThePageBeingDecodedKeepsTheRowsComing) {
    struct Case {
        const char* name;
        std::function<void(TiffPage&)> page;
    };
    const Case cases[] = {
        {"LZW strips", [](TiffPage& p) { p.compression = COMPRESSION_LZW; }},
        {"PackBits 1-bit",
         [](TiffPage& p) {
             p.bitsPerSample = 1;
             p.compression = COMPRESSION_PACKBITS;
         }},
        {"fax",
         [](TiffPage& p) {
             p.bitsPerSample = 1;
             p.photometric = PHOTOMETRIC_MINISWHITE;
             p.compression = COMPRESSION_CCITTFAX4;
             p.rowsPerStrip = 0;
         }},
        {"repeated rows",
         [](TiffPage& p) {
             // Twice the resolution across as down means each stored row is delivered twice to
             // keep the proportions.
             p.xResolution = 144;
             p.yResolution = 72;
         }},
        {"tiled", [](TiffPage& p) { p.tileWidth = p.tileHeight = 32; }},
    };
    PluginLibrary& plugin = Plugin();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TiffPage first;
        first.width = 19;
        first.height = 13;
        first.rowsPerStrip = 3;
        // Applied after the defaults so that a case can override them, as the fax case does with
        // rowsPerStrip. The second page is copied afterwards and so shares the layout.
        c.page(first);
        TiffPage second = first;
        second.seed = 7;  // other pixels, so a row from the wrong page shows
        // The page decoded is the second: selecting it leaves the library
        // on a directory it did not reach first.
        fixture::OpenedImage image(plugin, fixture::BuildEps({first, second}));
        ASSERT_EQ(image.openResult(), QXR_OK);
        PageInfo info;
        ASSERT_EQ(plugin.QXR_GetPageInfo(image.decoder(), 1, &info), QXR_OK);
        // The undisturbed decode is taken first, from the same decoder, as the reference for the
        // interrupted one.
        const fixture::Decoded straight = fixture::DecodeRows(plugin, image.decoder());
        ASSERT_EQ(straight.result, QXR_OK);

        static DecodeStartInfo start;
        ASSERT_EQ(plugin.QXR_PageDecodeStart(image.decoder(), 0, &start), QXR_OK);
        RowDib dib(start);
        for (int32_t r = 0; r < start.height; ++r) {
            // Each time at a different place: inside a strip, on its first
            // row, between the copies of a repeated row.
            if (r == 1 || r == 3 || r == 8) {
                // With three rows to a strip, row 1 lies inside the first strip, row 3 opens the
                // second and row 8 ends the third. With doubled rows, 1 and 3 are second copies,
                // so the call falls between a pair.
                PageInfo again;
                // The whole record is compared with the first description, so a field that the
                // repeated call leaves unwritten shows up as 0x77.
                memset(&again, 0x77, sizeof again);
                ASSERT_EQ(plugin.QXR_GetPageInfo(image.decoder(), 1, &again), QXR_OK);
                EXPECT_EQ(memcmp(&again, &info, sizeof info), 0);
            }
            DecodeStepInfo step;
            ASSERT_EQ(plugin.QXR_PageDecodeStep(image.decoder(), &step), QXR_OK) << "row " << r;
            EXPECT_EQ(step.rowNumber, r + 1);
            dib.Place(r, step.row);
        }
        EXPECT_EQ(dib.bytes(), straight.dib.bytes);
        // The other page ends the rows.
        ASSERT_EQ(plugin.QXR_PageDecodeStart(image.decoder(), 0, &start), QXR_OK);
        ASSERT_EQ(plugin.QXR_GetPageInfo(image.decoder(), 0, &info), QXR_OK);
        DecodeStepInfo step;
        EXPECT_EQ(plugin.QXR_PageDecodeStep(image.decoder(), &step), QXR_ERR_STATE);
    }
}

// The decoder's states through a decode: every row delivered is one of
// its own, left by a new start or a choice of the page.
TEST(PageDecodeStep, EveryRowDeliveredIsAStateOfItsOwn) {
    // Uses the decoder object itself and not the exported functions, because the state can be read
    // only from there.
    fixture::DecoderProbe probe(fixture::BuildEps({TiffPage()}));
    ASSERT_EQ(probe.result, QXR_OK);
    EpsDecoder& decoder = probe.decoder;
    EXPECT_EQ(decoder.State(), DecoderState::Ready);
    DecodeStartInfo start = {};
    ASSERT_EQ(decoder.PageDecodeStart(0, &start), QXR_OK);
    DecodeStepInfo step;
    for (int32_t r = 0; r < start.height; ++r) {
        // Checked before each step, the last included: the state must stay Decoding until the
        // final row has been handed over.
        EXPECT_EQ(decoder.State(), DecoderState::Decoding) << r;
        ASSERT_EQ(decoder.PageDecodeStep(&step), QXR_OK);
    }
    EXPECT_EQ(decoder.State(), DecoderState::Delivered);
    EXPECT_EQ(decoder.PageDecodeStep(&step), QXR_ERR_STATE);
    EXPECT_EQ(decoder.State(), DecoderState::Delivered);
    ASSERT_EQ(decoder.PageDecodeStart(0, &start), QXR_OK);
    EXPECT_EQ(decoder.State(), DecoderState::Decoding);
    DecodeProgress progress = {};
    DecodedPage page = {};
    // A whole decode is accepted in the middle of a row by row one. It ends in Delivered, so the
    // rows started before it do not go on.
    ASSERT_EQ(decoder.PageDecode(&progress, &page), QXR_OK);
    GlobalFree(page.handle);
    EXPECT_EQ(decoder.State(), DecoderState::Delivered);
    PageInfo info;
    // Choosing the same page after its last row returns to Ready. While rows are still coming, the
    // same call keeps them, as the test on reselecting shows.
    ASSERT_EQ(decoder.GetPageInfo(0, &info), QXR_OK);
    EXPECT_EQ(decoder.State(), DecoderState::Ready);
}

TEST(PageDecode, SamplesThatDoNotFitTheColourTypeAreRefusedUpFront) {
    // A grey photometric over three samples a pixel.
    const Bytes tiff = fixture::SetShortTag(fixture::BuildTiff({[] {
                                                // Built as a valid RGB page first, with the
                                                // photometric tag changed in the finished file, so
                                                // the contradiction does not depend on the writer
                                                // accepting it.
                                                TiffPage p;
                                                p.photometric = PHOTOMETRIC_RGB;
                                                p.samplesPerPixel = 3;
                                                return p;
                                            }()}),
                                            0, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    PluginLibrary& plugin = Plugin();
    fixture::OpenedImage image(plugin, fixture::WrapDosEps(tiff));
    ASSERT_EQ(image.openResult(), QXR_OK);
    DecodedPage page;
    memset(&page, 0x44, sizeof page);
    fixture::ScriptedProgress progress;
    DecodeProgress record = progress.Record();
    EXPECT_EQ(plugin.QXR_PageDecode(image.decoder(), &record, &page), QXR_ERR_UNSUPPORTED);
    // A successful decode sets extra to 0, so the surviving pattern shows that the call stopped
    // before it filled the record.
    EXPECT_EQ(page.extra, 0x44444444u) << "no block was made";
    EXPECT_TRUE(progress.calls().empty());
    static DecodeStartInfo start;
    EXPECT_EQ(plugin.QXR_PageDecodeStart(image.decoder(), 0, &start), QXR_ERR_UNSUPPORTED);
}

TEST(PageDecode, LayoutsWithoutABitmapRowAreRefusedAtDecodeStart) {
    struct Case {
        const char* name;
        std::function<void(TiffPage&)> page;
        int colorType;  // as the description keeps it
    };
    auto colour = [](uint16_t bits, uint16_t samples) {
        return [bits, samples](TiffPage& p) {
            p.photometric = PHOTOMETRIC_RGB;
            p.bitsPerSample = bits;
            p.samplesPerPixel = samples;
            // RGB accounts for three samples, so the fourth has to be declared as an extra one.
            if (samples == 4) p.extraSamples = {EXTRASAMPLE_UNSPECIFIED};
        };
    };
    auto palette = [](uint16_t bits) {
        return [bits](TiffPage& p) {
            p.photometric = PHOTOMETRIC_PALETTE;
            p.bitsPerSample = bits;
            p.colorMap = fixture::MakeColorMap(bits, 3);
        };
    };
    const Case cases[] = {
        // Would have been a 3-bit-per-pixel bitmap.
        {"three 1-bit samples", colour(1, 3), PAGE_RGB},
        {"four 1-bit samples", colour(1, 4), PAGE_RGB},
        {"two 12-bit samples",
         [](TiffPage& p) {
             p.bitsPerSample = 12;
             p.samplesPerPixel = 2;
             p.extraSamples = {EXTRASAMPLE_UNASSALPHA};
         },
         PAGE_GRAY},
        // Indexes cut to 8 bits would pick the wrong colours.
        {"12-bit palette", palette(12), PAGE_PALETTE},
        {"16-bit palette", palette(16), PAGE_PALETTE},
    };
    PluginLibrary& plugin = Plugin();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TiffPage page;
        page.width = 10;
        page.height = 6;
        c.page(page);
        fixture::OpenedImage image(plugin, fixture::BuildEps({page}));
        ASSERT_EQ(image.openResult(), QXR_OK);
        PageInfo info;
        // Opening and describing such a page must work and report its true layout. The refusal
        // belongs to the decode calls alone.
        ASSERT_EQ(plugin.QXR_GetPageInfo(image.decoder(), 0, &info), QXR_OK);
        EXPECT_EQ(info.colorType, c.colorType);
        EXPECT_EQ(info.bitsPerSample, page.bitsPerSample);
        EXPECT_EQ(info.samplesPerPixel, page.samplesPerPixel);

        DecodedPage out;
        memset(&out, 0x44, sizeof out);
        fixture::ScriptedProgress progress;
        DecodeProgress record = progress.Record();
        EXPECT_EQ(plugin.QXR_PageDecode(image.decoder(), &record, &out), QXR_ERR_UNSUPPORTED);
        EXPECT_EQ(out.extra, 0x44444444u) << "no block was made";
        EXPECT_TRUE(progress.calls().empty());
        static DecodeStartInfo start, before;
        memset(&start, 0x44, sizeof start);
        // A second record with the same fill lets a single memcmp cover every byte of start,
        // padding included.
        memset(&before, 0x44, sizeof before);
        EXPECT_EQ(plugin.QXR_PageDecodeStart(image.decoder(), 0, &start), QXR_ERR_UNSUPPORTED);
        EXPECT_EQ(memcmp(&start, &before, sizeof start), 0) << "DecodeStartInfo was written";
        DecodeStepInfo step;
        // A refused start must not leave a decode behind that a step could take up.
        EXPECT_EQ(plugin.QXR_PageDecodeStep(image.decoder(), &step), QXR_ERR_STATE);
    }
}

TEST(PageDecode, UnreadableRowsStopWithCorrupt) {
    // One strip whose offset points past the file.
    TiffPage p;
    p.rowsPerStrip = 6;
    const Bytes tiff =
        fixture::SetLongTag(fixture::BuildTiff({p}), 0, TIFFTAG_STRIPOFFSETS, 0x7FFFFF00u);
    fixture::OpenedImage image(Plugin(), fixture::WrapDosEps(tiff));
    ASSERT_EQ(image.openResult(), QXR_OK);
    const fixture::Decoded out = fixture::DecodeWhole(Plugin(), image.decoder());
    // The image opens normally because the directory is intact. The bad offset matters first when
    // the rows are read, by which time the block exists.
    EXPECT_EQ(out.result, QXR_ERR_CORRUPT);
    EXPECT_FALSE(out.dib.bytes.empty()) << "the block is the host's even so";
}

#if !defined(_WIN32)
TEST(PageDecode, FailedRgbaReadPutsTheCursorBack) {
    TiffPage p;
    p.width = p.height = 16;
    // Separate planes send the page through the RGBA read, which fails before there is a block.
    // That is why DecodedPage stays untouched here, unlike in the test on unreadable rows.
    p.planar = PLANARCONFIG_SEPARATE;
    const Bytes tiff =
        fixture::SetLongTag(fixture::BuildTiff({p}), 0, TIFFTAG_STRIPOFFSETS, 0x7FFFFF00u);
    fixture::OpenedImage image(Plugin(), fixture::WrapDosEps(tiff));
    ASSERT_EQ(image.openResult(), QXR_OK);
    // Any distinct address will do as a cursor, since the test compares nothing but the pointer.
    char arrow;
    SetCursor(&arrow);
    DecodedPage page;
    memset(&page, 0x33, sizeof page);
    fixture::ScriptedProgress progress;
    DecodeProgress record = progress.Record();
    EXPECT_EQ(Plugin().QXR_PageDecode(image.decoder(), &record, &page), QXR_ERR_CORRUPT);
    EXPECT_EQ(GetCursor(), &arrow);
    EXPECT_EQ(page.extra, 0x33333333u) << "DecodedPage untouched";
    // The cursor must not keep the address of a local variable once the test has returned.
    SetCursor(nullptr);
}
#endif

TEST(PageDecode, LostPageRefusesToDecode) {
    // The host and the source are declared before the decoder that uses them, so they are
    // destroyed after it.
    fixture::ScriptedHost host(Eps(nullptr));
    ImageSource source = host.Source();
    EpsDecoder decoder(&source);
    ImageInfo info;
    // This has to succeed first, so that the refusals below come from the lost state and not from
    // an image that never opened.
    ASSERT_EQ(decoder.GetImageInfo(&info), QXR_OK);
    EpsDecoderProbe::Lose(decoder);
    DecodedPage page = {};
    fixture::ScriptedProgress progress;
    DecodeProgress record = progress.Record();
    EXPECT_EQ(decoder.PageDecode(&record, &page), QXR_ERR_STATE);
    EXPECT_EQ(page.handle, nullptr);
    static DecodeStartInfo start;
    EXPECT_EQ(decoder.PageDecodeStart(0, &start), QXR_ERR_STATE);
}

// ---- Real files ---------------------------------------------------------------

TEST(RealFiles, DecodeAndMatchLibtiff) {
    const std::string folder = std::string(VELLUM_SOURCE_DIR) + "/../shared/fixtures/real/";
    int found = 0;
    for (const char* name :
         {"pillow-1.eps", "pillow-binary_preview_map.eps", "pillow-illu10_preview.eps",
          "pillow-illuCS6_preview.eps", "pillow-truncated_postscript.eps"}) {
        Bytes eps;
        std::string error;
        // A file that cannot be read is passed over, so the test runs with whichever of them are
        // present and is skipped when there are none.
        if (!fixture::ReadWholeFile(folder + name, &eps, &error)) continue;
        ++found;
        // In the DOS EPS header, the four bytes at offset 20 hold the start of the TIFF section.
        const uint32_t offset = fixture::EpsHeaderField(eps, 20);
        // Runs to the end of the file and not to the section's stated length. Offsets inside a
        // TIFF count from its own start, so trailing bytes do not shift them.
        const Bytes tiff(eps.begin() + offset, eps.end());
        fixture::OpenedImage image(Plugin(), eps, {4096, fixture::ChunkPolicy::UntilCovered});
        ASSERT_EQ(image.openResult(), QXR_OK) << name;
        const fixture::Decoded whole = fixture::DecodeWhole(Plugin(), image.decoder());
        ASSERT_EQ(whole.result, QXR_OK) << name;
        // No stored samples are known for a real file, so the defaults of the entry must select
        // libtiff's reading and one bitmap row per stored row.
        CatalogueEntry entry;
        entry.name = name;
        ExpectPicture(entry, tiff, whole.dib);
        EXPECT_EQ(fixture::DecodeRows(Plugin(), image.decoder()).dib.bytes, whole.dib.bytes)
            << name;
    }
    if (!found) GTEST_SKIP() << "no real files in " << folder;
}

}  // namespace
