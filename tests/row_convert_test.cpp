// SPDX-License-Identifier: MIT
// Row kernels and ConvertRow's dispatch, on hand-made stored rows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "decoder/eps_decoder.h"
#include "decoder/row_kernels.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A stored page described by hand, its plan and one stored row, ready for
// ConvertRow.
struct RowBench {
    StoredPage page;
    // Made from `page` at the end of the constructor. A test that changes a field of `page`
    // afterwards would convert with a plan that does not know of it.
    DecodePlan plan;
    Bytes stored;

    // Describes a page one row high. `photometric` takes the TIFF values: 0 white is zero, 1 black
    // is zero, 2 RGB, 3 palette and 5 inks.
    RowBench(int colorType, int bits, int samples, uint16_t photometric, uint32_t width,
             const Bytes& row, bool mirror = false, uint16_t alpha = 0) {
        page.info.colorType = colorType;
        page.info.width = int32_t(width);
        page.info.height = 1;
        page.info.bitsPerSample = bits;
        page.info.samplesPerPixel = samples;
        page.photometric = photometric;
        page.alpha = alpha;
        page.mirror = mirror;
        // The number of grey or palette levels, at most 256 because deeper samples are cut to 8
        // bits: 2 bits give 4 levels, 12 bits give 256. Colour pages have none.
        page.levels = colorType == PAGE_RGB ? 0 : uint16_t(1u << (bits < 8 ? bits : 8));
        // Comes after the fields of `page` are set, since the plan is worked out from them.
        plan = PlanDecode(page, nullptr);
        stored = row;
        // Zeros after the row make room for eight bytes a pixel, the size of four 16-bit samples,
        // so cases may give short rows and a conversion still reads inside the buffer.
        stored.resize(width * 8 + row.size(), 0);
    }

    // Bytes the plan sets aside for one bitmap row. It may be more than the pixels fill, so the
    // checks for stray writes start here.
    uint32_t stride() const { return plan.shape.stride; }

    // Converts into a row that is larger than stride and prefilled, so
    // writes past the row show.
    Bytes Convert(int32_t* result, size_t extra = 8) {
        // 0xEE marks bytes that were not written. The tests look for it from the stride on, or in
        // the whole buffer when nothing should be written.
        Bytes out(stride() + extra, 0xEE);
        *result = ConvertRow(plan, page, stored.data(), out.data());
        return out;
    }
};

// `n` must not be larger than the row; nothing here checks it.
Bytes Head(const Bytes& row, size_t n) { return Bytes(row.begin(), row.begin() + long(n)); }

// One stored row and the bitmap row it must become. Colour is expected in the order blue, green,
// red, so most colour cases read backwards against their stored samples.
struct ConvertCase {
    const char* name;
    int colorType, bits, samples;
    uint16_t photometric;
    uint32_t width;
    Bytes stored;
    Bytes expected;  // the first expected.size() bytes of the bitmap row
    // Mirroring turns the order of the pixels round, not the order of the bytes inside a pixel.
    bool mirror;
    uint16_t alpha = 0;  // EXTRASAMPLE_ASSOCALPHA or EXTRASAMPLE_UNASSALPHA
};

// Has no state of its own: each case builds its own RowBench, so the cases do not affect one
// another.
class ConvertRowTable : public ::testing::TestWithParam<ConvertCase> {};

