// SPDX-License-Identifier: MIT
// Describing the pages of a preview.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "decoder/eps_decoder.h"
#include "tests/support/decoder_probe.h"
#include "tests/support/fixture_builder.h"
#include "tests/support/scripted_host.h"

namespace {

using fixture::Bytes;
using fixture::TiffPage;

using Probe = fixture::DecoderProbe;

// The change runs last, so it can override the 20 by 10 size as well as the builder's defaults. An
// empty function tests false, so Page() with no argument gives the plain page, which the Gray8 row
// expects to be described as 8-bit grey.
TiffPage Page(std::function<void(TiffPage&)> change = nullptr) {
    TiffPage page;
    page.width = 20;
    page.height = 10;
    if (change) change(page);
    return page;
}

// For tests that need one page only; those about moving between pages call BuildEps with several.
Bytes Eps(const TiffPage& page) { return fixture::BuildEps({page}); }

// One row of the table. The file is a callable, so its bytes are built when its own test runs and
// not during static initialization. The fields after the result have defaults, which lets a row
// for a refused file stop at the error code.
struct InspectCase {
    const char* name;
    std::function<Bytes()> file;
    int32_t result;
    // When the result is QXR_OK:
    int32_t colorType = 0;
    // These are the page's own figures even when the RGBA reader delivers it: a planar RGB page
    // still reports 8 bits and 3 samples.
    int bits = 0, samples = 0;
    // True when rows come through libtiff's RGBA reader, false when they are read as scanlines.
    bool rgba = false;
    // Two to the power of the bits for grey and palette pages, held at 256: 1 bit gives 2, 4 bits
    // give 16, and 12 or 16 bits still give 256. RGB pages have 0.
    uint16_t levels = 0;
};

class InspectTable : public ::testing::TestWithParam<InspectCase> {};

// Constructing the probe already opens the file, so the body only looks at the outcome. The result
// is asserted, not merely expected, because the page description below has meaning only after a
// successful open.
TEST_P(InspectTable, DescribesOrRefusesThePage) {
    const InspectCase& c = GetParam();
    Probe probe(c.file());
    ASSERT_EQ(probe.result, c.result) << QxrResultName(probe.result);
    if (c.result != QXR_OK) {
        // A page refused during open must take the decoder back to its initial state, not leave it
        // half open.
        EXPECT_EQ(probe.decoder.State(), DecoderState::Unopened);
        return;
    }
    const PageInfo& page = probe.decoder.Page().info;
    EXPECT_EQ(page.colorType, c.colorType);
    EXPECT_EQ(page.bitsPerSample, c.bits);
    EXPECT_EQ(page.samplesPerPixel, c.samples);
    EXPECT_EQ(probe.decoder.Page().rgba, c.rgba);
    EXPECT_EQ(probe.decoder.Page().levels, c.levels);
    // The image information and the description of the first page must agree right after opening.
    EXPECT_EQ(probe.info.width, page.width);
    EXPECT_EQ(probe.info.height, page.height);
}

// Overwrites the tag in the finished file's first directory. The pixel data stays as BuildTiff
// wrote it, so the directory can name a compression or depth that the data does not have;
// describing a page must therefore work from the tags alone.
Bytes WithShort(const TiffPage& page, uint16_t tag, uint16_t value) {
    return fixture::WrapDosEps(fixture::SetShortTag(fixture::BuildTiff({page}), 0, tag, value));
}

// Refusals come in two kinds. A compression or photometric the decoder does not take gives
// QXR_ERR_FORMAT, while a page handed to the RGBA reader that the reader cannot convert gives
// QXR_ERR_FAILED. Keep the two apart when adding rows.
const InspectCase kInspectCases[] = {
    {"Gray8", [] { return Eps(Page()); }, QXR_OK, PAGE_GRAY, 8, 1, false, 256},
    {"OldJpegRefused", [] { return WithShort(Page(), TIFFTAG_COMPRESSION, 6); }, QXR_ERR_FORMAT},
    {"JpegAccepted", [] { return WithShort(Page(), TIFFTAG_COMPRESSION, 7); }, QXR_OK, PAGE_GRAY, 8,
     1, false, 256},
    {"AdobeDeflateAccepted",
     [] { return Eps(Page([](TiffPage& p) { p.compression = COMPRESSION_ADOBE_DEFLATE; })); },
     QXR_OK, PAGE_GRAY, 8, 1, false, 256},
    {"DeflateAccepted",
     [] { return Eps(Page([](TiffPage& p) { p.compression = COMPRESSION_DEFLATE; })); }, QXR_OK,
     PAGE_GRAY, 8, 1, false, 256},
    // Newer codings no preview writer uses: refused at open, as is any
    // unknown scheme.
    {"LzmaRefused", [] { return WithShort(Page(), TIFFTAG_COMPRESSION, COMPRESSION_LZMA); },
     QXR_ERR_FORMAT},
    {"ZstdRefused", [] { return WithShort(Page(), TIFFTAG_COMPRESSION, COMPRESSION_ZSTD); },
     QXR_ERR_FORMAT},
    {"WebpRefused", [] { return WithShort(Page(), TIFFTAG_COMPRESSION, COMPRESSION_WEBP); },
     QXR_ERR_FORMAT},
    {"LercRefused", [] { return WithShort(Page(), TIFFTAG_COMPRESSION, 34887); }, QXR_ERR_FORMAT},
    // libtiff's RGBA reader, where 32-bit samples go, has no floating point.
    {"FloatSamplesRefused",
     [] {
         return Eps(Page([](TiffPage& p) {
             p.bitsPerSample = 32;
             p.sampleFormat = SAMPLEFORMAT_IEEEFP;
         }));
     },
     QXR_ERR_FAILED},
    {"FaxIgnoresSampleTags",
     [] {
         // The page is written as 1-bit fax data and only then is its depth tag changed to 8. The
         // description must still say 1 bit and 2 levels, since CCITT coding is bilevel whatever
         // the tag claims.
         return WithShort(Page([](TiffPage& p) {
                              p.bitsPerSample = 1;
                              p.compression = COMPRESSION_CCITTFAX4;
                              p.photometric = PHOTOMETRIC_MINISBLACK;
                          }),
                          TIFFTAG_BITSPERSAMPLE, 8);
     },
     QXR_OK, PAGE_GRAY, 1, 1, false, 2},
    {"PhotometricSevenRefused", [] { return WithShort(Page(), TIFFTAG_PHOTOMETRIC, 7); },
     QXR_ERR_FORMAT},
    {"ThreeBitsGoToTheRgbaReaderWhichRefuses",
     [] { return Eps(Page([](TiffPage& p) { p.bitsPerSample = 3; })); }, QXR_ERR_FAILED},
    {"TwelveBitGrayStaysOnScanlines",
     [] { return Eps(Page([](TiffPage& p) { p.bitsPerSample = 12; })); }, QXR_OK, PAGE_GRAY, 12, 1,
     false, 256},
    {"SixteenBitGrayStaysOnScanlines",
     [] { return Eps(Page([](TiffPage& p) { p.bitsPerSample = 16; })); }, QXR_OK, PAGE_GRAY, 16, 1,
     false, 256},
    {"FiveSamplesGoToTheRgbaReader",
     [] {
         // Three colour samples and two extra ones. RGB with one extra sample still goes by
         // scanlines, as the alpha test shows, so five is the first count that changes the path.
         return Eps(Page([](TiffPage& p) {
             p.photometric = PHOTOMETRIC_RGB;
             p.samplesPerPixel = 5;
             p.extraSamples = {EXTRASAMPLE_UNSPECIFIED, EXTRASAMPLE_UNSPECIFIED};
         }));
     },
     QXR_OK, PAGE_RGB, 8, 5, true, 0},
    {"PlanarGoesToTheRgbaReader",
     [] {
         // With separate planes a scanline holds one sample of each pixel, not whole pixels, so
         // the RGBA reader is left to put the colours together.
         return Eps(Page([](TiffPage& p) {
             p.photometric = PHOTOMETRIC_RGB;
             p.samplesPerPixel = 3;
             p.planar = PLANARCONFIG_SEPARATE;
         }));
     },
     QXR_OK, PAGE_RGB, 8, 3, true, 0},
    {"TiledReadsRowsFromItsTiles",
     [] {
         // Tiles of 16 over 40 by 20 pixels make 3 across and 2 down, covering 48 by 32, so both
         // the right and the bottom tiles are only partly used. The page must still count as a
         // scanline page.
         return Eps(Page([](TiffPage& p) {
             p.width = 40;
             p.height = 20;
             p.tileWidth = p.tileHeight = 16;
         }));
     },
     QXR_OK, PAGE_GRAY, 8, 1, false, 256},
    {"YCbCrGoesToTheRgbaReader",
     [] {
         // The samples need converting to RGB, which the RGBA reader does, so the page is
         // described as RGB.
         return Eps(Page([](TiffPage& p) {
             p.photometric = PHOTOMETRIC_YCBCR;
             p.samplesPerPixel = 3;
         }));
     },
     QXR_OK, PAGE_RGB, 8, 3, true, 0},
    {"PaletteWithoutColorMapIsGray",
     [] { return WithShort(Page(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE); }, QXR_OK, PAGE_GRAY,
     8, 1, false, 256},
    {"OneChannelWithColorMapIsPalette",
     [] {
         // The photometric is left at the builder's default; it is the colour map that makes this
         // a palette page. Four bits per index give 16 levels.
         return Eps(Page([](TiffPage& p) {
             p.bitsPerSample = 4;
             p.colorMap = fixture::MakeColorMap(4, 3);
         }));
     },
     QXR_OK, PAGE_PALETTE, 4, 1, false, 16},
    {"Rgb",
     [] {
         return Eps(Page([](TiffPage& p) {
             p.photometric = PHOTOMETRIC_RGB;
             p.samplesPerPixel = 3;
         }));
     },
     QXR_OK, PAGE_RGB, 8, 3, false, 0},
    {"CmykIsRgbWithFourSamples",
     [] {
         // The colour type names what the page is delivered as, the sample count what is stored:
         // four inks per pixel, read as scanlines.
         return Eps(Page([](TiffPage& p) {
             p.photometric = PHOTOMETRIC_SEPARATED;
             p.samplesPerPixel = 4;
         }));
     },
     QXR_OK, PAGE_RGB, 8, 4, false, 0},
};

// The row's name becomes part of the test's name, so GoogleTest needs it to be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Pages, InspectTable, ::testing::ValuesIn(kInspectCases),
                         [](const ::testing::TestParamInfo<InspectCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(InspectPage, FaxPageIsWhiteIsZeroUnlessTaggedBlackIsZero) {
    struct Case {
        // The numbers are TIFF photometric values, where 0 is WhiteIsZero and 1 is BlackIsZero.
        int photometric;  // -1: no tag
        uint16_t expected;
    };
    // libtiff itself reads a palette page without a colour map as BlackIsZero.
    const Case cases[] = {{-1, 0}, {0, 0}, {1, 1}, {2, 0}, {3, 1}, {5, 0}};
    // Only 1 and 3 end as BlackIsZero. A missing tag, and colour values such as 2 (RGB) or 5
    // (separated) that make no sense for a fax page, fall back to WhiteIsZero, the usual sense of
    // fax data.
    for (const Case& c : cases) {
        // The depth tag is falsified here as well, so each photometric is tried together with a
        // depth that has to be ignored.
        Bytes tiff = fixture::SetShortTag(fixture::BuildTiff({Page([](TiffPage& p) {
                                              p.bitsPerSample = 1;
                                              p.compression = COMPRESSION_CCITTFAX4;
                                          })}),
                                          0, TIFFTAG_BITSPERSAMPLE, 8);
        tiff = c.photometric < 0
                   ? fixture::RemoveTag(tiff, 0, TIFFTAG_PHOTOMETRIC)
                   : fixture::SetShortTag(tiff, 0, TIFFTAG_PHOTOMETRIC, uint16_t(c.photometric));
        Probe probe(fixture::WrapDosEps(tiff));
        ASSERT_EQ(probe.result, QXR_OK) << c.photometric;
        EXPECT_EQ(probe.decoder.Page().photometric, c.expected) << c.photometric;
        EXPECT_EQ(probe.decoder.Page().info.colorType, PAGE_GRAY) << c.photometric;
        EXPECT_EQ(probe.decoder.Page().info.bitsPerSample, 1) << c.photometric;
        EXPECT_EQ(probe.decoder.Page().levels, 2) << c.photometric;
    }
}

// Two flags cannot express a quarter turn, so the transposed orientations 5 to 8 get the same
// flags as 1 to 4: 6 is treated like 2 (top first, mirrored) and 8 like 4 (bottom first, not
// mirrored).
TEST(InspectPage, OrientationTable) {
    struct Case {
        int orientation;  // 0: no tag
        bool topDown, mirror;
    };
    const Case cases[] = {{0, true, false}, {1, true, false},  {2, true, true},
                          {3, false, true}, {4, false, false}, {5, true, false},
                          {6, true, true},  {7, false, true},  {8, false, false}};
    for (const Case& c : cases) {
        Probe probe(Eps(Page([&](TiffPage& p) {
            if (c.orientation) p.orientation = uint16_t(c.orientation);
        })));
        ASSERT_EQ(probe.result, QXR_OK) << c.orientation;
        EXPECT_EQ(probe.decoder.Page().topDown, c.topDown) << c.orientation;
        EXPECT_EQ(probe.decoder.Page().mirror, c.mirror) << c.orientation;
    }
}

TEST(InspectPage, OutOfRangeOrientationNeverReachesThePage) {
    // libtiff drops an Orientation outside 1..8 as it reads the directory,
    // so the page is shown as stored.
    for (uint16_t value : {0, 9, 300}) {
        // The value is patched in after the build because libtiff's TIFFSetField refuses an
        // orientation outside 1 to 8.
        Probe probe(WithShort(Page(), TIFFTAG_ORIENTATION, value));
        // Either outcome is accepted: the file may open with the tag ignored or be reported as
        // corrupt. What must not happen is an open page whose flags come from the bad value.
        EXPECT_TRUE(probe.result == QXR_OK || probe.result == QXR_ERR_CORRUPT) << value;
        if (probe.result == QXR_OK) {
            EXPECT_TRUE(probe.decoder.Page().topDown);
            EXPECT_FALSE(probe.decoder.Page().mirror);
        }
    }
}

TEST(InspectPage, ResolutionRatioRepeatsRows) {
    struct Case {
        float x, y;  // 0: tag absent
        // How many times each stored row is delivered. The reported height grows with it: 180 by
        // 72 repeats 3 times, so 10 stored rows become 30.
        int32_t repeat;
    };
    // The repeat is x over y, rounded and never below 1: 100/72 is 1.39 and gives 1, 110/72 is
    // 1.53 and gives 2, 180/72 is 2.5 and gives 3, while 72/144 stays at 1. A resolution under 1
    // cancels the ratio, so 0.9/0.3 gives 1 and not 3; exactly 1 still counts, so 2/1 gives 2.
    const Case cases[] = {{0, 0, 1},
                          {72, 72, 1},
                          {144, 72, 2},
                          {300, 0, 1},
                          {100, 72, 1},
                          {110, 72, 2},
                          {180, 72, 3},
                          {288, 72, 4},
                          {72, 144, 1},
                          {0, 72, 1},
                          // a fax page
                          {204, 98, 2},
                          {204, 196, 1},
                          // below a dot per unit: noise, as if absent
                          {0.142857f, 0.0909f, 1},
                          {300, 0.5f, 1},
                          {0.9f, 0.3f, 1},
                          {1, 0.5f, 1},
                          {2, 1, 2}};
    for (const Case& c : cases) {
        Probe probe(Eps(Page([&](TiffPage& p) {
            if (c.x) p.xResolution = c.x;
            // When only x is given, y is explicitly set to 0, so that the builder's default for y
            // plays no part in the case.
            if (c.y || c.x) p.yResolution = c.y;
        })));
        ASSERT_EQ(probe.result, QXR_OK) << c.x << "/" << c.y;
        EXPECT_EQ(probe.decoder.Page().rowRepeat, c.repeat) << c.x << "/" << c.y;
        // Every stored row is delivered.
        EXPECT_EQ(probe.decoder.Page().info.height, 10 * c.repeat) << c.x << "/" << c.y;
    }
}

// An extra sample counts as alpha only when its tag says so and it is the single one after the
// colours.
TEST(InspectPage, AlphaIsTheExtraSampleAfterTheColour) {
    struct Case {
        const char* name;
        uint16_t photometric, samples;
        std::vector<uint16_t> extra;
        // 0 for none, otherwise the TIFF ExtraSamples value: 1 for associated alpha, 2 for
        // unassociated.
        uint16_t alpha;
        bool rgba;
    };
    // The extra list has one entry for each sample beyond the colours: RGB with 5 samples lists 2,
    // CMYK with 5 lists 1. Both of these go to the RGBA reader and report no alpha, even though an
    // unassociated one is tagged.
    const Case cases[] = {
        {"grey, associated", PHOTOMETRIC_MINISBLACK, 2, {EXTRASAMPLE_ASSOCALPHA}, 1, false},
        {"grey, unassociated", PHOTOMETRIC_MINISBLACK, 2, {EXTRASAMPLE_UNASSALPHA}, 2, false},
        {"grey, unspecified", PHOTOMETRIC_MINISBLACK, 2, {EXTRASAMPLE_UNSPECIFIED}, 0, false},
        {"palette, unassociated", PHOTOMETRIC_PALETTE, 2, {EXTRASAMPLE_UNASSALPHA}, 2, false},
        {"RGB, associated", PHOTOMETRIC_RGB, 4, {EXTRASAMPLE_ASSOCALPHA}, 1, false},
        {"RGB, unspecified", PHOTOMETRIC_RGB, 4, {EXTRASAMPLE_UNSPECIFIED}, 0, false},
        {"RGB, alpha and another",
         PHOTOMETRIC_RGB,
         5,
         {EXTRASAMPLE_UNASSALPHA, EXTRASAMPLE_UNSPECIFIED},
         0,
         true},
        {"CMYK and one more", PHOTOMETRIC_SEPARATED, 5, {EXTRASAMPLE_UNASSALPHA}, 0, true},
        {"no extra sample", PHOTOMETRIC_RGB, 3, {}, 0, false},
    };
    for (const Case& c : cases) {
        Probe probe(Eps(Page([&](TiffPage& p) {
            p.photometric = c.photometric;
            p.samplesPerPixel = c.samples;
            p.extraSamples = c.extra;
            // Without a colour map the page would be described as grey, as
            // PaletteWithoutColorMapIsGray shows.
            if (c.photometric == PHOTOMETRIC_PALETTE) p.colorMap = fixture::MakeColorMap(8, 1);
        })));
        ASSERT_EQ(probe.result, QXR_OK) << c.name;
        EXPECT_EQ(probe.decoder.Page().alpha, c.alpha) << c.name;
        EXPECT_EQ(probe.decoder.Page().rgba, c.rgba) << c.name;
        // The description stays the page's own.
        EXPECT_EQ(probe.decoder.Page().info.samplesPerPixel, c.samples) << c.name;
        // The alpha sample must not disturb the palette: the levels follow the 8-bit index alone.
        if (c.photometric == PHOTOMETRIC_PALETTE) {
            EXPECT_EQ(probe.decoder.Page().info.colorType, PAGE_PALETTE);
            EXPECT_EQ(probe.decoder.Page().levels, 256);
        }
    }
}

// The ratio of 1e9 fits in 32 bits, but 3 rows repeated that often make 3,000,000,000, above the
// int32_t limit of 2,147,483,647. The open has to fail instead of reporting a wrapped height.
TEST(InspectPage, HeightThatDoesNotFitFailsTheInspection) {
    Probe probe(Eps(Page([](TiffPage& p) {
        p.height = 3;
        p.xResolution = 1e9f;
        p.yResolution = 1.0f;
    })));
    EXPECT_EQ(probe.result, QXR_ERR_CORRUPT);
}

// Row repeat and the choice of reader are worked out anew for each selection. Visiting the pages
// in the order 1, 0, 2 would expose a value carried over from the page before.
TEST(InspectPage, EachPageStartsFromTheScanlinePath) {
    TiffPage repeated = Page([](TiffPage& p) {
        p.xResolution = 144;
        p.yResolution = 72;
    });
    // Separate planes are enough to send a page to the RGBA reader, without any change to its
    // colours.
    TiffPage planar = Page([](TiffPage& p) { p.planar = PLANARCONFIG_SEPARATE; });
    Probe probe(fixture::BuildEps({repeated, planar, Page()}));
    ASSERT_EQ(probe.result, QXR_OK);
    PageInfo info;
    // Opening has already described page 0 with a repeat of 2, so the 1 expected here shows that
    // the repeat was reset.
    ASSERT_EQ(probe.decoder.GetPageInfo(1, &info), QXR_OK);
    EXPECT_TRUE(probe.decoder.Page().rgba);
    EXPECT_EQ(probe.decoder.Page().rowRepeat, 1);
    ASSERT_EQ(probe.decoder.GetPageInfo(0, &info), QXR_OK);
    EXPECT_EQ(probe.decoder.Page().rowRepeat, 2);
    // The plain page comes last: neither the RGBA reader of page 1 nor the doubled rows of page 0
    // may remain, and its height is the stored 10.
    ASSERT_EQ(probe.decoder.GetPageInfo(2, &info), QXR_OK);
    EXPECT_FALSE(probe.decoder.Page().rgba);
    EXPECT_EQ(probe.decoder.Page().rowRepeat, 1);
    EXPECT_EQ(info.height, 10);
}

TEST(GetPageInfo, SelectsPagesAndReportsThem) {
    TiffPage second = Page([](TiffPage& p) {
        p.width = 33;
        p.height = 7;
        p.photometric = PHOTOMETRIC_RGB;
        p.samplesPerPixel = 3;
    });
    Probe one(Eps(Page()));
    ASSERT_EQ(one.result, QXR_OK);
    EXPECT_EQ(one.info.multiPage, 0);
    EXPECT_EQ(one.info.pageCount, 1);
    PageInfo info;
    // Valid indexes run from 0 to the page count less one, so with one page both neighbours of 0
    // are refused.
    EXPECT_EQ(one.decoder.GetPageInfo(1, &info), QXR_ERR_PAGE);
    EXPECT_EQ(one.decoder.GetPageInfo(-1, &info), QXR_ERR_PAGE);

    Probe two(fixture::BuildEps({Page(), second}));
    ASSERT_EQ(two.result, QXR_OK);
    EXPECT_EQ(two.info.multiPage, 1);
    EXPECT_EQ(two.info.pageCount, 2);
    // Compared as four bytes in memory, including the closing zero, so the check does not depend
    // on the code's value as a number.
    EXPECT_EQ(memcmp(&two.info.formatCode, "EPS\0", 4), 0);
    // Filled with a nonzero pattern so that the zeros later found in the reserved bytes can only
    // have been written by the call.
    memset(&info, 0xAB, sizeof info);
    ASSERT_EQ(two.decoder.GetPageInfo(1, &info), QXR_OK);
    EXPECT_EQ(info.colorType, PAGE_RGB);
    EXPECT_EQ(info.width, 33);
    EXPECT_EQ(info.height, 7);
    EXPECT_EQ(info.samplesPerPixel, 3);
    for (uint8_t byte : info.reserved) EXPECT_EQ(byte, 0);
    ImageInfo again;
    // Selecting a page also changes what the image information reports: the size is now that of
    // page 1, while the count still covers the whole file.
    ASSERT_EQ(two.decoder.GetImageInfo(&again), QXR_OK);
    EXPECT_EQ(again.width, 33);
    EXPECT_EQ(again.height, 7);
    EXPECT_EQ(again.pageCount, 2);
}

// The decoder is constructed but never opened, so even page 0 is refused, with a state error and
// not a page error.
TEST(GetPageInfo, RefusedBeforeThePreviewIsOpen) {
    fixture::ScriptedHost host(Eps(Page()));
    ImageSource source = host.Source();
    EpsDecoder decoder(&source);
    PageInfo info;
    EXPECT_EQ(decoder.GetPageInfo(0, &info), QXR_ERR_STATE);
}

TEST(GetPageInfo, AFailedSelectionPutsThePreviousPageBack) {
    // The first page is a 4-bit palette page, unlike the default pages after it, so its colour
    // type and 16 levels show whose description is in place after the failure.
    TiffPage first = Page([](TiffPage& p) {
        p.bitsPerSample = 4;
        p.colorMap = fixture::MakeColorMap(4, 9);
    });
    const Bytes good = fixture::BuildTiff({first, Page(), Page()});
    struct Case {
        const char* name;
        Bytes tiff;
        int32_t result;
    };
    // The two failures happen at different points: with the first, the directory can be read but
    // its compression is refused; with the second, libtiff cannot load the directory, as
    // ImageLength is required. Page 0 is intact, so opening succeeds in both.
    const Case cases[] = {
        {"refused page", fixture::SetShortTag(good, 1, TIFFTAG_COMPRESSION, 6), QXR_ERR_FORMAT},
        {"unreadable directory", fixture::RemoveTag(good, 1, TIFFTAG_IMAGELENGTH), QXR_ERR_CORRUPT},
    };
    for (const Case& c : cases) {
        Probe probe(fixture::WrapDosEps(c.tiff));
        ASSERT_EQ(probe.result, QXR_OK) << c.name;
        PageInfo info;
        memset(&info, 0x11, sizeof info);
        EXPECT_EQ(probe.decoder.GetPageInfo(1, &info), c.result) << c.name;
        EXPECT_EQ(info.width, 0x11111111) << c.name;  // not written
        EXPECT_EQ(probe.decoder.CurrentPage(), 0) << c.name;
        EXPECT_EQ(probe.decoder.State(), DecoderState::Ready) << c.name;
        // The library's directory, the colour map and the description agree again.
        EXPECT_EQ(TIFFCurrentDirectory(probe.decoder.Library()), 0) << c.name;
        EXPECT_EQ(probe.decoder.Page().info.colorType, PAGE_PALETTE) << c.name;
        EXPECT_EQ(probe.decoder.Page().levels, 16) << c.name;
        // Addresses are compared, not entries. The arrays belong to libtiff and are released when
        // it loads another directory, so a pointer kept from before the failed selection could
        // dangle.
        uint16_t *r, *g, *b;
        ASSERT_TRUE(TIFFGetField(probe.decoder.Library(), TIFFTAG_COLORMAP, &r, &g, &b));
        EXPECT_EQ(probe.decoder.Page().colorMap[0], r) << c.name;
        // A bad page in the middle must not block the one behind it.
        ASSERT_EQ(probe.decoder.GetPageInfo(2, &info), QXR_OK) << c.name;
    }
}

}  // namespace
