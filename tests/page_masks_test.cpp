// SPDX-License-Identifier: MIT
// Transparency masks: a mask directory after a page is no page of its own,
// and the page shows white where its mask is clear.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <vector>

#include "tests/support/bitmap_reader.h"
#include "tests/support/fixture_builder.h"
#include "tests/support/scripted_host.h"

namespace {

using fixture::Bytes;
using fixture::Rgb;
using fixture::TiffPage;

// Twelve pixels do not fill whole bytes at 1 bit each, so every mask row ends in a half-used byte
// and errors in row stride show up.
constexpr uint32_t kWidth = 12, kHeight = 3;

// Clear (0) in a checkerboard of 1-pixel cells but for the first column.
bool Shows(uint32_t x, uint32_t y) { return x == 0 || (x + y) % 2 == 0; }

// Builds a mask whose set bits mark where the page shows. The size can differ from the page's,
// which AMaskOfAnotherSizeLeavesThePageAsItIs relies on.
TiffPage Mask(uint32_t width = kWidth, uint32_t height = kHeight) {
    TiffPage mask;
    mask.width = width;
    mask.height = height;
    mask.bitsPerSample = 1;
    mask.photometric = PHOTOMETRIC_MASK;
    // Rows are padded to whole bytes: 12 pixels take (12 + 7) / 8 = 2 bytes.
    const uint32_t stride = (width + 7) / 8;
    mask.samples.assign(size_t(stride) * height, 0);
    // The leftmost pixel is the highest bit of its byte. Pixel 10 lies in byte 1 under 0x80 >> 2,
    // which is 0x20.
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            if (Shows(x, y)) mask.samples[y * stride + x / 8] |= uint8_t(0x80 >> (x % 8));
    // The subfile type marks the directory as a mask in addition to its photometric.
    mask.moreTags = [](TIFF* tiff) { TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_MASK); };
    return mask;
}

// The height is fixed, so a test that must tell two pages apart gives them different widths.
TiffPage Page(uint16_t photometric, uint16_t samples, uint32_t width = kWidth) {
    TiffPage page;
    page.width = width;
    page.height = kHeight;
    page.samplesPerPixel = samples;
    page.photometric = photometric;
    page.seed = 3;
    return page;
}

// Goes through the plugin's exported functions, not the decoder class. Any failure gives -1, which
// matches no real page count.
int32_t PageCount(const Bytes& eps) {
    fixture::OpenedImage image(fixture::Plugin(), eps);
    if (image.openResult() != QXR_OK) return -1;
    ImageInfo info = {};
    if (fixture::Plugin().QXR_GetImageInfo(image.decoder(), &info) != QXR_OK) return -1;
    return info.pageCount;
}

// Page `page` decoded whole and row by row, which must agree.
fixture::Dib Decoded(const Bytes& eps, int32_t page = 0) {
    // GoogleTest's ASSERT macros need a function returning void, so failures here are recorded
    // with EXPECT and decoding goes on.
    fixture::OpenedImage image(fixture::Plugin(), eps);
    EXPECT_EQ(image.openResult(), QXR_OK);
    PageInfo info = {};
    // This call also selects the page; the decode calls below take only the decoder and work on
    // whichever page is current.
    EXPECT_EQ(fixture::Plugin().QXR_GetPageInfo(image.decoder(), page, &info), QXR_OK);
    const fixture::Decoded whole = fixture::DecodeWhole(fixture::Plugin(), image.decoder());
    const fixture::Decoded rows = fixture::DecodeRows(fixture::Plugin(), image.decoder());
    EXPECT_EQ(whole.result, QXR_OK);
    EXPECT_EQ(rows.result, QXR_OK);
    EXPECT_EQ(whole.dib.bytes, rows.dib.bytes);
    return whole.dib;
}

