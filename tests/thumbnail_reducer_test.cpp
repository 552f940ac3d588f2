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

// Checks the reducer's averages against fixture::AreaAverage, RoundedMean against plain integer
// division, and BitmapRowSamples against a pixel-by-pixel reading of the row. The helper below
// feeds a reducer the source one row at a time from either end and hands back the image top row
// first. AddRow gives a pointer only when an output row is complete; by then rowsDone() already
// counts it, so its index is one less, mirrored when the rows came from the bottom. Random sources
// come from generators with fixed seeds, so a failing case comes back on the next run.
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
    // The short side is scaled by size / longest and rounded to the nearest: 612 * 256 / 792 is
    // 197.8, so 198. It stays at least 1, as 5000 x 1 shows, where it would round to 0. A page
    // that already fits, such as 100 x 50, keeps its size.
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
    // Even and uneven ratios, no reduction at all (5 x 5), single rows and columns, and one pixel
    // for a whole source. In 2 x 515 to 2 x 2 each output row takes 257.5 source rows, so the
    // middle row is split between the two.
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
            // Both row orders must give the same image, as an average over an area does not depend
            // on the direction it is walked in.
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

// Every reduction of small sources, in every sample order, and the shapes
// that stress the sums: letter pages at the host's sizes, a source near and
// at 2^24 pixels (where the sums stop fitting 32 bits), long columns folded
// every 257 rows, rows much wider than the output.
TEST(ThumbnailReducer, MatchesTheDefinitionOverManyGeometries) {
    struct Case {
        int W, H, w, h, ch;
    };
    std::vector<Case> cases;
    const int sides[] = {1, 2, 3, 4, 5, 7, 8, 13, 31, 64, 97};
    // For the smallest sides W / 3 or W - 1 comes out as 0, which the check below drops. Some
    // sizes repeat, such as 1 for W = 2; each repeat gets fresh random samples.
    for (const int W : sides)
        for (const int H : sides)
            for (const int w : {1, W / 3, W / 2, W - 1, W})
                for (const int h : {1, H / 3, H - 1, H})
                    if (w >= 1 && h >= 1)
                        for (const int ch : {1, 3}) cases.push_back({W, H, w, h, ch});
    // 4096 x 4095 is 4096 pixels short of 2^24, the next shape is 2^24 itself and the third 4096
    // above it. From 1000 rows to 999 an output row covers barely more than one source row, so
    // neighbours share source rows.
    const Case shapes[] = {
        {612, 792, 198, 256, 1},   {612, 792, 198, 256, 3},   {612, 792, 49, 64, 1},
        {4096, 4095, 256, 256, 1}, {4096, 4096, 256, 256, 1}, {4097, 4096, 256, 256, 1},
        {7, 3000, 5, 3, 3},        {3, 1000, 3, 999, 1},      {70000, 2, 3, 1, 1},
        {1031, 1, 1, 1, 3},
    };
    cases.insert(cases.end(), std::begin(shapes), std::end(shapes));
    std::mt19937 random(31);
    for (const Case& c : cases) {
        std::vector<uint8_t> source(size_t(c.W) * c.H * c.ch);
        for (uint8_t& v : source) v = uint8_t(random());
        std::vector<uint8_t> reversed(source);
        // With one channel the reversed copy equals the source, so kReversed must change nothing
        // there.
        if (c.ch == 3)
            for (size_t i = 0; i < reversed.size(); i += 3) std::swap(reversed[i], reversed[i + 2]);
        const std::vector<uint8_t> expected =
            fixture::AreaAverage(source, c.W, c.H, c.w, c.h, c.ch);
        // One row direction at random here and the other for the reversed samples, so each
        // geometry runs both ways. The choice draws on the same generator as the samples: a case
        // added earlier changes all the data after it.
        const bool bottomFirst = random() % 2;
        ASSERT_EQ(Reduce(source, c.W, c.H, c.w, c.h, c.ch, bottomFirst), expected)
            << c.W << " x " << c.H << " to " << c.w << " x " << c.h << " x " << c.ch;
        ASSERT_EQ(Reduce(reversed, c.W, c.H, c.w, c.h, c.ch, !bottomFirst, SampleOrder::kReversed),
                  expected)
            << c.W << " x " << c.H << " to " << c.w << " x " << c.h << " x " << c.ch
            << ", reversed";
        // The largest sums there are.
        const std::vector<uint8_t> white(source.size(), 255);
        ASSERT_EQ(Reduce(white, c.W, c.H, c.w, c.h, c.ch, false),
                  std::vector<uint8_t>(expected.size(), 255));
    }
}