TEST_P(ConvertRowTable, ProducesTheBitmapRow) {
    const ConvertCase& c = GetParam();
    RowBench bench(c.colorType, c.bits, c.samples, c.photometric, c.width, c.stored, c.mirror,
                   c.alpha);
    int32_t result;
    const Bytes out = bench.Convert(&result);
    // An unsupported layout leaves the row at 0xEE, so the result is checked before the pixels.
    ASSERT_EQ(result, QXR_OK);
    // Only the bytes that hold pixels are compared; a stride longer than those leaves the padding
    // open.
    EXPECT_EQ(Head(out, c.expected.size()), c.expected);
    // Nothing beyond the row's stride is touched.
    for (size_t i = bench.stride(); i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << i;
}

// A value whose two bytes differ, so that taking the low byte by mistake gives 0x34 where 0x12 is
// expected.
const uint16_t kHostOrder0x1234 = 0x1234;
// Lays out 16-bit samples in the host's own byte order, the order in which ConvertRow takes them.
// The expected bytes are then the same on either kind of machine.
Bytes Sixteen(std::initializer_list<uint16_t> values) {
    Bytes bytes;
    for (uint16_t v : values) {
        uint8_t b[2];
        // Copies the value as it lies in memory; shifts would fix one byte order.
        memcpy(b, &v, 2);
        bytes.push_back(b[0]);
        bytes.push_back(b[1]);
    }
    return bytes;
}

// Reductions differ with depth. 16-bit samples without alpha keep their high byte: 0x1234 gives
// 0x12. 12-bit samples round to the nearest: 8 * 255 / 4095 is 0.498 and gives 0, 9 gives 1. 4-bit
// samples are multiplied by 17 when a pixel has three, but by 16 when it has four, so 0xA becomes
// 0xA0. Alpha is composed over white, and only where a case names its kind; otherwise the extra
// sample is ignored. In the one-bit mirror of width ten, pixel 0 moves to pixel 9, the 0x40 of the
// second byte.
INSTANTIATE_TEST_SUITE_P(
    Kernels, ConvertRowTable,
    ::testing::Values(
        ConvertCase{"Gray8Copy", PAGE_GRAY, 8, 1, 1, 3, {7, 8, 9}, {7, 8, 9}, false},
        ConvertCase{"Gray8Mirror", PAGE_GRAY, 8, 1, 1, 3, {1, 2, 3}, {3, 2, 1}, true},
        ConvertCase{"TwoBitEightPixels",
                    PAGE_GRAY,
                    2,
                    1,
                    1,
                    8,
                    {0x1B, 0xE4},
                    {0, 1, 2, 3, 3, 2, 1, 0},
                    false},
        ConvertCase{"TwelveBitGray",
                    PAGE_GRAY,
                    12,
                    1,
                    1,
                    5,
                    // 0, 8, 9, 4088, 4095 packed two to three bytes
                    {0x00, 0x00, 0x08, 0x00, 0x9F, 0xF8, 0xFF, 0xF0},
                    {0, 0, 1, 255, 255},
                    false},
        ConvertCase{
            "TwelveBitRgbWhiteIsZeroInverts",
            PAGE_RGB,
            12,
            3,
            0,
            2,
            {0x00, 0x00, 0x08, 0x00, 0x9F, 0xF8, 0xFF, 0xF0, 0x00},
            // samples 0,8,9 | 4088,4095,0 → 255,255,254 | 0,0,255, then B and R change places
            {254, 255, 255, 255, 0, 0},
            false},
        ConvertCase{"SixteenBitHighByte",
                    PAGE_GRAY,
                    16,
                    1,
                    1,
                    2,
                    Sixteen({kHostOrder0x1234, 0xFF00}),
                    {0x12, 0xFF},
                    false},
        ConvertCase{"SixteenBitRgb",
                    PAGE_RGB,
                    16,
                    3,
                    2,
                    1,
                    Sixteen({0x1000, 0x2000, 0x3000}),
                    {0x30, 0x20, 0x10},
                    false},
        ConvertCase{"GrayAlphaTakesFirstSample",
                    PAGE_GRAY,
                    8,
                    2,
                    1,
                    3,
                    {10, 99, 20, 99, 30, 99},
                    {10, 20, 30},
                    false},
        ConvertCase{"RgbToBgr", PAGE_RGB, 8, 3, 2, 1, {1, 2, 3}, {3, 2, 1}, false},
        ConvertCase{"RgbMirrorMovesWholePixels",
                    PAGE_RGB,
                    8,
                    3,
                    2,
                    2,
                    {1, 2, 3, 4, 5, 6},
                    {6, 5, 4, 3, 2, 1},
                    true},
        ConvertCase{"FourBitRgbx", PAGE_RGB, 4, 4, 2, 1, {0xAB, 0xCD}, {0xC0, 0xB0, 0xA0}, false},
        ConvertCase{"Rgbx", PAGE_RGB, 8, 4, 2, 1, {10, 20, 30, 40}, {30, 20, 10}, false},
        ConvertCase{"CmykNoInkIsWhite", PAGE_RGB, 8, 4, 5, 1, {0, 0, 0, 0}, {255, 255, 255}, false},
        ConvertCase{"CmykFullBlackIsBlack",
                    PAGE_RGB,
                    8,
                    4,
                    5,
                    2,
                    {0, 0, 0, 255, 200, 100, 50, 255},
                    {0, 0, 0, 0, 0, 0},
                    false},
        ConvertCase{
            "CmykCyanIsRedless", PAGE_RGB, 8, 4, 5, 1, {255, 0, 0, 0}, {255, 255, 0}, false},
        ConvertCase{"CmykBlend",
                    PAGE_RGB,
                    8,
                    4,
                    5,
                    1,
                    {100, 50, 200, 60},
                    // s = K + (255-K)*X/255 → C 136, M 98, Y 212
                    {255 - 212, 255 - 98, 255 - 136},
                    false},
        ConvertCase{"ThreeInksInvert", PAGE_RGB, 8, 3, 5, 1, {10, 20, 30}, {225, 235, 245}, false},
        ConvertCase{"ThreeSixteenBitInksInvert",
                    PAGE_RGB,
                    16,
                    3,
                    5,
                    1,
                    Sixteen({0x1000, 0x2000, 0x3000}),
                    {0xCF, 0xDF, 0xEF},
                    false},
        ConvertCase{"FourBitCmyk",
                    PAGE_RGB,
                    4,
                    4,
                    5,
                    2,
                    // C 160, M 176, Y 192, K 208 | K 240 alone, the darkest 4 bits give
                    {0xAB, 0xCD, 0x00, 0x0F},
                    {12, 15, 18, 15, 15, 15},
                    false},
        ConvertCase{"FourBitRgbTimesSeventeen",
                    PAGE_RGB,
                    4,
                    3,
                    2,
                    3,
                    // pixels (0, 1, 15) (8, 2, 7) (15, 0, ...): an odd width ends mid-byte
                    {0x01, 0xF8, 0x27, 0xF0, 0x00},
                    {255, 17, 0, 119, 34, 136, 0, 0, 255},
                    false},
        ConvertCase{"FourBitRgbMirror",
                    PAGE_RGB,
                    4,
                    3,
                    2,
                    2,
                    {0x01, 0x2F, 0xFF},
                    {255, 255, 255, 34, 17, 0},
                    true},
        ConvertCase{"SixteenBitCmyk",
                    PAGE_RGB,
                    16,
                    4,
                    5,
                    3,
                    // no ink; K alone; C 0x8000 with K 0x4000:
                    // red 65535 - (16384 + 49151 * 32768 / 65535) = 24576 → 0x60
                    Sixteen({0, 0, 0, 0, 0x1234, 0x5678, 0x9ABC, 0xFFFF, 0x8000, 0, 0, 0x4000}),
                    {255, 255, 255, 0, 0, 0, 0xBF, 0xBF, 0x60},
                    false},
        ConvertCase{"OneBitCmyk",
                    PAGE_RGB,
                    1,
                    4,
                    5,
                    3,
                    // C | M and Y | K with C, M, Y
                    {0x86, 0xF0},
                    {255, 255, 0, 0, 0, 255, 0, 0, 0},
                    false},
        ConvertCase{"GrayAlphaUnassociatedRoundsToNearest",
                    PAGE_GRAY,
                    8,
                    2,
                    1,
                    4,
                    // 100 at alpha 128: 100 * 128 / 255 = 50.2 → 50, + 127;
                    // 1 at alpha 128: 0.502 → 1, + 127; opaque and clear
                    {100, 128, 1, 128, 7, 255, 7, 0},
                    {177, 128, 7, 255},
                    false,
                    EXTRASAMPLE_UNASSALPHA},
        ConvertCase{"GrayAlphaAssociatedAddsTheWhiteLeft",
                    PAGE_GRAY,
                    8,
                    2,
                    1,
                    3,
                    // premultiplied 50 at alpha 128; a colour above its alpha stops at white
                    {50, 128, 200, 100, 0, 0},
                    {177, 255, 255},
                    false,
                    EXTRASAMPLE_ASSOCALPHA},
        ConvertCase{"WhiteIsZeroAlphaComposesTheLevelShown",
                    PAGE_GRAY,
                    8,
                    2,
                    0,
                    2,
                    // stored 255 is black: at alpha 128 it shows 127, stored as
                    // 128; clear white stays 0
                    {255, 128, 0, 0},
                    {128, 0},
                    false,
                    EXTRASAMPLE_UNASSALPHA},
        ConvertCase{"SixteenBitGrayAlpha",
                    PAGE_GRAY,
                    16,
                    2,
                    1,
                    2,
                    // 0x8000 at alpha 0x8000: 16384 + 32767 = 49151 → 0xBF
                    Sixteen({0x8000, 0x8000, 0x1234, 0xFFFF}),
                    {0xBF, 0x12},
                    false,
                    EXTRASAMPLE_UNASSALPHA},
        ConvertCase{"SixteenBitGrayExtraTakesTheFirst",
                    PAGE_GRAY,
                    16,
                    2,
                    1,
                    2,
                    Sixteen({0x1234, 0x0000, 0xAB00, 0xFFFF}),
                    {0x12, 0xAB},
                    false},
        ConvertCase{"RgbAlphaOverWhite",
                    PAGE_RGB,
                    8,
                    4,
                    2,
                    2,
                    {255, 0, 100, 128, 10, 20, 30, 0},
                    {177, 127, 255, 255, 255, 255},
                    false,
                    EXTRASAMPLE_UNASSALPHA},
        ConvertCase{"SixteenBitRgbAlpha",
                    PAGE_RGB,
                    16,
                    4,
                    2,
                    2,
                    // red 0x8000 at alpha 0x8000 shows 0xBF; opaque keeps high bytes
                    Sixteen({0x8000, 0xFFFF, 0x0000, 0x8000, 0x1234, 0x5678, 0x9ABC, 0xFFFF}),
                    {0x7F, 0xFF, 0xBF, 0x9A, 0x56, 0x12},
                    false,
                    EXTRASAMPLE_UNASSALPHA},
        ConvertCase{"SixteenBitRgbExtraIgnored",
                    PAGE_RGB,
                    16,
                    4,
                    2,
                    1,
                    Sixteen({0x1234, 0x5678, 0x9ABC, 0x0000}),
                    {0x9A, 0x56, 0x12},
                    false},
        ConvertCase{"FourBitRgbAlphaOpaqueAtFifteen",
                    PAGE_RGB,
                    4,
                    4,
                    2,
                    2,
                    // colour times 16 as without alpha; alpha 15 is 255, 0 is clear
                    {0xAB, 0xCF, 0xAB, 0xC0},
                    {0xC0, 0xB0, 0xA0, 255, 255, 255},
                    false,
                    EXTRASAMPLE_UNASSALPHA},
        ConvertCase{
            "OneBitMirrorWidthTen", PAGE_GRAY, 1, 1, 1, 10, {0x80, 0x00}, {0x00, 0x40}, true},
        ConvertCase{"FourBitMirror", PAGE_GRAY, 4, 1, 1, 3, {0x12, 0x30}, {0x32, 0x10}, true}),
    [](const ::testing::TestParamInfo<ConvertCase>& info) { return std::string(info.param.name); });

TEST(ConvertRow, LayoutsWithoutAConversionWriteNothing) {
    struct Case {
        int colorType, bits, samples;
        uint16_t photometric;
    };
    const Case cases[] = {
        {PAGE_RGB, 1, 3, 2},      // three samples of 1 bit
        {PAGE_RGB, 1, 4, 2},      // four samples of 1 bit, not inks
        {PAGE_GRAY, 12, 2, 1},    // two samples of 12 bits
        {PAGE_GRAY, 4, 2, 1},     // two samples other than 8 bits
        {PAGE_PALETTE, 8, 3, 3},  // an indexed page with three samples a pixel
        {PAGE_RGB, 8, 1, 2},      // a colour page with one sample a pixel
    };
    // Source bytes of 0x55 differ from the filling, so copied samples would show.
    for (const Case& c : cases) {
        RowBench bench(c.colorType, c.bits, c.samples, c.photometric, 4, Bytes(32, 0x55));
        int32_t result;
        const Bytes out = bench.Convert(&result);
        EXPECT_EQ(result, QXR_ERR_UNSUPPORTED) << c.bits << "x" << c.samples;
        // The whole buffer is compared, not just the part after the stride: a refused layout must
        // not leave a half-written row.
        EXPECT_EQ(out, Bytes(out.size(), 0xEE)) << c.bits << "x" << c.samples;
    }
}

// ConvertRow may keep nothing from one call to the next and must leave its source alone, although
// it mirrors and exchanges red and blue on the way.
TEST(ConvertRow, SameStoredRowTwiceGivesIdenticalRows) {
    const Bytes stored = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    RowBench bench(PAGE_RGB, 8, 3, 2, 3, stored, /*mirror=*/true);
    // Copied before the first call, padding included, to compare with the source afterwards.
    const Bytes before = bench.stored;
    int32_t first, second;
    const Bytes a = bench.Convert(&first), b = bench.Convert(&second);
    EXPECT_EQ(first, QXR_OK);
    EXPECT_EQ(second, QXR_OK);
    EXPECT_EQ(a, b);
    EXPECT_EQ(bench.stored, before);
    // Turning the pixels round and exchanging red and blue together reverse the bytes: the stored
    // pixel 1, 2, 3 ends up last as 3, 2, 1.
    EXPECT_EQ(Head(a, 9), (Bytes{9, 8, 7, 6, 5, 4, 3, 2, 1}));
}

TEST(RowKernels, UnpackTwoBitWritesExactlyWidthBytes) {
    // The highest two bits are the first pixel. 0xFF holds four pixels of level 3 and 0x00 four of
    // level 0; the levels are not stretched to 255.
    const Bytes source = {0xFF, 0x00};
    // One byte more than the width, so a write past the eighth pixel shows.
    Bytes out(9, 0xEE);
    Unpack2Bit(source.data(), out.data(), 8);
    EXPECT_EQ(out, (Bytes{3, 3, 3, 3, 0, 0, 0, 0, 0xEE}));
}

TEST(RowKernels, TwelveBitReductionInvertedAndOddCount) {
    // Read as 000 008 009 FF8 FFF and a spare half byte: five samples fill seven and a half bytes,
    // so the last one has no partner in its three-byte group.
    const Bytes source = {0x00, 0x00, 0x08, 0x00, 0x9F, 0xF8, 0xFF, 0xF0};
    Bytes out(6, 0xEE);
    Reduce12To8(source.data(), out.data(), 5, true);
    // The inversion follows the rounding: 9 becomes 1 and then 254, and 4088 becomes 255 and then
    // 0.
    EXPECT_EQ(out, (Bytes{255, 255, 254, 0, 0, 0xEE}));
}

TEST(RowKernels, RedBlueExchangeReachesTheLastPixelOfWideRows) {
    // More than 65535 pixels, so a counter of 16 bits would not get to the end of the row.
    const uint32_t width = 70000;
    Bytes row(3 * size_t(width));
    // The same three bytes in each pixel, so the first and last pixel can be checked against one
    // value.
    for (uint32_t i = 0; i < width; ++i) {
        row[3 * i] = 1;
        row[3 * i + 1] = 2;
        row[3 * i + 2] = 3;
    }
    SwapRedBlue(row.data(), width);
    EXPECT_EQ(Head(row, 3), (Bytes{3, 2, 1}));
    // The end of the row is where a loop over wide blocks hands over to the pixels left.
    EXPECT_EQ(Bytes(row.end() - 3, row.end()), (Bytes{3, 2, 1}));
}

TEST(RowKernels, MirrorOneBitRowsWiderThanTheFixedScratch) {
    const uint32_t width = 10001;  // past the 8192 pixels of the fixed scratch
    // 10001 pixels need 1251 bytes. Seven bits of the last byte are no pixels and must come out
    // zero.
    Bytes row((width + 7) / 8, 0);
    row[0] = 0x80;  // pixel 0
    row[1] = 0x01;  // pixel 15
    // Mirror1 reports whether it could do its work, and the row is worth comparing only when it
    // did.
    ASSERT_TRUE(Mirror1(row.data(), width));
    Bytes expected((width + 7) / 8, 0);
    // Pixel p moves to width - 1 - p. Pixel 0 goes to 10000, the bit 0x80 of byte 1250; pixel 15
    // goes to 9985, the bit 0x40 of byte 1248.
    const uint32_t last = width - 1, fifteen = width - 1 - 15;
    expected[last / 8] |= uint8_t(0x80 >> (last % 8));
    expected[fifteen / 8] |= uint8_t(0x80 >> (fifteen % 8));
    EXPECT_EQ(row, expected);
}

// The rows are turned round in place. With an odd width the middle pixel has no partner and must
// stay as it is, for pixels of one byte, three bytes and four bits.
TEST(RowKernels, MirrorOddWidthsKeepTheMiddle) {
    Bytes eight = {1, 2, 3, 4, 5};
    Mirror8(eight.data(), 5);
    EXPECT_EQ(eight, (Bytes{5, 4, 3, 2, 1}));
    Bytes wide = {1, 1, 1, 2, 2, 2, 3, 3, 3};
    Mirror24(wide.data(), 3);
    EXPECT_EQ(wide, (Bytes{3, 3, 3, 2, 2, 2, 1, 1, 1}));
    // Five pixels of four bits leave half a byte over. It stays at the end as zero: 1 2 3 4 5
    // becomes 5 4 3 2 1, not 0 5 4 3 2.
    Bytes nibbles = {0x12, 0x34, 0x50};
    Mirror4(nibbles.data(), 5);
    EXPECT_EQ(nibbles, (Bytes{0x54, 0x32, 0x10}));
}

TEST(CmykToBgr, EveryInkAndBlackGiveTheRuleAtEveryPlaceInTheRow) {
    // Each K against every ink value, one pixel per value, so that the wide
    // loops and the plain tail both meet every pair.
    Bytes row(4 * 256), out(3 * 256 + 8, 0xEE);
    // The loops go through all 65536 pairs of K and C. M takes the same values in the opposite
    // order.
    for (uint32_t k = 0; k < 256; ++k) {
        for (uint32_t x = 0; x < 256; ++x) {
            const uint8_t ink = uint8_t(x), other = uint8_t(255 - x);
            row[4 * x] = ink;  // C
            row[4 * x + 1] = other;
            // Half of x, from 0 to 127, so that the three inks mostly differ and an exchange of
            // two of them shows.
            row[4 * x + 2] = uint8_t(x / 2);
            row[4 * x + 3] = uint8_t(k);
        }
        CmykToBgr(row.data(), out.data(), 256);
        // The division drops the fraction before the result is taken from 255. With K 60 and ink
        // 100, 195 * 100 / 255 gives 76, the sum is 136 and the byte 119. A kernel that rounds to
        // the nearest would be off by one for some pairs.
        auto rule = [k](uint32_t v) { return uint8_t(255 - (k + (255 - k) * v / 255)); };
        for (uint32_t x = 0; x < 256; ++x) {
            // Red comes from C and stands last in the pixel, green from M in the middle, blue from
            // Y first.
            ASSERT_EQ(out[3 * x + 2], rule(x)) << "red, K " << k << " C " << x;
            ASSERT_EQ(out[3 * x + 1], rule(255 - x)) << "green, K " << k;
            ASSERT_EQ(out[3 * x], rule(x / 2)) << "blue, K " << k;
        }
        // 256 pixels fill 768 bytes; the eight after them must keep their filling.
        ASSERT_EQ(out[3 * 256], 0xEE) << "written past the row";
    }
}

// An RGBA-path page of the size, one row of its raster filled by the test.
StoredPage RasterPage(int32_t width, int32_t height) {
    StoredPage page;
    // Marks the page as one read through a raster of 32-bit pixels, the input of ExtractRgbaRow.
    // The caller sets the colour type, and the alpha where it matters.
    page.rgba = true;
    page.info.width = width;
    page.info.height = height;
    return page;
}

TEST(ExtractRgbaRow, ColourAndGrayPagesFromTheBottomUpRaster) {
    StoredPage page = RasterPage(1, 2);
    // A pixel has red in its lowest byte, then green, blue and alpha in the highest. The raster
    // starts with the bottom row.
    const std::vector<uint32_t> raster = {
        0xFF808080u,  // bottom row
        0xFF332211u,  // top row: red 0x11, green 0x22, blue 0x33
    };
    uint8_t out[3];
    page.info.colorType = PAGE_PALETTE;
    // Row 0 of the page is the top one, which in a raster two rows high and one pixel wide is
    // element 1. The palette page comes out as three bytes, blue first.
    ExtractRgbaRow(page, raster.data(), 0, out);
    EXPECT_EQ(Bytes(out, out + 3), (Bytes{0x33, 0x22, 0x11}));
    page.info.colorType = PAGE_GRAY;
    // Row 1 is the bottom one, element 0. A grey page gets one byte a pixel, so only out[0] is
    // looked at.
    ExtractRgbaRow(page, raster.data(), 1, out);
    EXPECT_EQ(out[0], 0x80);
}

TEST(ExtractRgbaRow, AlphaPagesOverWhite) {
    StoredPage page = RasterPage(2, 1);
    // Alpha 128 over red 150 (above the alpha), green 100, blue 50; then clear.
    const std::vector<uint32_t> raster = {0x80326496u, 0x00000000u};
    page.alpha = EXTRASAMPLE_UNASSALPHA;
    uint8_t out[6];
    page.info.colorType = PAGE_RGB;
    // Alpha 128 leaves 127 of white to add: blue 50 gives 177, green 100 gives 227, and red 150
    // would give 277 and stops at 255. A clear pixel has 255 added and is white.
    ExtractRgbaRow(page, raster.data(), 0, out);
    // The reader premultiplied: the white left by the alpha is added.
    EXPECT_EQ(Bytes(out, out + 6), (Bytes{177, 227, 255, 255, 255, 255}));
    // Contiguous grey comes as stored and is premultiplied here.
    page.info.colorType = PAGE_GRAY;
    // Tells ExtractRgbaRow that the colours are not yet multiplied by alpha. The grey 50 becomes
    // 50 * 128 / 255 = 25 before the 127 is added, which makes 152; left out, the result would be
    // 177.
    page.rasterStraight = true;
    ExtractRgbaRow(page, raster.data(), 0, out);
    EXPECT_EQ(Bytes(out, out + 2), (Bytes{uint8_t(25 + 127), 255}));
    // Without alpha the raster's alpha byte means nothing.
    page.alpha = 0;
    // With page.alpha at 0 the first pixel keeps its 0x32, and the second stays black although its
    // alpha byte is 0.
    ExtractRgbaRow(page, raster.data(), 0, out);
    EXPECT_EQ(Bytes(out, out + 2), (Bytes{0x32, 0}));
}

}  // namespace

