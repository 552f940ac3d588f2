// SPDX-License-Identifier: MIT
// Thumbnails of whole pages through the plug-in: the area average of the
// decoded page, and a failed decode reported with the plug-in's code.
#include "host/images/thumbnail.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/thumbnail_reducer.h"
#include "tests/support/area_average.h"
#include "tests/support/bitmap_reader.h"
#include "tests/support/catalogue.h"
#include "tests/support/fixture_builder.h"
#include "tests/support/png_reader.h"
#include "tests/support/scratch.h"
#include "tests/support/scripted_host.h"

namespace {

using fixture::Bytes;
using fixture::CatalogueEntry;
using fixture::Plugin;
using fixture::TiffPage;

// Runs a file through the plug-in twice, once decoded whole to a bitmap and once by WriteThumbnail
// to a PNG, and holds the PNG's pixels against fixture::AreaAverage of the bitmap. The function
// below turns the bitmap into the input that average takes: rows from y = 0, three samples a pixel
// in red, green, blue order, for grey pages too. Catalogue pages and real files share that
// comparison. The failure test damages a tag of a small TIFF instead, and looks at the result, the
// operation named and the decoder afterwards.
std::vector<uint8_t> RgbSamples(const fixture::Dib& dib) {
    std::vector<uint8_t> samples;
    for (int32_t y = 0; y < dib.height(); ++y) {
        for (int32_t x = 0; x < dib.width(); ++x) {
            const fixture::Rgb p = dib.At(x, y);
            samples.insert(samples.end(), {p.r, p.g, p.b});
        }
    }
    return samples;
}

// The command's pipeline on one file: its thumbnail against the definition
// applied to the whole decoded page.
void ExpectThumbnail(const Bytes& eps, int32_t size) {
    PluginLibrary& plugin = Plugin();
    fixture::OpenedImage whole(plugin, eps);
    ASSERT_EQ(whole.openResult(), QXR_OK);
    const fixture::Decoded decoded = fixture::DecodeWhole(plugin, whole.decoder());
    ASSERT_EQ(decoded.result, QXR_OK);
    const int W = decoded.dib.width(), H = decoded.dib.height();
    int32_t w = 0, h = 0;
    ThumbnailSize(W, H, size, &w, &h);

    // A second opening, so that the thumbnail starts from a fresh decoder and not from one that
    // has already given its page.
    fixture::OpenedImage image(plugin, eps);
    ASSERT_EQ(image.openResult(), QXR_OK);
    const Bytes png = fixture::WrittenFile([&](FILE* file) {
        const char* operation = "";
        std::string error;
        EXPECT_EQ(WriteThumbnail(plugin, image.decoder(), size, file, &operation, &error), QXR_OK)
            << operation << " " << error;
    });
    const fixture::PngImage read = fixture::ReadPng(png);
    ASSERT_TRUE(read.ok) << read.error;
    // The size has to hold before the pixels are compared: the loop below uses the PNG's pixel
    // index to read expected, which has w * h * 3 samples.
    ASSERT_EQ(read.width, uint32_t(w));
    ASSERT_EQ(read.height, uint32_t(h));
    const std::vector<uint8_t> expected =
        fixture::AreaAverage(RgbSamples(decoded.dib), W, H, w, h, 3);
    // Stops after five mismatches, as a wholly wrong thumbnail would otherwise report each of its
    // pixels.
    int mismatches = 0;
    for (size_t i = 0; i < read.pixels.size() && mismatches < 5; ++i) {
        const fixture::Rgb want = {expected[3 * i], expected[3 * i + 1], expected[3 * i + 2]};
        if (!(read.pixels[i] == want)) {
            ++mismatches;
            ADD_FAILURE() << "pixel (" << i % w << ", " << i / w << ") of " << w << " x " << h
                          << ": got " << int(read.pixels[i].r) << "," << int(read.pixels[i].g)
                          << "," << int(read.pixels[i].b) << " expected " << int(want.r) << ","
                          << int(want.g) << "," << int(want.b);
        }
    }
}

TEST(WriteThumbnail, AFailedDecodeGivesThePluginsCodeAndStopsTheDecode) {
    TiffPage page;
    page.width = 40;
    page.height = 30;
    page.rowsPerStrip = 4;
    const Bytes tiff = fixture::BuildTiff({page});
    struct Case {
        const char* name;
        Bytes eps;
        const char* operation;
    };
    // An operation name means the file must open and then fail while its rows are read, here from
    // an offset far past the end of so small a file. nullptr accepts either course: refused by the
    // open, or opened and then failed in whatever operation.
    const Case cases[] = {
        {"rows that cannot be read",
         fixture::WrapDosEps(fixture::SetLongTag(tiff, 0, TIFFTAG_STRIPOFFSETS, 0x7FFFFF00u)),
         "decode-step"},
        {"a page without its strips",
         fixture::WrapDosEps(fixture::SetLongTag(tiff, 0, TIFFTAG_STRIPBYTECOUNTS, 0)), nullptr},
    };
    PluginLibrary& plugin = Plugin();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::OpenedImage image(plugin, c.eps);
        if (!image) {
            // Refused at open, which the command reports itself.
            EXPECT_EQ(c.operation, nullptr) << "the rows should fail, not the open";
            continue;
        }
        const char* operation = "";
        std::string error;
        // Starts as success, so the check for a negative code below also fails if the writer is
        // never called.
        int32_t result = QXR_OK;
        fixture::WrittenFile([&](FILE* file) {
            result = WriteThumbnail(plugin, image.decoder(), 16, file, &operation, &error);
        });
        if (c.operation) {
            EXPECT_STREQ(operation, c.operation);
        }
        EXPECT_LT(result, 0) << QxrResultName(result);
        // Stopped: no more rows without a new start.
        DecodeStepInfo step = {};
        EXPECT_NE(plugin.QXR_PageDecodeStep(image.decoder(), &step), QXR_OK);
    }
}

