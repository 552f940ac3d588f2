// SPDX-License-Identifier: MIT
// The tags the host reads from a TIFF preview's bytes: each page's colour
// model in either byte order and in BigTIFF, and damaged chains refused
// without reading past the bytes.
#include "host/previews/tiff_tags.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/fixture_builder.h"

namespace {

using fixture::Bytes;

std::string Model(const Bytes& tiff, int32_t page) {
    TiffPageTags tags;
    if (!ReadTiffPageTags(tiff.data(), tiff.size(), page, &tags)) return "(damaged)";
    const char* name = ColourModelName(tags);
    return name ? name : "(none)";
}

TEST(TiffTags, NameEachPagesColourModel) {
    fixture::TiffPage grey, cmyk, lab, ycbcr;
    cmyk.photometric = PHOTOMETRIC_SEPARATED;
    cmyk.samplesPerPixel = 4;
    lab.photometric = PHOTOMETRIC_CIELAB;
    lab.samplesPerPixel = 3;
    ycbcr.photometric = PHOTOMETRIC_YCBCR;
    ycbcr.samplesPerPixel = 3;
    for (fixture::ByteOrder order : {fixture::ByteOrder::Little, fixture::ByteOrder::Big}) {
        const Bytes tiff = fixture::BuildTiff({grey, cmyk, lab, ycbcr}, order);
        EXPECT_EQ(Model(tiff, 0), "BlackIsZero");
        EXPECT_EQ(Model(tiff, 1), "CMYK");
        EXPECT_EQ(Model(tiff, 2), "CIELab");
        EXPECT_EQ(Model(tiff, 3), "YCbCr");
        EXPECT_EQ(Model(tiff, 4), "(damaged)");  // no such page
    }
    // BigTIFF, written by hand: one directory with Photometric 5, InkSet 2.
    Bytes big = {'I', 'I', 43, 0, 8, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0};
    const auto put = [&](uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) big.push_back(uint8_t(value >> (8 * i)));
    };
    put(2, 8);
    for (uint16_t tag : {262, 332}) {
        put(tag, 2), put(3, 2), put(1, 8), put(tag == 262 ? 5 : 2, 8);
    }
    put(0, 8);
    EXPECT_EQ(Model(big, 0), "Separated");
}

TEST(TiffTags, RefuseDamagedChains) {
    const Bytes tiff = fixture::BuildTiff({fixture::TiffPage(), fixture::TiffPage()});
    EXPECT_EQ(Model(fixture::Truncate(tiff, 7), 0), "(damaged)");
    EXPECT_EQ(Model(fixture::SetVersion(tiff, 41), 0), "(damaged)");
    EXPECT_EQ(Model(fixture::SetNextDirectory(tiff, 0, 0x7FFFFFF0), 1), "(damaged)");
    // A chain that loops is walked only as far as the page asked for.
    const Bytes loop = fixture::LoopDirectories(tiff);
    EXPECT_EQ(Model(loop, 60000), "BlackIsZero");
    EXPECT_EQ(Model(loop, 70000), "(damaged)");
    // Cut inside the first directory's entries.
    const uint32_t first = fixture::DirectoryOffsets(tiff)[0];
    EXPECT_EQ(Model(fixture::Truncate(tiff, first + 20), 0), "(damaged)");
    // Every prefix of both byte orders reads or is refused, nothing read
    // past it (the sanitizer builds would say).
    for (fixture::ByteOrder order : {fixture::ByteOrder::Little, fixture::ByteOrder::Big}) {
        const Bytes whole = fixture::BuildTiff({fixture::TiffPage(), fixture::TiffPage()}, order);
        for (size_t size = 0; size <= whole.size(); ++size) {
            const Bytes cut(whole.begin(), whole.begin() + ptrdiff_t(size));
            TiffPageTags tags;
            ReadTiffPageTags(cut.data(), cut.size(), 1, &tags);
        }
    }
}

}  // namespace
