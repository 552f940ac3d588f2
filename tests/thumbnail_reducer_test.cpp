// SPDX-License-Identifier: MIT

#include "core/thumbnail_reducer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "host/images/bmp.h"
#include "tests/support/area_average.h"
#include "tests/support/catalogue.h"
#include "tests/support/fixture_builder.h"
#include "tests/support/png_reader.h"
#include "tests/support/scripted_host.h"

namespace {

using fixture::Bytes;
using fixture::CatalogueEntry;
using fixture::Plugin;
using fixture::TiffPage;

std::vector<uint8_t> Reduce(const std::vector<uint8_t>& source, int W, int H, int w, int h, int ch,
                            bool bottomFirst, SampleOrder order = SampleOrder::kAsOutput) {
    ThumbnailReducer reducer(W, H, w, h, ch, order);
    std::vector<uint8_t> out(size_t(w) * h * ch);
    const size_t sourceRow = size_t(W) * ch, row = size_t(w) * ch;
    for (int r = 0; r < H; ++r) {
        const int y = bottomFirst ? H - 1 - r : r;
        if (const uint8_t* done = reducer.AddRow(source.data() + size_t(y) * sourceRow)) {
            const int k = reducer.rowsDone() - 1;
            std::copy(done, done + row,
                      out.begin() + ptrdiff_t((bottomFirst ? h - 1 - k : k) * row));
        }
    }
    EXPECT_EQ(reducer.rowsDone(), h);
    return out;
}

TEST(ThumbnailSize, LongestSideBecomesTheSizeNeverLarger) {
    struct Case {
        int32_t width, height, size, expectWidth, expectHeight;
    };
    const Case cases[] = {
        {1000, 500, 256, 256, 128}, {500, 1000, 256, 128, 256},  {612, 792, 256, 198, 256},
        {612, 792, 128, 99, 128},   {4000, 2667, 256, 256, 171}, {256, 256, 256, 256, 256},
        {257, 3, 256, 256, 3},      {100, 50, 256, 100, 50},     {5000, 1, 256, 256, 1},
        {3, 1000, 256, 1, 256},     {1, 1, 256, 1, 1},           {399, 480, 1, 1, 1},
    };
    for (const Case& c : cases) {
        int32_t w = 0, h = 0;
        ThumbnailSize(c.width, c.height, c.size, &w, &h);
        EXPECT_EQ(w, c.expectWidth) << c.width << " x " << c.height << " to " << c.size;
        EXPECT_EQ(h, c.expectHeight) << c.width << " x " << c.height << " to " << c.size;
    }
}

TEST(ThumbnailReducer, MatchesTheDefinitionAtEveryRatioAndRowOrder) {
    struct Case {
        int W, H, w, h, ch;
    };
    const Case cases[] = {
        {8, 8, 4, 4, 1},     {8, 8, 2, 2, 3},     {7, 5, 3, 2, 3},    {10, 10, 3, 3, 1},
        {13, 17, 5, 7, 3},   {5, 5, 5, 5, 3},     {256, 1, 7, 1, 1},  {1, 300, 1, 11, 1},
        {37, 11, 16, 5, 3},  {100, 100, 1, 1, 3}, {1, 1, 1, 1, 1},    {999, 7, 256, 2, 1},
        {65, 64, 64, 63, 3}, {3, 600, 2, 1, 3},   {4, 1031, 3, 2, 1}, {2, 515, 2, 2, 3},
    };
    std::mt19937 random(12);
    for (const Case& c : cases) {
        for (const bool bottomFirst : {false, true}) {
            SCOPED_TRACE(std::to_string(c.W) + " x " + std::to_string(c.H) + " to " +
                         std::to_string(c.w) + " x " + std::to_string(c.h) + " x " +
                         std::to_string(c.ch) + (bottomFirst ? ", bottom first" : ""));
            std::vector<uint8_t> source(size_t(c.W) * c.H * c.ch);
            for (uint8_t& v : source) v = uint8_t(random());
            EXPECT_EQ(Reduce(source, c.W, c.H, c.w, c.h, c.ch, bottomFirst),
                      fixture::AreaAverage(source, c.W, c.H, c.w, c.h, c.ch));
            // Extremes lose nothing to rounding.
            for (const uint8_t level : {uint8_t(0), uint8_t(255)}) {
                const std::vector<uint8_t> flat(source.size(), level);
                EXPECT_EQ(Reduce(flat, c.W, c.H, c.w, c.h, c.ch, bottomFirst),
                          std::vector<uint8_t>(size_t(c.w) * c.h * c.ch, level));
            }
        }
    }
}

TEST(ThumbnailReducer, ReversedSamplesComeOutInTheOutputsOrder) {
    struct Case {
        int W, H, w, h;
    };
    const Case cases[] = {{8, 8, 2, 2}, {13, 17, 5, 7}, {5, 5, 5, 5}, {37, 600, 16, 1}};
    std::mt19937 random(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.W) + " x " + std::to_string(c.H) + " to " +
                     std::to_string(c.w) + " x " + std::to_string(c.h));
        std::vector<uint8_t> rgb(size_t(c.W) * c.H * 3);
        for (uint8_t& v : rgb) v = uint8_t(random());
        std::vector<uint8_t> bgr(rgb);
        for (size_t i = 0; i < bgr.size(); i += 3) std::swap(bgr[i], bgr[i + 2]);
        EXPECT_EQ(Reduce(bgr, c.W, c.H, c.w, c.h, 3, false, SampleOrder::kReversed),
                  fixture::AreaAverage(rgb, c.W, c.H, c.w, c.h, 3));
    }
}

