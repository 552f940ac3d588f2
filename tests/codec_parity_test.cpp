// SPDX-License-Identifier: MIT
// The codecs of the two builds: Debian's libtiff on Linux and the DLL's
// cross-built one must decode the same accepted schemes, fail the same way
// on the schemes no library decodes, and give the same bytes for JPEG and
// JBIG pages. Every table here is shared by both builds. The Windows build
// has a JBIG codec only in its JBIG variant.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/bitmap_reader.h"
#include "tests/support/catalogue.h"
#include "tests/support/fixture_builder.h"
#include "tests/support/scripted_host.h"

namespace {

using fixture::Bytes;
using fixture::TiffPage;

using fixture::Plugin;

struct Scheme {
    uint16_t compression;
    const char* name;
    bool decodes;  // libtiff has a decoder for it
};

constexpr bool kJbig = VELLUM_JBIG_CODEC != 0;

// Every compression with a codec in some libtiff, and those with a code
// only: the IT8 family, Pixar's 10-bit film format and Kodak DCS have no
// decoder in any libtiff.
constexpr Scheme kAcceptedSchemes[] = {
    {COMPRESSION_NONE, "none", true},
    {COMPRESSION_CCITTRLE, "CCITT RLE", true},
    {COMPRESSION_CCITTFAX3, "CCITT Group 3", true},
    {COMPRESSION_CCITTFAX4, "CCITT Group 4", true},
    {COMPRESSION_LZW, "LZW", true},
    {COMPRESSION_JPEG, "JPEG", true},
    {COMPRESSION_NEXT, "NeXT", true},
    {COMPRESSION_CCITTRLEW, "CCITT RLE/W", true},
    {COMPRESSION_PACKBITS, "PackBits", true},
    {COMPRESSION_THUNDERSCAN, "ThunderScan", true},
    {COMPRESSION_IT8CTPAD, "IT8 CT with padding", false},
    {COMPRESSION_IT8LW, "IT8 line work", false},
    {COMPRESSION_IT8MP, "IT8 monochrome picture", false},
    {COMPRESSION_IT8BL, "IT8 binary line art", false},
    {COMPRESSION_PIXARFILM, "Pixar film", false},
    {COMPRESSION_PIXARLOG, "PixarLog", true},
    {COMPRESSION_ADOBE_DEFLATE, "Adobe Deflate", true},
    {COMPRESSION_DEFLATE, "Deflate", true},
    {COMPRESSION_DCS, "Kodak DCS", false},
    {COMPRESSION_JBIG, "ISO JBIG", kJbig},
    {COMPRESSION_SGILOG, "SGI LogL", true},
    {COMPRESSION_SGILOG24, "SGI LogLuv 24", true},
};

TEST(CodecParity, LibtiffDecodesTheSameAcceptedSchemesInBothBuilds) {
    for (const Scheme& scheme : kAcceptedSchemes) {
        EXPECT_EQ(TIFFIsCODECConfigured(scheme.compression) != 0, scheme.decodes)
            << scheme.name << " (" << scheme.compression << ")";
    }
}

// A grey page in `compression` cannot be opened as the first page; as the
// second it cannot be selected, while the first still decodes.
void ExpectRefused(uint16_t compression) {
    PluginLibrary& plugin = Plugin();
    TiffPage gray;
    gray.width = 20;
    gray.height = 10;
    const Bytes alone =
        fixture::SetShortTag(fixture::BuildTiff({gray}), 0, TIFFTAG_COMPRESSION, compression);
    EXPECT_EQ(fixture::OpenedImage(plugin, fixture::WrapDosEps(alone)).openResult(),
              QXR_ERR_FORMAT);
    const Bytes second =
        fixture::SetShortTag(fixture::BuildTiff({gray, gray}), 1, TIFFTAG_COMPRESSION, compression);
    fixture::OpenedImage image(plugin, fixture::WrapDosEps(second));
    ASSERT_EQ(image.openResult(), QXR_OK);
    PageInfo info;
    EXPECT_EQ(plugin.QXR_GetPageInfo(image.decoder(), 1, &info), QXR_ERR_FORMAT);
    ASSERT_EQ(plugin.QXR_GetPageInfo(image.decoder(), 0, &info), QXR_OK);
    EXPECT_EQ(fixture::DecodeWhole(plugin, image.decoder()).result, QXR_OK);
}

// A page in a scheme libtiff has no decoder for is refused at open, as an
// unknown scheme is, and later such pages when chosen: decoding could only
// fail, and a viewer told QXR_ERR_CORRUPT would wait for more bytes.
TEST(CodecParity, SchemesWithoutADecoderAreRefusedAtOpen) {
    for (const Scheme& scheme : kAcceptedSchemes) {
        if (scheme.decodes) continue;
        SCOPED_TRACE(scheme.name);
        ExpectRefused(scheme.compression);
    }
}

// Without jbigkit, a JBIG page is refused for its missing codec: the file
// cannot be opened when it is the first page, and a later JBIG page cannot
// be selected while the others still decode.
TEST(CodecParity, WithoutAJbigCodecTheRgbaCheckRefusesJbigPages) {
    if (kJbig) GTEST_SKIP() << "built with a JBIG codec";
    ExpectRefused(COMPRESSION_JBIG);
}

TEST(CodecParity, PlainJbigPageDecodesThroughTheRgbaReader) {
    // libtiff's JBIG codec has no scanline decoding, so a plain one-strip
    // JBIG page is read whole by the RGBA reader.
    if (!kJbig) GTEST_SKIP() << "built without a JBIG codec";
    TiffPage page;
    page.width = 37;
    page.height = 11;
    page.bitsPerSample = 1;
    page.photometric = PHOTOMETRIC_MINISWHITE;
    page.compression = COMPRESSION_JBIG;
    page.rowsPerStrip = page.height;
    const Bytes tiff = fixture::BuildTiff({page});
    const fixture::RgbaImage oracle = fixture::ReadRgba(tiff);
    ASSERT_TRUE(oracle.ok);
    fixture::OpenedImage image(Plugin(), fixture::WrapDosEps(tiff));
    ASSERT_EQ(image.openResult(), QXR_OK);
    const fixture::Decoded whole = fixture::DecodeWhole(Plugin(), image.decoder());
    ASSERT_EQ(whole.result, QXR_OK) << QxrResultName(whole.result);
    ASSERT_EQ(whole.dib.bitCount(), 8);
    for (uint32_t y = 0; y < oracle.height; ++y) {
        for (uint32_t x = 0; x < oracle.width; ++x) {
            const uint32_t pixel = oracle.pixels[size_t(y) * oracle.width + x];
            ASSERT_EQ(whole.dib.At(int32_t(x), int32_t(y)).g, TIFFGetG(pixel)) << x << "," << y;
        }
    }
}

// FNV-1a over a decoded bitmap, header and palette included.
uint32_t Fnv1a(const std::vector<uint8_t>& bytes) {
    uint32_t hash = 2166136261u;
    for (uint8_t byte : bytes) hash = (hash ^ byte) * 16777619u;
    return hash;
}

TEST(CodecParity, JpegAndJbigPagesDecodeToTheSameBytesInBothBuilds) {
    // Each build encodes the catalogue's pages with its own libjpeg-turbo
    // (2.1.5 on both sides) and jbigkit, and decodes them through the plug-in.
    struct Expected {
        const char* name;
        uint32_t checksum;
    };
    const Expected expected[] = {
        {"jpegRgb", 0xf44787e0u},
        {"jpegYCbCr", 0x21a739a9u},
        {"jbigRgba", 0x0f66c309u},
    };
    const std::vector<fixture::CatalogueEntry> catalogue = fixture::Catalogue();
    for (const Expected& e : expected) {
        if (!kJbig && std::strncmp(e.name, "jbig", 4) == 0) continue;
        const fixture::CatalogueEntry* entry = nullptr;
        for (const fixture::CatalogueEntry& candidate : catalogue) {
            if (candidate.name == e.name) entry = &candidate;
        }
        ASSERT_NE(entry, nullptr) << e.name << " is missing: this libtiff cannot encode it";
        fixture::OpenedImage image(Plugin(),
                                   fixture::WrapDosEps(fixture::BuildTiff({entry->page})));
        ASSERT_EQ(image.openResult(), QXR_OK) << e.name;
        const fixture::Decoded whole = fixture::DecodeWhole(Plugin(), image.decoder());
        ASSERT_EQ(whole.result, QXR_OK) << e.name;
        EXPECT_EQ(Fnv1a(whole.dib.bytes), e.checksum)
            << e.name << std::hex << " 0x" << Fnv1a(whole.dib.bytes);
    }
}

}  // namespace