// The mean of any sum up to 255 times the total, against a plain division:
// every sum for small totals, and for large ones the sums around each point
// where the rounded quotient steps.
TEST(RoundedMean, IsTheRoundedQuotient) {
    // Half the total is added before the division, so a half rounds up: for a total of 4, a sum of
    // 2 gives (2 + 2) / 4 = 1. An odd total has no sum exactly halfway: with 3, a sum of 1 gives 0
    // and a sum of 2 gives 1.
    auto check = [](uint64_t total, uint64_t sum) {
        const RoundedMean mean(total);
        return int(mean(sum)) == int((sum + total / 2) / total);
    };
    for (uint64_t total = 1; total <= 300; ++total) {
        const RoundedMean mean(total);
        for (uint64_t sum = 0; sum <= 255 * total; ++sum)
            ASSERT_EQ(int(mean(sum)), int((sum + total / 2) / total)) << sum << " / " << total;
    }
    std::vector<uint64_t> totals = {612 * 792, 4000 * 2667, 16777213,    16777215,
                                    16777216,  16777217,    4096 * 4095, (uint64_t(1) << 40) + 7};
    // From 511 to 2^24 + 1; the smaller powers and their neighbours are in the full sweep above.
    for (int k = 9; k < 25; ++k)
        for (const int64_t d : {-1, 0, 1}) totals.push_back(uint64_t((int64_t(1) << k) + d));
    std::mt19937 random(24);
    for (int k = 0; k < 200; ++k) totals.push_back(301 + random() % ((1u << 24) - 301));
    for (const uint64_t total : totals) {
        for (uint64_t q = 0; q <= 255; ++q) {
            // For a total of 5 and q = 2 this is 10 + 3 = 13: (13 + 2) / 5 is 3, while a sum of 12
            // still gives 2. Three sums on either side catch a quotient that steps too early or
            // too late.
            const uint64_t step = q * total + (total + 1) / 2;  // the least sum rounding to q + 1
            for (uint64_t sum = step > 3 ? step - 3 : 0; sum <= step + 3; ++sum) {
                // For q = 255 the step lies about half a total beyond the largest possible sum, so
                // the whole window is skipped; the largest sum itself is checked after the loop.
                if (sum <= 255 * total) {
                    ASSERT_TRUE(check(total, sum)) << sum << " / " << total;
                }
            }
        }
        ASSERT_TRUE(check(total, 255 * total)) << total;
    }
}

TEST(ThumbnailReducer, ReversedSamplesComeOutInTheOutputsOrder) {
    struct Case {
        int W, H, w, h;
    };
    // The last case brings 600 rows into one output row, so the swap is also checked on a column
    // longer than 257 rows.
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
    // A single run of 12 rows finishes all 5 output rows. With 20 rows to 3 an output row takes
    // 6.67 source rows, so the third run, rows 6 to 8, crosses its edge. At 10 rows to 10 a run of
    // 6 gives 6 output rows.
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
            // The pointer is to the run's first row, and the count tells how many equal rows it
            // stands for. The callback comes once for each output row the run completes, and
            // copies it within the call.
            EXPECT_TRUE(reducer.AddRows(source.data() + size_t(y) * sourceRow, run,
                                        [&](const uint8_t* done) {
                                            out.insert(out.end(), done, done + row);
                                            return true;
                                        }));
            y += run;
        }
        EXPECT_EQ(reducer.rowsDone(), c.h);
        // Reduce goes through AddRow, so this holds the two ways of feeding against each other;
        // the random runs below are held against the definition.
        EXPECT_EQ(out, Reduce(source, c.W, c.H, c.w, c.h, c.ch, false));
    }
}