namespace {

// The rules pixel by pixel, as plainly as they can be written: the kernels'
// wide loops must agree with them at every width, tails included.
Bytes Reference(int bits, int samples, uint16_t photometric, uint32_t width, const Bytes& stored,
                bool mirror) {
    // Grows pixel by pixel and holds no padding, so its size is the number of bytes to compare,
    // not the stride.
    Bytes out;
    for (uint32_t i = 0; i < width; ++i) {
        // Start of pixel i, counted in whole bytes a sample. This serves 8 and 16 bits; a
        // shallower layout would need its own rule here.
        const uint8_t* s = stored.data() + (bits / 8) * samples * size_t(i);
        // Reads a 16-bit sample in the host's order and keeps its upper half. memcpy because the
        // address need not be aligned.
        auto high = [&](int k) {
            uint16_t v;
            memcpy(&v, s + 2 * k, 2);
            return uint8_t(v >> 8);
        };
        // One sample is taken to be 16 bits, as in the only grey layout of the table below. An
        // 8-bit grey layout added there would be read wrongly here.
        if (samples == 1) {
            out.push_back(high(0));
        } else if (samples == 3 && bits == 8) {
            out.insert(out.end(), {s[2], s[1], s[0]});
        } else if (samples == 3) {
            // XOR with 0xFF equals 255 minus the value, so the inversion can follow the cut to the
            // high byte: 0x1000 gives 0x10 and then 0xEF.
            const uint8_t flip = photometric == 0 ? 0xFF : 0;
            out.insert(out.end(),
                       {uint8_t(high(2) ^ flip), uint8_t(high(1) ^ flip), uint8_t(high(0) ^ flip)});
        } else if (photometric == PHOTOMETRIC_SEPARATED) {
            const uint32_t k = s[3];
            // The same dropped fraction as in the CmykToBgr test; the two rules must stay alike.
            auto ink = [k](uint32_t v) { return uint8_t(255 - (k + (255 - k) * v / 255)); };
            out.insert(out.end(), {ink(s[2]), ink(s[1]), ink(s[0])});
        } else {
            // Four samples that are not inks: the fourth is passed over, as these layouts name no
            // alpha.
            out.insert(out.end(), {s[2], s[1], s[0]});
        }
    }
    // Turned round after the conversion, by whole finished pixels, so that blue, green and red
    // keep their places in each.
    if (mirror) {
        const size_t size = samples == 1 ? 1 : 3;
        Bytes flipped;
        // Tests before it counts down, so the unsigned index takes the values width - 1 to 0 and
        // the loop ends without using a wrapped one.
        for (uint32_t i = width; i-- > 0;) {
            flipped.insert(flipped.end(), out.begin() + long(size * i),
                           out.begin() + long(size * (i + 1)));
        }
        out = flipped;
    }
    return out;
}

TEST(ConvertRow, AgreesWithThePlainRulesAtEveryWidth) {
    struct Layout {
        int colorType, bits, samples;
        uint16_t photometric;
    };
    const Layout layouts[] = {
        {PAGE_RGB, 8, 3, 2},   {PAGE_RGB, 16, 3, 2}, {PAGE_RGB, 16, 3, 0},
        {PAGE_GRAY, 16, 1, 1}, {PAGE_RGB, 8, 4, 2},  {PAGE_RGB, 8, 4, 5},
    };
    // A fixed start gives the same rows on each run, so a failure comes back with the same bytes.
    uint32_t seed = 12345;
    auto next = [&seed] {
        // The unsigned product wraps without harm. Bits 16 to 23 are taken because the low bits of
        // such a generator repeat after a short cycle.
        seed = seed * 1103515245u + 12345u;
        return uint8_t(seed >> 16);
    };
    for (const Layout& l : layouts) {
        // Running through each width up to 140 gives wide loops of different block sizes each
        // possible remainder, and rows too short for a single block.
        for (uint32_t width = 1; width <= 140; ++width) {
            for (bool mirror : {false, true}) {
                // Eight random bytes a pixel are more than the six that the widest of these
                // layouts needs, so what follows the row is not zero and reading a pixel too far
                // can show.
                Bytes stored(size_t(width) * 8);
                for (uint8_t& b : stored) b = next();
                RowBench bench(l.colorType, l.bits, l.samples, l.photometric, width, stored,
                               mirror);
                int32_t result;
                // Forty bytes of filling, enough to catch a 32-byte store that starts at the end
                // of the row.
                const Bytes out = bench.Convert(&result, 40);
                ASSERT_EQ(result, QXR_OK);
                const Bytes expected =
                    Reference(l.bits, l.samples, l.photometric, width, stored, mirror);
                ASSERT_EQ(Head(out, expected.size()), expected)
                    << l.bits << "x" << l.samples << " photometric " << l.photometric << " width "
                    << width << (mirror ? " mirrored" : "");
                // Starts at the stride and not at expected.size(), because the padding between the
                // two belongs to the row.
                for (size_t i = bench.stride(); i < out.size(); ++i) {
                    ASSERT_EQ(out[i], 0xEE) << "written past the row at width " << width;
                }
            }
        }
    }
}

TEST(ExtractRgbaRow, AgreesWithThePlainRulesAtEveryWidth) {
    for (uint32_t width = 1; width <= 70; ++width) {
        // With a single row the bottom-up order makes no difference, so raster[i] is pixel i of
        // the page.
        StoredPage page = RasterPage(int32_t(width), 1);
        std::vector<uint32_t> raster(width);
        // Small steps that differ by channel: pixel 10 is 0x0A1E32 under the alpha, so red 0x32,
        // green 0x1E, blue 0x0A. Up to i = 69 the sum stays below the top byte, and 0x9F remains
        // the alpha in each pixel. The expected bytes ignore it.
        for (uint32_t i = 0; i < width; ++i) raster[i] = 0x9F000000u | (i * 0x010305u);
        for (int colorType : {PAGE_RGB, PAGE_GRAY}) {
            page.info.colorType = colorType;
            // Sized for three bytes a pixel in both rounds; a grey row uses the first third and
            // must leave the rest alone.
            Bytes out(3 * size_t(width) + 40, 0xEE);
            ExtractRgbaRow(page, raster.data(), 0, out.data());
            // The filling is checked from the last pixel's end, not from a stride: this function
            // may not write even into padding.
            const size_t used = colorType == PAGE_GRAY ? width : 3 * size_t(width);
            for (uint32_t i = 0; i < width; ++i) {
                const uint32_t p = raster[i];
                if (colorType == PAGE_GRAY) {
                    // Grey is read from bits 16 to 23, the byte that holds blue on a colour page.
                    // Red, green and blue differ in most of these pixels, so taking another byte
                    // shows.
                    ASSERT_EQ(out[i], uint8_t(p >> 16)) << width;
                } else {
                    ASSERT_EQ(out[3 * i], uint8_t(p >> 16)) << width;
                    ASSERT_EQ(out[3 * i + 1], uint8_t(p >> 8)) << width;
                    ASSERT_EQ(out[3 * i + 2], uint8_t(p)) << width;
                }
            }
            for (size_t i = used; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE) << width;
        }
    }
}

}  // namespace