TEST(PageMasks, AMaskIsThePagesTransparencyOverWhite) {
    const struct {
        const char* name;
        TiffPage page;
    } cases[] = {
        {"rgb", Page(PHOTOMETRIC_RGB, 3)},
        {"grey", Page(PHOTOMETRIC_MINISBLACK, 1)},
        {"grey, white is zero", Page(PHOTOMETRIC_MINISWHITE, 1)},
        {"bottom first and mirrored", Page(PHOTOMETRIC_RGB, 3)},
        {"bilevel", Page(PHOTOMETRIC_MINISBLACK, 1)},
        {"planes apart, through the RGBA reader", Page(PHOTOMETRIC_RGB, 3)},
        {"the RGBA reader, bottom first", Page(PHOTOMETRIC_RGB, 3)},
    };
    // Each case is copied, since the loop changes its page while the table is const.
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        // The name decides which changes the page gets below, so renaming a case here without the
        // conditions would quietly turn it into a plain one.
        const std::string name = c.name;
        if (name == "bottom first and mirrored" || name == "the RGBA reader, bottom first")
            c.page.orientation = 3;
        if (name == "bilevel") c.page.bitsPerSample = 1;
        if (name != "bottom first and mirrored" && name.find("RGBA") != std::string::npos)
            c.page.planar = PLANARCONFIG_SEPARATE;
        TiffPage mask = Mask();
        // The mask is stored the same way round as its page, so a single mapping from shown to
        // stored position serves both.
        mask.orientation = c.page.orientation;
        // The same page without a mask is the reference for every pixel that stays visible.
        const fixture::Dib plain = Decoded(fixture::BuildEps({c.page}));
        const Bytes eps = fixture::BuildEps({c.page, mask});
        EXPECT_EQ(PageCount(eps), 1);
        const fixture::Dib masked = Decoded(eps);
        ASSERT_EQ(masked.width(), int32_t(kWidth));
        ASSERT_EQ(masked.bitCount(), plain.bitCount());
        // The mask's pixels lie as the page's do, orientation and all.
        const bool turned = c.page.orientation == 3u;
        for (uint32_t y = 0; y < kHeight; ++y) {
            for (uint32_t x = 0; x < kWidth; ++x) {
                // Orientation 3 is a half turn: with 12 by 3 pixels, the one shown at (0, 0) is
                // stored at (11, 2).
                const uint32_t sx = turned ? kWidth - 1 - x : x, sy = turned ? kHeight - 1 - y : y;
                // The mask is looked up at the stored position, the reference at the shown one, as
                // that image is already turned. Unturned, pixel (1, 0) has an odd sum and must be
                // white, while (2, 0) keeps its colour.
                const Rgb want =
                    Shows(sx, sy) ? plain.At(int32_t(x), int32_t(y)) : Rgb{255, 255, 255};
                ASSERT_TRUE(masked.At(int32_t(x), int32_t(y)) == want) << x << ", " << y;
            }
        }
    }
}

TEST(PageMasks, MasksAreNotCountedAsPages) {
    const TiffPage first = Page(PHOTOMETRIC_RGB, 3), second = Page(PHOTOMETRIC_MINISBLACK, 1, 20);
    // Page index 1 is the third directory here, so indexes and directory numbers differ once masks
    // are present. The width of 20 proves that the second page, and not the first mask, was
    // selected.
    const Bytes eps = fixture::BuildEps({first, Mask(), second, Mask(20)});
    EXPECT_EQ(PageCount(eps), 2);
    EXPECT_EQ(Decoded(eps, 1).width(), 20);
    EXPECT_EQ(Decoded(eps, 0).width(), int32_t(kWidth));
    // A file of pages only keeps its count; a second mask is no page either.
    EXPECT_EQ(PageCount(fixture::BuildEps({first, second, first})), 3);
    EXPECT_EQ(PageCount(fixture::BuildEps({first, Mask(), Mask()})), 1);
}

TEST(PageMasks, AMaskOfAnotherSizeLeavesThePageAsItIs) {
    const TiffPage page = Page(PHOTOMETRIC_RGB, 3);
    // The mask is 24 by 6 against a page of 12 by 3. It is not applied, so the output must match
    // the unmasked file byte for byte, yet it still does not count as a page.
    const Bytes eps = fixture::BuildEps({page, Mask(kWidth * 2, kHeight * 2)});
    EXPECT_EQ(PageCount(eps), 1);
    EXPECT_EQ(Decoded(eps).bytes, Decoded(fixture::BuildEps({page})).bytes);
}

}  // namespace