// Rows given in runs of random lengths, single rows between them: a run
// may follow a row split between two output rows, and cross the folds.
TEST(ThumbnailReducer, RandomRunsMatchTheDefinition) {
    struct Case {
        int W, H, w, h, ch;
    };
    const Case cases[] = {{7, 12, 3, 5, 1},   {13, 40, 5, 13, 3}, {612, 792, 198, 256, 3},
                          {5, 2000, 3, 7, 1}, {9, 9, 9, 9, 3},    {31, 700, 2, 1, 3}};
    std::mt19937 random(17);
    for (const Case& c : cases) {
        for (int attempt = 0; attempt < 4; ++attempt) {
            const size_t sourceRow = size_t(c.W) * c.ch, row = size_t(c.w) * c.ch;
            std::vector<int> runs;
            for (int left = c.H; left > 0;) {
                // About half the draws give a single row, the others 1 to 300 rows, enough to pass
                // a fold at 257. The cap at what is left makes the lengths sum to H, the height
                // the reducer is built for.
                const int run = std::min<int>(left, random() % 2 ? 1 : 1 + int(random() % 300));
                runs.push_back(run);
                left -= run;
            }
            std::vector<uint8_t> source;
            for (const int run : runs) {
                std::vector<uint8_t> samples(sourceRow);
                for (uint8_t& v : samples) v = uint8_t(random());
                for (int k = 0; k < run; ++k)
                    source.insert(source.end(), samples.begin(), samples.end());
            }
            ThumbnailReducer reducer(c.W, c.H, c.w, c.h, c.ch);
            std::vector<uint8_t> out;
            size_t y = 0;
            for (const int run : runs) {
                reducer.AddRows(source.data() + y * sourceRow, run, [&](const uint8_t* done) {
                    out.insert(out.end(), done, done + row);
                    return true;
                });
                y += size_t(run);
            }
            ASSERT_EQ(out, fixture::AreaAverage(source, c.W, c.H, c.w, c.h, c.ch))
                << c.W << " x " << c.H << " to " << c.w << " x " << c.h << ", " << runs.size()
                << " runs";
        }
    }
}

// Each row's samples, whether it repeats the row before or not, and
// whatever the row before left in the buffers.
TEST(BitmapRowSamples, EveryRowThroughItsColoursAlsoWhenRowsRepeat) {
    RGBQUAD ramp[256], colours[256], greys[256];
    // RGBQUAD holds blue, green, red. The ramp maps an index to itself and greys to its
    // complement; colours gives each channel its own slope, wrapping at 256 (7 * 40 = 280 becomes
    // 24), so swapped channels or a wrong index show.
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
    // A palette of greys alone must give one channel, also when inverted or short; one with
    // colours gives three. The ramp cut at 200 entries leaves the indices from 200 up without an
    // entry, and those must come out as 0.
    const Case cases[] = {
        {"24-bit", 24, nullptr, 0, 3},         {"grey ramp", 8, ramp, 256, 1},
        {"short grey ramp", 8, ramp, 200, 1},  {"inverted greys", 8, greys, 256, 1},
        {"8-bit colours", 8, colours, 256, 3}, {"4-bit colours", 4, colours, 16, 3},
        {"1-bit greys", 1, greys, 2, 1},       {"4-bit greys", 4, ramp, 16, 1},
    };
    // 13 pixels do not fill the last byte at the low depths: 1 bit takes 2 bytes with 3 bits over,
    // 4 bits take 7 bytes with 4 bits over.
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
        // The top bit of the row's last byte belongs to a pixel at each depth, so the samples do
        // change; at 1 and 4 bits the bottom bit is padding. The 3 bytes after it lie beyond the
        // row.
        b[bytes - 1] ^= 0x81;
        auto expected = [&](const std::vector<uint8_t>& row) {
            std::vector<uint8_t> want;
            for (int32_t x = 0; x < width; ++x) {
                if (c.bits == 24) {
                    want.insert(want.end(), {row[3 * x], row[3 * x + 1], row[3 * x + 2]});
                    continue;
                }
                const int perByte = 8 / c.bits;
                // Pixels fill a byte from its high bits: at 4 bits, pixel 0 shifts by 8 - 4 * 1 =
                // 4 and pixel 1 by 8 - 4 * 2 = 0.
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
        // A first row, its repeat, a change, another repeat and a return to the first: samples
        // kept from the row before are right at some of these steps and stale at the others.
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
    // The lines at x = 3, 10 and so on to 59 fall into nine different output columns, from 1 to
    // 19.
    const std::vector<uint8_t> out = Reduce(source, W, H, 21, 3, 1, false);
    int darkened = 0;
    for (int i = 0; i < 21; ++i) darkened += out[size_t(i)] < 255;
    EXPECT_EQ(darkened, 9) << "every one of the nine lines shows";
    // A 3 x 3 cell with a line in it has two white columns and one black: 2 * 255 / 3 = 170.
    for (uint8_t v : out) EXPECT_TRUE(v == 255 || v == 170) << int(v);
}

}  // namespace