// Rows given as runs of equal rows, each run at once, reduce to the very
// same thumbnail as the rows one by one, whatever the runs span: part of
// one output row, its edge, or many output rows.
TEST(ThumbnailReducer, RunsOfEqualRowsReduceAsTheRowsOneByOne) {
    struct Case {
        int W, H, w, h, ch;
        std::vector<int> runs;  // lengths, summing to H
    };
    const Case cases[] = {
        {7, 12, 3, 5, 1, {12}},          {7, 12, 3, 5, 3, {1, 11}},
        {9, 20, 4, 3, 3, {3, 3, 3, 11}}, {5, 1000, 5, 7, 1, {1, 998, 1}},
        {16, 10, 16, 10, 1, {2, 2, 6}},  {31, 100, 2, 9, 3, {33, 34, 33}},
    };
    std::mt19937 random(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.W) + " x " + std::to_string(c.H) + " to " +
                     std::to_string(c.w) + " x " + std::to_string(c.h));
        const size_t sourceRow = size_t(c.W) * c.ch, row = size_t(c.w) * c.ch;
        std::vector<uint8_t> source(sourceRow * c.H);
        int y = 0;
        for (const int run : c.runs) {
            std::vector<uint8_t> samples(sourceRow);
            for (uint8_t& v : samples) v = uint8_t(random());
            for (int k = 0; k < run; ++k, ++y)
                std::copy(samples.begin(), samples.end(),
                          source.begin() + ptrdiff_t(y * sourceRow));
        }
        ThumbnailReducer reducer(c.W, c.H, c.w, c.h, c.ch);
        std::vector<uint8_t> out;
        y = 0;
        for (const int run : c.runs) {
            EXPECT_TRUE(reducer.AddRows(source.data() + size_t(y) * sourceRow, run,
                                        [&](const uint8_t* done) {
                                            out.insert(out.end(), done, done + row);
                                            return true;
                                        }));
            y += run;
        }
        EXPECT_EQ(reducer.rowsDone(), c.h);
        EXPECT_EQ(out, Reduce(source, c.W, c.H, c.w, c.h, c.ch, false));
    }
}

// Each row's samples, whether it repeats the row before or not, and
// whatever the row before left in the buffers.
TEST(BitmapRowSamples, EveryRowThroughItsColoursAlsoWhenRowsRepeat) {
    RGBQUAD ramp[256], colours[256], greys[256];
    for (int i = 0; i < 256; ++i) {
        ramp[i] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};
        colours[i] = {uint8_t(i * 7), uint8_t(i * 3), uint8_t(255 - i), 0};
        greys[i] = {uint8_t(255 - i), uint8_t(255 - i), uint8_t(255 - i), 0};
    }
    struct Case {
        const char* name;
        int32_t bits;
        const RGBQUAD* palette;
        int32_t entries;
        int channels;
    };
    const Case cases[] = {
        {"24-bit", 24, nullptr, 0, 3},         {"grey ramp", 8, ramp, 256, 1},
        {"short grey ramp", 8, ramp, 200, 1},  {"inverted greys", 8, greys, 256, 1},
        {"8-bit colours", 8, colours, 256, 3}, {"4-bit colours", 4, colours, 16, 3},
        {"1-bit greys", 1, greys, 2, 1},       {"4-bit greys", 4, ramp, 16, 1},
    };
    const int32_t width = 13;
    std::mt19937 random(5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BitmapRowSamples samples(width, c.bits, c.palette, c.entries);
        ASSERT_EQ(samples.channels(), c.channels);
        const size_t bytes = (size_t(width) * size_t(c.bits) + 7) / 8;
        // Two rows that differ in their last byte only, each given in a
        // buffer of its own.
        std::vector<uint8_t> a(bytes + 3), b;
        for (uint8_t& v : a) v = uint8_t(random());
        b = a;
        b[bytes - 1] ^= 0x81;
        auto expected = [&](const std::vector<uint8_t>& row) {
            std::vector<uint8_t> want;
            for (int32_t x = 0; x < width; ++x) {
                if (c.bits == 24) {
                    want.insert(want.end(), {row[3 * x], row[3 * x + 1], row[3 * x + 2]});
                    continue;
                }
                const int perByte = 8 / c.bits;
                const unsigned index =
                    (row[size_t(x / perByte)] >> (8 - c.bits * (x % perByte + 1))) &
                    ((1u << c.bits) - 1);
                const RGBQUAD q = int32_t(index) < c.entries ? c.palette[index] : RGBQUAD{};
                if (c.channels == 1)
                    want.push_back(q.rgbRed);
                else
                    want.insert(want.end(), {q.rgbRed, q.rgbGreen, q.rgbBlue});
            }
            return want;
        };
        const size_t count = size_t(width) * size_t(c.channels);
        for (const std::vector<uint8_t>* row : {&a, &a, &b, &b, &a}) {
            const std::vector<uint8_t> copy = *row;
            const uint8_t* got = samples.Convert(copy.data());
            EXPECT_EQ(std::vector<uint8_t>(got, got + count), expected(*row));
        }
    }
}

TEST(ThumbnailReducer, ThinLinesTurnGreyInsteadOfVanishing) {
    // One black column in every seven of a white page, reduced by three:
    // nearest-neighbour sampling would drop some lines whole.
    const int W = 63, H = 9;
    std::vector<uint8_t> source(size_t(W) * H, 255);
    for (int y = 0; y < H; ++y)
        for (int x = 3; x < W; x += 7) source[size_t(y) * W + x] = 0;
    const std::vector<uint8_t> out = Reduce(source, W, H, 21, 3, 1, false);
    int darkened = 0;
    for (int i = 0; i < 21; ++i) darkened += out[size_t(i)] < 255;
    EXPECT_EQ(darkened, 9) << "every one of the nine lines shows";
    for (uint8_t v : out) EXPECT_TRUE(v == 255 || v == 170) << int(v);
}

}  // namespace
