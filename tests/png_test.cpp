// SPDX-License-Identifier: MIT

#include "host/images/png.h"

#include <gtest/gtest.h>
#include <png.h>

#include <string>
#include <vector>

#include "host/images/bmp.h"
#include "tests/support/bitmap_reader.h"
#include "tests/support/catalogue.h"
#include "tests/support/fixture_builder.h"
#include "tests/support/png_reader.h"
#include "tests/support/scripted_host.h"

namespace {

using fixture::Bytes;
using fixture::CatalogueEntry;
using fixture::Plugin;

// Checks that bitmaps become PNG files with the same pixels, and that the row writer beneath keeps
// its rules. The catalogue test builds an EPS for an entry, decodes it through the library, writes
// the resulting bitmap with WritePng and reads the file back to compare it pixel by pixel. The
// other tests go in lower down: BitmapPngFormat picks the colour type, and a PngWriter is taken
// through Start, PutRow and Finish. Finish succeeds only after one PutRow for each row, in
// whatever order they come.
class PngOfCatalogue : public ::testing::TestWithParam<CatalogueEntry> {};

TEST_P(PngOfCatalogue, HasTheBitmapsPixelsAndShape) {
    const CatalogueEntry& entry = GetParam();
    Bytes eps;
    // The fixture writer throws for entries that it cannot build. Those cases are skipped and not
    // failed, as there is no file to test.
    try {
        eps = fixture::BuildEps({entry.page}, entry.order);
    } catch (const std::exception& e) {
        GTEST_SKIP() << "the writer refuses: " << e.what();
    }
    PluginLibrary& plugin = Plugin();
    fixture::OpenedImage image(plugin, eps);
    ASSERT_EQ(image.openResult(), QXR_OK);
    const fixture::Decoded decoded = fixture::DecodeWhole(plugin, image.decoder());
    ASSERT_EQ(decoded.result, QXR_OK);
    const fixture::Dib& dib = decoded.dib;

    std::string error;
    // WrittenFile lends the lambda an open file and returns the bytes that were written to it. A
    // failed WritePng is recorded here, and ReadPng then judges the bytes.
    const Bytes png = fixture::WrittenFile(
        [&](FILE* file) { EXPECT_TRUE(WritePng(file, dib.bytes.data(), &error)) << error; });
    const fixture::PngImage read = fixture::ReadPng(png);
    ASSERT_TRUE(read.ok) << read.error;
    ASSERT_EQ(read.width, uint32_t(dib.width()));
    ASSERT_EQ(read.height, uint32_t(dib.height()));
    if (dib.bitCount() == 24) {
        EXPECT_EQ(read.colourType, PNG_COLOR_TYPE_RGB);
        EXPECT_EQ(read.bitDepth, 8);
    } else {
        // Both types are right for an indexed bitmap, because BitmapPngFormat turns a plain grey
        // ramp into grey and keeps the palette otherwise. In both cases the bit depth stays that
        // of the bitmap.
        EXPECT_TRUE(read.colourType == PNG_COLOR_TYPE_PALETTE ||
                    read.colourType == PNG_COLOR_TYPE_GRAY)
            << read.colourType;
        EXPECT_EQ(read.bitDepth, dib.bitCount());
    }
    int mismatches = 0;
    // Both loops stop at five mismatches, so a picture that is wrong throughout does not flood the
    // log.
    for (int32_t y = 0; y < dib.height() && mismatches < 5; ++y) {
        for (int32_t x = 0; x < dib.width() && mismatches < 5; ++x) {
            const fixture::Rgb want = dib.At(x, y);
            // The pixels read back are stored row after row from the top. In a picture 10 wide,
            // pixel (3, 2) is at 2 * 10 + 3 = 23.
            const fixture::Rgb got = read.pixels[size_t(y) * read.width + size_t(x)];
            if (!(got == want)) {
                ++mismatches;
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): got " << int(got.r) << ","
                              << int(got.g) << "," << int(got.b) << " expected " << int(want.r)
                              << "," << int(want.g) << "," << int(want.b);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Catalogue, PngOfCatalogue, ::testing::ValuesIn(fixture::Catalogue()),
                         [](const ::testing::TestParamInfo<CatalogueEntry>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names and needs them to be unique, so the catalogue's names must
                             // keep to that.
                             return info.param.name;
                         });

// Builds a palette with equal blue, green and red and a reserved byte of 0. The levels must lie in
// 0 to 255, since the cast would cut off larger ones.
std::vector<RGBQUAD> Greys(std::vector<int> levels) {
    std::vector<RGBQUAD> palette;
    for (int v : levels) palette.push_back({uint8_t(v), uint8_t(v), uint8_t(v), 0});
    return palette;
}

TEST(BitmapPngFormat, GreyOnlyForThePlainRampOfTheDepth) {
    std::vector<int> ramp16, ramp256, short200;
    // Steps of 17 spread 16 levels evenly over a byte, from 0 to 15 * 17 = 255. This is how a
    // 4-bit PNG grey sample is scaled.
    for (int i = 0; i < 16; ++i) ramp16.push_back(i * 17);
    for (int i = 0; i < 256; ++i) ramp256.push_back(i);
    for (int i = 0; i < 200; ++i) short200.push_back(i);
    std::vector<int> tinted = ramp16;
    struct Case {
        const char* name;
        int bits;
        std::vector<RGBQUAD> palette;
        PngFormat::Colour colour;
    };
    std::vector<RGBQUAD> tint = Greys(ramp16);
    // Entry 7 was 119 in all three colours. Changing its blue alone is enough to rule out grey.
    tint[7].rgbBlue = 200;
    // Grey needs the full number of entries for the depth, rising evenly from 0 to 255. Two
    // entries the wrong way round, 200 greys out of 256, or 16 entries at 8 bits therefore all
    // stay a palette.
    const Case cases[] = {
        {"1-bit black, white", 1, Greys({0, 255}), PngFormat::kGrey},
        {"1-bit white, black", 1, Greys({255, 0}), PngFormat::kPalette},
        {"1-bit one entry", 1, Greys({0}), PngFormat::kPalette},
        {"4-bit ramp", 4, Greys(ramp16), PngFormat::kGrey},
        {"4-bit ramp with one tinted entry", 4, tint, PngFormat::kPalette},
        {"8-bit ramp", 8, Greys(ramp256), PngFormat::kGrey},
        {"8-bit, 200 greys", 8, Greys(short200), PngFormat::kPalette},
        {"8-bit, the 4-bit ramp", 8, Greys(ramp16), PngFormat::kPalette},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PngFormat format =
            BitmapPngFormat(5, 3, c.bits, c.palette.data(), int32_t(c.palette.size()));
        EXPECT_EQ(format.colour, c.colour);
        EXPECT_EQ(format.bitDepth, c.bits);
        if (c.colour == PngFormat::kPalette) {
            // Every index of the depth has an entry; the missing ones are black.
            ASSERT_EQ(format.palette.size(), size_t(3) << c.bits);
            // The PNG palette runs red, green, blue, so the blue of entry i is at 3 * i + 2. For
            // the tinted palette that is byte 23, which must hold 200. A swap with red would fail
            // there.
            for (size_t i = 0; i < c.palette.size(); ++i)
                EXPECT_EQ(format.palette[3 * i + 2], c.palette[i].rgbBlue);
            // For the 200 greys this covers bytes 600 to 767, and for the one-entry palette bytes
            // 3 to 5.
            for (size_t i = 3 * c.palette.size(); i < format.palette.size(); ++i)
                EXPECT_EQ(format.palette[i], 0);
        }
    }
    // At 24 bits the pixels carry their own colours, so a null palette with a count of 0 is
    // accepted.
    const PngFormat rgb = BitmapPngFormat(5, 3, 24, nullptr, 0);
    EXPECT_EQ(rgb.colour, PngFormat::kRgb);
    // Bitmap rows hold blue first and PNG rows red first. The flag tells the writer to swap them.
    EXPECT_TRUE(rgb.bgr);
}

TEST(PngWriter, RowsInAnyOrderMakeTheSameFile) {
    PngFormat format;
    format.width = 7;
    format.height = 5;
    format.colour = PngFormat::kRgb;
    format.bgr = true;
    // Seven pixels of three bytes make 21 bytes a row.
    std::vector<std::vector<uint8_t>> rows(5, std::vector<uint8_t>(21));
    // The largest value is 4 * 40 + 20 = 180, so nothing wraps, and no two bytes of the picture
    // are equal. A row or pixel in the wrong place must show.
    for (int y = 0; y < 5; ++y)
        for (int i = 0; i < 21; ++i) rows[y][i] = uint8_t(y * 40 + i);
    // Top down, bottom up as bitmaps are usually stored, and two mixed orders in which rows arrive
    // before those above them.
    const std::vector<std::vector<int>> orders = {
        {0, 1, 2, 3, 4}, {4, 3, 2, 1, 0}, {1, 0, 3, 4, 2}, {2, 4, 0, 1, 3}};
    Bytes first;
    for (const std::vector<int>& order : orders) {
        std::string error;
        // The assertions inside return from the lambda only, not from the test. The comparisons
        // after it still run on whatever was written.
        const Bytes png = fixture::WrittenFile([&](FILE* file) {
            PngWriter writer;
            ASSERT_TRUE(writer.Start(file, format, &error)) << error;
            for (int y : order) ASSERT_TRUE(writer.PutRow(y, rows[y].data(), &error)) << error;
            ASSERT_TRUE(writer.Finish(&error)) << error;
        });
        if (first.empty()) {
            first = png;
            // The first file is also read back, so the orders cannot all agree on a wrong picture.
            // Pixel 1 of row 3 starts at byte 3 of its row, which holds 123, 124, 125 because 3 *
            // 40 + 3 = 123.
            const fixture::PngImage read = fixture::ReadPng(png);
            ASSERT_TRUE(read.ok) << read.error;
            // Blue, green, red in the row; red, green, blue in the file.
            EXPECT_EQ(read.pixels[7 * 3 + 1], (fixture::Rgb{125, 124, 123}));
        }
        // Compares the complete files, not just the pixels, so the order of the rows must not
        // affect the compressed data either.
        EXPECT_EQ(png, first);
    }
}

TEST(PngWriter, RefusesRowsOutOfPlaceAndMissingRows) {
    PngFormat format;
    format.width = 3;
    format.height = 2;
    format.colour = PngFormat::kGrey;
    const uint8_t row[3] = {1, 2, 3};
    fixture::WrittenFile([&](FILE* file) {
        std::string error;
        PngWriter writer;
        ASSERT_TRUE(writer.Start(file, format, &error));
        // Rows run from 0 to height - 1, so with a height of 2 both 2 and -1 are out of range.
        EXPECT_FALSE(writer.PutRow(2, row, &error));
        EXPECT_FALSE(writer.PutRow(-1, row, &error));
        // The two refusals above must not have spoiled the writer, since a valid row is still
        // taken after them.
        ASSERT_TRUE(writer.PutRow(0, row, &error));
        EXPECT_FALSE(writer.PutRow(0, row, &error)) << "the same row twice";
        // Row 1 never came. The refused second row 0 must not be counted in its place.
        EXPECT_FALSE(writer.Finish(&error));
        EXPECT_EQ(error, "rows missing");
    });
    // A width of 0 has to be caught by Start, before there is a row to put.
    format.width = 0;
    fixture::WrittenFile([&](FILE* file) {
        std::string error;
        PngWriter writer;
        EXPECT_FALSE(writer.Start(file, format, &error));
    });
}

}  // namespace