class ThumbnailOfCatalogue : public ::testing::TestWithParam<CatalogueEntry> {};

TEST_P(ThumbnailOfCatalogue, IsTheAreaAverageOfThePage) {
    const CatalogueEntry& entry = GetParam();
    Bytes eps;
    try {
        eps = fixture::BuildEps({entry.page}, entry.order);
    } catch (const std::exception& e) {
        // A layout the writer throws on leaves no file to test, so the case is skipped, not
        // failed.
        GTEST_SKIP() << "the writer refuses: " << e.what();
    }
    for (const int32_t size : {16, 7}) {
        SCOPED_TRACE("size " + std::to_string(size));
        ExpectThumbnail(eps, size);
    }
}

INSTANTIATE_TEST_SUITE_P(Catalogue, ThumbnailOfCatalogue, ::testing::ValuesIn(fixture::Catalogue()),
                         [](const ::testing::TestParamInfo<CatalogueEntry>& info) {
                             // The entry's name becomes part of the test's name, so names must be
                             // unique and hold only letters, digits and underscores.
                             return info.param.name;
                         });

TEST(ThumbnailOfRealFiles, IsTheAreaAverageOfThePage) {
    const std::string folder = VELLUM_SOURCE_DIR "/../shared/fixtures/real/";
    if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << "no " << folder;
    for (const char* name : {"pillow-1.eps", "pillow-binary_preview_map.eps",
                             "pillow-illu10_preview.eps", "pillow-truncated_postscript.eps"}) {
        Bytes eps;
        std::string error;
        // A file that cannot be read is passed over, and the others still run.
        if (!fixture::ReadWholeFile(folder + name, &eps, &error)) continue;
        // A page smaller than one of these sizes is not enlarged, and is then compared at its own
        // size.
        for (const int32_t size : {kDefaultThumbnailSize, 128, 50}) {
            SCOPED_TRACE(std::string(name) + " at " + std::to_string(size));
            ExpectThumbnail(eps, size);
        }
    }
}

}  // namespace
