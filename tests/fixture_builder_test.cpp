// SPDX-License-Identifier: MIT

#include "tests/support/fixture_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "tests/support/catalogue.h"
#include "tests/support/scripted_host.h"

namespace fixture {
namespace {

// Pages described as TiffPage are written by the builder and read back through libtiff, mostly
// once in each of these byte orders, since every multi-byte value in a TIFF depends on the order.
// Damaged files are checked on their raw directory entries as well, because libtiff hides or
// replaces some bad values.
const ByteOrder kOrders[] = {ByteOrder::Little, ByteOrder::Big};

// These letters are also the first two bytes of a TIFF, so the result serves both as a trace and
// as an expected value.
const char* Name(ByteOrder order) { return order == ByteOrder::Little ? "II" : "MM"; }

// The stored samples as libtiff's reader hands them out, in the layout of
// TiffPage::samples.
Bytes ReadStoredSamples(TIFF* tiff, const TiffPage& page) {
    // Separate planes hold one sample each and follow one another whole; interleaved samples make
    // a single plane whatever their number.
    uint32_t planes = page.planar == PLANARCONFIG_SEPARATE ? page.samplesPerPixel : 1;
    size_t rowBytes = size_t(TIFFScanlineSize(tiff));
    Bytes samples(planes * page.height * rowBytes);
    if (!TIFFIsTiled(tiff)) {
        for (uint32_t plane = 0; plane < planes; ++plane) {
            for (uint32_t y = 0; y < page.height; ++y) {
                uint8_t* row = samples.data() + (plane * page.height + y) * rowBytes;
                EXPECT_EQ(TIFFReadScanline(tiff, row, y, uint16_t(plane)), 1) << "row " << y;
            }
        }
        return samples;
    }
    // Tiles are decoded one at a time into this buffer and laid into full rows, so that the result
    // compares with that of a page in strips.
    Bytes tile(size_t(TIFFTileSize(tiff)));
    size_t tileRowBytes = size_t(TIFFTileRowSize(tiff));
    // In separate planes a tile holds one sample per pixel, so the bits per pixel do not grow with
    // the number of samples.
    size_t pixelBits = (planes == 1 ? page.samplesPerPixel : 1) * page.bitsPerSample;
    for (uint32_t plane = 0; plane < planes; ++plane) {
        for (uint32_t top = 0; top < page.height; top += page.tileHeight) {
            for (uint32_t left = 0; left < page.width; left += page.tileWidth) {
                EXPECT_GE(TIFFReadTile(tiff, tile.data(), left, top, 0, uint16_t(plane)), 0);
                // The division is exact because TIFF tile widths are multiples of 16, so every
                // tile starts on a whole byte.
                size_t column = left * pixelBits / 8;
                // The last column of tiles reaches past the picture. With 40 RGB pixels and tiles
                // 16 wide, the third tile starts at byte 96 of 120, and only 24 of its 48 bytes
                // per row are copied.
                size_t length = std::min(tileRowBytes, rowBytes - column);
                // Bottom tiles are padded as well: at height 20 with tiles 16 high, the second row
                // of tiles gives just 4 rows.
                for (uint32_t row = 0; row < page.tileHeight && top + row < page.height; ++row) {
                    std::memcpy(
                        samples.data() + (plane * page.height + top + row) * rowBytes + column,
                        tile.data() + row * tileRowBytes, length);
                }
            }
        }
    }
    return samples;
}

// T must be the exact type libtiff stores for the tag, since TIFFGetField writes through an
// untyped pointer: uint32_t for sizes, uint16_t for most short tags. A missing tag fails the
// expectation and gives 0.
template <typename T>
T Tag(TIFF* tiff, uint32_t tag) {
    T value{};
    EXPECT_EQ(TIFFGetField(tiff, tag, &value), 1) << "tag " << tag;
    return value;
}

// Compares every described tag and then the samples with the page they were written from. The
// ASSERTs leave only this function, so a caller carries on after a failure.
void ExpectReadsBack(TIFF* tiff, const TiffPage& page) {
    EXPECT_EQ(Tag<uint32_t>(tiff, TIFFTAG_IMAGEWIDTH), page.width);
    EXPECT_EQ(Tag<uint32_t>(tiff, TIFFTAG_IMAGELENGTH), page.height);
    EXPECT_EQ(Tag<uint16_t>(tiff, TIFFTAG_BITSPERSAMPLE), page.bitsPerSample);
    EXPECT_EQ(Tag<uint16_t>(tiff, TIFFTAG_SAMPLESPERPIXEL), page.samplesPerPixel);
    EXPECT_EQ(Tag<uint16_t>(tiff, TIFFTAG_PHOTOMETRIC), page.photometric);
    EXPECT_EQ(Tag<uint16_t>(tiff, TIFFTAG_COMPRESSION), page.compression);
    EXPECT_EQ(Tag<uint16_t>(tiff, TIFFTAG_PLANARCONFIG), page.planar);
    uint16_t orientation = 0;
    // TIFFGetField, unlike its defaulted sibling, tells an absent tag from one that holds the
    // default, so a page without an orientation must really have none in the file.
    EXPECT_EQ(TIFFGetField(tiff, TIFFTAG_ORIENTATION, &orientation), page.orientation ? 1 : 0);
    if (page.orientation) {
        EXPECT_EQ(orientation, *page.orientation);
    }
    // libtiff keeps both resolutions under one flag: with either tag in the
    // file, the other reads as 0.
    bool resolution = page.xResolution || page.yResolution;
    // Starting from -1 keeps a value that was never filled in from passing as the expected 0.
    float x = -1, y = -1;
    EXPECT_EQ(TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &x), resolution ? 1 : 0);
    EXPECT_EQ(TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &y), resolution ? 1 : 0);
    if (resolution) {
        EXPECT_EQ(x, page.xResolution.value_or(0));
        EXPECT_EQ(y, page.yResolution.value_or(0));
    }
    if (!page.extraSamples.empty()) {
        uint16_t count = 0;
        uint16_t* types = nullptr;
        ASSERT_EQ(TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &count, &types), 1);
        EXPECT_EQ(std::vector<uint16_t>(types, types + count), page.extraSamples);
    }
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    ASSERT_EQ(TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue),
              page.colorMap.empty() ? 0 : 1);
    if (!page.colorMap.empty()) {
        // The map is three runs of 2 to the power of the bit depth, red, green, then blue: 16
        // entries each and 48 in all for 4 bits.
        size_t entries = size_t(1) << page.bitsPerSample;
        std::vector<uint16_t> map(red, red + entries);
        map.insert(map.end(), green, green + entries);
        map.insert(map.end(), blue, blue + entries);
        EXPECT_EQ(map, page.colorMap);
    }
    // A tile width of 0 is how a page asks for strips.
    bool tiled = page.tileWidth != 0;
    ASSERT_EQ(TIFFIsTiled(tiff) != 0, tiled);
    if (tiled) {
        EXPECT_EQ(Tag<uint32_t>(tiff, TIFFTAG_TILEWIDTH), page.tileWidth);
        EXPECT_EQ(Tag<uint32_t>(tiff, TIFFTAG_TILELENGTH), page.tileHeight);
    } else if (page.rowsPerStrip) {
        EXPECT_EQ(Tag<uint32_t>(tiff, TIFFTAG_ROWSPERSTRIP), page.rowsPerStrip);
    }
    // The expected samples are made again from the seed, so this suits only pages with generated
    // samples and a lossless compression.
    EXPECT_EQ(ReadStoredSamples(tiff, page), MakeSamples(page, page.seed));
}

// A case changes a default TiffPage, so it names only what sets it apart.
struct PageCase {
    const char* name;
    std::function<void(TiffPage&)> shape;
};

const PageCase kPageCases[] = {
    {"gray 8, strips of 5", [](TiffPage& p) { p.rowsPerStrip = 5; }},
    {"bilevel, odd width",
     [](TiffPage& p) {
         // Thirteen bits fill two bytes with three bits of padding, which catches a row length
         // that is rounded down.
         p.width = 13;
         p.bitsPerSample = 1;
         p.photometric = PHOTOMETRIC_MINISWHITE;
     }},
    {"palette 4 with colour map",
     [](TiffPage& p) {
         p.bitsPerSample = 4;
         p.photometric = PHOTOMETRIC_PALETTE;
         p.colorMap = MakeColorMap(4, 7);
     }},
    {"gray 12", [](TiffPage& p) { p.bitsPerSample = 12; }},
    {"gray 16, oriented, resolution",
     [](TiffPage& p) {
         p.bitsPerSample = 16;
         p.orientation = 6;
         // The two resolutions differ so that swapped axes would show.
         p.xResolution = 144;
         p.yResolution = 72;
         p.resolutionUnit = RESUNIT_INCH;
     }},
    {"rgb planar separate",
     [](TiffPage& p) {
         p.samplesPerPixel = 3;
         p.photometric = PHOTOMETRIC_RGB;
         // Each sample gets its own plane and each plane its own strips, so the strip order across
         // planes is tested as well.
         p.planar = PLANARCONFIG_SEPARATE;
         p.rowsPerStrip = 4;
     }},
    {"rgba LZW with predictor",
     [](TiffPage& p) {
         p.samplesPerPixel = 4;
         p.extraSamples = {EXTRASAMPLE_UNASSALPHA};
         p.photometric = PHOTOMETRIC_RGB;
         p.compression = COMPRESSION_LZW;
         // The predictor stores differences between neighbouring pixels; the samples match only if
         // the writer applied it and the tag tells the reader to undo it.
         p.predictor = PREDICTOR_HORIZONTAL;
     }},
    {"cmyk PackBits",
     [](TiffPage& p) {
         p.samplesPerPixel = 4;
         p.photometric = PHOTOMETRIC_SEPARATED;
         p.compression = COMPRESSION_PACKBITS;
     }},
    {"rgb tiled, partial tiles",
     [](TiffPage& p) {
         // Three tiles across and two down, the last column 8 pixels wide and the last row 4 high.
         p.width = 40;
         p.height = 20;
         p.samplesPerPixel = 3;
         p.photometric = PHOTOMETRIC_RGB;
         p.tileWidth = 16;
         p.tileHeight = 16;
     }},
    {"bilevel tiled, Group 4",
     [](TiffPage& p) {
         // The second column of tiles holds just 5 pixels, less than a byte.
         p.width = 37;
         p.height = 18;
         p.bitsPerSample = 1;
         p.photometric = PHOTOMETRIC_MINISWHITE;
         p.compression = COMPRESSION_CCITTFAX4;
         p.tileWidth = 32;
         p.tileHeight = 16;
     }},
    {"gray 8 Deflate", [](TiffPage& p) { p.compression = COMPRESSION_ADOBE_DEFLATE; }},
};

TEST(FixtureBuilder, WrittenTagsAndSamplesReadBack) {
    for (ByteOrder order : kOrders) {
        for (const PageCase& c : kPageCases) {
            SCOPED_TRACE(std::string(c.name) + ", " + Name(order));
            TiffPage page;
            c.shape(page);
            if (!CanEncode(page.compression)) continue;  // this libtiff lacks the codec
            Bytes tiff = BuildTiff({page}, order);
            EXPECT_EQ(std::string(tiff.begin(), tiff.begin() + 2), Name(order));
            MemoryTiff reader(tiff);
            ASSERT_TRUE(reader) << reader.errors();
            ExpectReadsBack(reader.get(), page);
            // libtiff can report an error and still hand out data, so its messages are checked
            // after the reading too.
            EXPECT_EQ(reader.errors(), "");
        }
    }
}

TEST(FixtureBuilder, WritesSeveralPagesInOrder) {
    std::vector<TiffPage> pages(3);
    // The pages differ in size, depth, samples or seed, so a page read in place of another cannot
    // pass.
    pages[1].width = 30;
    pages[1].samplesPerPixel = 3;
    pages[1].photometric = PHOTOMETRIC_RGB;
    pages[1].seed = 2;
    pages[2].height = 5;
    pages[2].bitsPerSample = 2;
    pages[2].seed = 3;
    for (ByteOrder order : kOrders) {
        SCOPED_TRACE(Name(order));
        Bytes tiff = BuildTiff(pages, order);
        EXPECT_EQ(DirectoryOffsets(tiff).size(), 3u);
        MemoryTiff reader(tiff);
        ASSERT_TRUE(reader) << reader.errors();
        ASSERT_EQ(TIFFNumberOfDirectories(reader.get()), 3u);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            // The directory must be current before any tag or sample is read, as libtiff works on
            // one at a time.
            ASSERT_EQ(TIFFSetDirectory(reader.get(), tdir_t(i)), 1);
            ExpectReadsBack(reader.get(), pages[size_t(i)]);
        }
    }
}

TEST(FixtureBuilder, ResolutionTagsCanStandAlone) {
    TiffPage xOnly, yOnly;
    xOnly.xResolution = 300;
    // A resolution of 0 is present all the same: the optional holds a value, and the tag has to be
    // written.
    yOnly.yResolution = 0;
    for (ByteOrder order : kOrders) {
        SCOPED_TRACE(Name(order));
        for (const TiffPage& page : {xOnly, yOnly}) {
            Bytes tiff = BuildTiff({page}, order);
            // The raw directory is asked here because libtiff's shared flag cannot tell which of
            // the two tags is in the file.
            EXPECT_EQ(FindTag(tiff, 0, TIFFTAG_XRESOLUTION).has_value(), bool(page.xResolution));
            EXPECT_EQ(FindTag(tiff, 0, TIFFTAG_YRESOLUTION).has_value(), bool(page.yResolution));
            MemoryTiff reader(tiff);
            ASSERT_TRUE(reader) << reader.errors();
            ExpectReadsBack(reader.get(), page);
        }
    }
}

TEST(FixtureBuilder, RefusesSamplesOfTheWrongSize) {
    TiffPage page;
    // One byte less than the 8-bit grey page needs.
    page.samples.assign(page.width * page.height - 1, 0);
    EXPECT_THROW(BuildTiff({page}), std::runtime_error);
}

// Other tests can notice a mirrored or flipped picture only if the generated one differs from its
// own mirror images, even at 1 bit per sample.
TEST(FixtureBuilder, GeneratedPicturesAreNotSymmetric) {
    TiffPage page;
    page.width = 9;
    page.height = 7;
    for (uint16_t bits : {1, 4, 8, 16}) {
        SCOPED_TRACE(bits);
        page.bitsPerSample = bits;
        Bytes samples = MakeSamples(page, 5);
        // Each flag stays true only while every sample equals its counterpart, so a single
        // difference clears it.
        bool mirrored = true, flipped = true;
        for (uint32_t y = 0; y < page.height; ++y) {
            for (uint32_t x = 0; x < page.width; ++x) {
                uint32_t value = StoredSample(samples, page, x, y, 0);
                EXPECT_EQ(value, SampleValue(x, y, 0, bits, 5));
                mirrored &= value == StoredSample(samples, page, page.width - 1 - x, y, 0);
                flipped &= value == StoredSample(samples, page, x, page.height - 1 - y, 0);
            }
        }
        EXPECT_FALSE(mirrored);
        EXPECT_FALSE(flipped);
    }
    std::vector<uint16_t> map = MakeColorMap(8, 1);
    // Entries from 512 on are the blue run. 256 strictly rising high bytes leave no choice but 0
    // to 255, so blue cut to 8 bits equals the palette index and every entry can be told apart.
    for (size_t i = 1; i < 256; ++i) EXPECT_GT(map[512 + i] >> 8, map[512 + i - 1] >> 8);
}

// Shows that the picture used as a reference really obeys the orientation and has its top row
// first, with a turn that moves both axes.
TEST(FixtureBuilder, RgbaOracleIsLibtiffsPicture) {
    TiffPage page;
    page.samplesPerPixel = 3;
    page.photometric = PHOTOMETRIC_RGB;
    page.orientation = ORIENTATION_BOTRIGHT;
    RgbaImage image = ReadRgba(BuildTiff({page}, ByteOrder::Big));
    ASSERT_TRUE(image.ok);
    ASSERT_EQ(image.pixels.size(), size_t(page.width) * page.height);
    // Stored row 0 is the bottom, stored column 0 the right edge.
    for (uint32_t y = 0; y < page.height; ++y) {
        for (uint32_t x = 0; x < page.width; ++x) {
            uint32_t pixel = image.pixels[y * page.width + x];
            // The picture's first pixel is the last one stored: x 0 and y 0 come from width - 1
            // and height - 1.
            uint32_t sx = page.width - 1 - x, sy = page.height - 1 - y;
            ASSERT_EQ(TIFFGetR(pixel), SampleValue(sx, sy, 0, 8, page.seed));
            ASSERT_EQ(TIFFGetG(pixel), SampleValue(sx, sy, 1, 8, page.seed));
            ASSERT_EQ(TIFFGetB(pixel), SampleValue(sx, sy, 2, 8, page.seed));
            // The page has no alpha sample, so every pixel is opaque.
            ASSERT_EQ(TIFFGetA(pixel), 255u);
        }
    }
}

// The samples of these pages are not compared, as they would be with ExpectReadsBack; JPEG, for
// one, is lossy. It is enough that libtiff can turn each page into a picture.
TEST(FixtureBuilder, BuildsPagesOnlyTheRgbaReaderTakes) {
    const PageCase cases[] = {
        {"JPEG YCbCr",
         [](TiffPage& p) {
             p.samplesPerPixel = 3;
             p.photometric = PHOTOMETRIC_YCBCR;
             p.compression = COMPRESSION_JPEG;
         }},
        {"SGI LogLuv",
         [](TiffPage& p) {
             p.samplesPerPixel = 3;
             p.bitsPerSample = 32;
             p.sampleFormat = SAMPLEFORMAT_IEEEFP;
             p.photometric = PHOTOMETRIC_LOGLUV;
             p.compression = COMPRESSION_SGILOG;
         }},
        {"CIE L*a*b*",
         [](TiffPage& p) {
             p.samplesPerPixel = 3;
             p.photometric = PHOTOMETRIC_CIELAB;
         }},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.name);
        TiffPage page;
        c.shape(page);
        if (!CanEncode(page.compression)) continue;  // this libtiff lacks the codec
        EXPECT_TRUE(ReadRgba(BuildTiff({page})).ok);
    }
}

// ---- Raw tricks ---------------------------------------------------------------

uint16_t RawValue(const Bytes& tiff, uint16_t tag) {
    // Reads the entry itself and not through libtiff, which may drop or replace a value. A missing
    // tag fails the expectation and gives 0, so the caller can go on.
    std::optional<IfdEntry> entry = FindTag(tiff, 0, tag);
    EXPECT_TRUE(entry.has_value()) << "tag " << tag;
    return entry ? uint16_t(entry->value) : 0;
}

// The reader is a temporary and is closed again before the answer is returned.
bool Opens(const Bytes& tiff) { return bool(MemoryTiff(tiff)); }

// The trick takes its bytes by value, so each case starts from an unharmed file and cannot spoil
// the next one. The check sees only what the trick returned.
struct TrickCase {
    const char* name;
    std::function<Bytes(Bytes)> trick;
    std::function<void(const Bytes&)> check;
};

const TrickCase kTricks[] = {
    {"ImageLength removed", [](Bytes t) { return RemoveTag(t, 0, TIFFTAG_IMAGELENGTH); },
     [](const Bytes& t) {
         EXPECT_FALSE(FindTag(t, 0, TIFFTAG_IMAGELENGTH));
         // The neighbouring tag must survive, so that the refusal comes from the missing length
         // and not from a wrecked directory.
         EXPECT_TRUE(FindTag(t, 0, TIFFTAG_IMAGEWIDTH));
         EXPECT_FALSE(Opens(t));
     }},
    {"Compression removed", [](Bytes t) { return RemoveTag(t, 0, TIFFTAG_COMPRESSION); },
     [](const Bytes& t) {
         EXPECT_FALSE(FindTag(t, 0, TIFFTAG_COMPRESSION));
         // libtiff reads an absent Compression as none.
         MemoryTiff reader(t);
         ASSERT_TRUE(reader) << reader.errors();
         EXPECT_EQ(Tag<uint16_t>(reader.get(), TIFFTAG_COMPRESSION), COMPRESSION_NONE);
     }},
    {"Orientation 9", [](Bytes t) { return SetShortTag(t, 0, TIFFTAG_ORIENTATION, 9); },
     [](const Bytes& t) {
         EXPECT_EQ(RawValue(t, TIFFTAG_ORIENTATION), 9);
         // libtiff drops an out-of-range orientation: readers see none.
         MemoryTiff reader(t);
         ASSERT_TRUE(reader) << reader.errors();
         uint16_t orientation = 0;
         EXPECT_EQ(TIFFGetField(reader.get(), TIFFTAG_ORIENTATION, &orientation), 0);
     }},
    {"Orientation 0 added", [](Bytes t) { return SetShortTag(t, 1, TIFFTAG_ORIENTATION, 0); },
     [](const Bytes& t) {
         // The second page has no orientation, so a new entry has to be fitted in, where the case
         // before merely overwrote a value.
         std::optional<IfdEntry> entry = FindTag(t, 1, TIFFTAG_ORIENTATION);
         ASSERT_TRUE(entry);
         EXPECT_EQ(entry->value, 0u);
         EXPECT_EQ(entry->type, TIFF_SHORT);
         std::vector<IfdEntry> entries = ReadDirectory(t, 1);
         // TIFF wants the entries of a directory in ascending order of tags, so the new one may
         // not simply go at the end.
         for (size_t i = 1; i < entries.size(); ++i) EXPECT_LT(entries[i - 1].tag, entries[i].tag);
         // The moved directory is still in the chain and readable.
         EXPECT_EQ(DirectoryOffsets(t).size(), 2u);
         MemoryTiff reader(t);
         ASSERT_TRUE(reader) << reader.errors();
         ASSERT_EQ(TIFFSetDirectory(reader.get(), 1), 1);
         // A width of 20 marks this as the second page.
         EXPECT_EQ(Tag<uint32_t>(reader.get(), TIFFTAG_IMAGEWIDTH), 20u);
     }},
    {"Compression 6", [](Bytes t) { return SetShortTag(t, 0, TIFFTAG_COMPRESSION, 6); },
     [](const Bytes& t) { EXPECT_EQ(RawValue(t, TIFFTAG_COMPRESSION), 6); }},
    {"Compression 8", [](Bytes t) { return SetShortTag(t, 0, TIFFTAG_COMPRESSION, 8); },
     [](const Bytes& t) {
         // Opening reads only the directory, so the tag may disagree with the data in the strips
         // as long as nothing is decoded.
         MemoryTiff reader(t);
         ASSERT_TRUE(reader) << reader.errors();
         EXPECT_EQ(Tag<uint16_t>(reader.get(), TIFFTAG_COMPRESSION), 8);
     }},
    {"Photometric 7", [](Bytes t) { return SetShortTag(t, 0, TIFFTAG_PHOTOMETRIC, 7); },
     [](const Bytes& t) {
         MemoryTiff reader(t);
         ASSERT_TRUE(reader) << reader.errors();
         EXPECT_EQ(Tag<uint16_t>(reader.get(), TIFFTAG_PHOTOMETRIC), 7);
     }},
    {"ImageWidth as a LONG", [](Bytes t) { return SetLongTag(t, 0, TIFFTAG_IMAGEWIDTH, 70000); },
     [](const Bytes& t) {
         std::optional<IfdEntry> entry = FindTag(t, 0, TIFFTAG_IMAGEWIDTH);
         ASSERT_TRUE(entry);
         EXPECT_EQ(entry->type, TIFF_LONG);
         // 70000 does not fit into 16 bits, so the entry's type has to change along with its
         // value.
         EXPECT_EQ(entry->value, 70000u);
     }},
    {"directory loop", [](Bytes t) { return LoopDirectories(t); },
     [](const Bytes& t) {
         // Both our own walk and libtiff's count must end after the two real directories and not
         // go round again.
         EXPECT_EQ(DirectoryOffsets(t).size(), 2u);
         MemoryTiff reader(t);
         ASSERT_TRUE(reader) << reader.errors();
         EXPECT_EQ(TIFFNumberOfDirectories(reader.get()), 2u);
     }},
    {"next directory past the end",
     [](Bytes t) { return SetNextDirectory(t, 0, uint32_t(t.size() + 100)); },
     [](const Bytes& t) { EXPECT_EQ(DirectoryOffsets(t).size(), 1u); }},
    {"version 43", [](Bytes t) { return SetVersion(t, 43); },
     [](const Bytes& t) { EXPECT_FALSE(Opens(t)); }},
    {"version 41", [](Bytes t) { return SetVersion(t, 41); },
     [](const Bytes& t) { EXPECT_FALSE(Opens(t)); }},
    {"truncated to the header", [](Bytes t) { return Truncate(t, 8); },
     [](const Bytes& t) {
         // Eight bytes are the whole TIFF header; its directory offset now points past the end.
         EXPECT_EQ(t.size(), 8u);
         EXPECT_FALSE(Opens(t));
     }},
};

TEST(FixtureBuilder, RawTricksHaveTheirEffect) {
    std::vector<TiffPage> pages(2);
    // The first page has an orientation to overwrite and the second has none, as the two
    // orientation tricks need.
    pages[0].orientation = 1;
    pages[1].width = 20;
    for (ByteOrder order : kOrders) {
        Bytes tiff = BuildTiff(pages, order);
        // Without this, the tricks that expect a file not to open could pass on a file that never
        // did.
        ASSERT_TRUE(Opens(tiff));
        for (const TrickCase& c : kTricks) {
            SCOPED_TRACE(std::string(c.name) + ", " + Name(order));
            c.check(c.trick(tiff));
        }
    }
}

// Directories first: every directory (with its tags, tag by tag) before any
// strip or tile, and every strip or tile the same bytes as before.
TEST(FixtureBuilder, DirectoriesFirstMovesOnlyWhereThingsLie) {
    std::vector<std::pair<std::string, Bytes>> sections;
    for (const CatalogueEntry& entry : Catalogue()) {
        // Each catalogue entry gives a one-page file in its own byte order, so the move is tried
        // on every shape listed there.
        sections.push_back({entry.name, BuildTiff({entry.page}, entry.order)});
    }
    TiffPage colour;
    colour.samplesPerPixel = 3;
    colour.photometric = PHOTOMETRIC_RGB;
    // Several strips, and resolutions that are too large for a directory entry: both lie elsewhere
    // in the file, and their offsets must be rewritten when things move.
    colour.rowsPerStrip = 2;
    colour.xResolution = 144;
    colour.yResolution = 72;
    sections.push_back({"two pages, big-endian", BuildTiff({colour, TiffPage()}, ByteOrder::Big)});
    for (const auto& [name, tiff] : sections) {
        SCOPED_TRACE(name);
        const Bytes moved = DirectoriesFirst(tiff);
        const std::vector<uint32_t> directories = DirectoryOffsets(moved);
        ASSERT_EQ(directories.size(), DirectoryOffsets(tiff).size());
        MemoryTiff before(tiff), after(moved);
        ASSERT_TRUE(before && after) << after.errors();
        for (size_t d = 0; d < directories.size(); ++d) {
            ASSERT_TRUE(TIFFSetDirectory(before.get(), tdir_t(d)) &&
                        TIFFSetDirectory(after.get(), tdir_t(d)));
            const std::vector<IfdEntry> was = ReadDirectory(tiff, int(d));
            const std::vector<IfdEntry> is = ReadDirectory(moved, int(d));
            ASSERT_EQ(was.size(), is.size());
            for (size_t i = 0; i < was.size(); ++i) {
                // Tags and counts must agree, but values are not compared, since many of them are
                // offsets that change with the move.
                EXPECT_EQ(was[i].tag, is[i].tag);
                EXPECT_EQ(was[i].count, is[i].count);
            }
            // With the same starting value on both sides, a page without resolution tags compares
            // equal.
            float x = 0, y = 0, movedX = 0, movedY = 0;
            TIFFGetField(before.get(), TIFFTAG_XRESOLUTION, &x);
            TIFFGetField(after.get(), TIFFTAG_XRESOLUTION, &movedX);
            TIFFGetField(before.get(), TIFFTAG_YRESOLUTION, &y);
            TIFFGetField(after.get(), TIFFTAG_YRESOLUTION, &movedY);
            EXPECT_EQ(x, movedX);
            EXPECT_EQ(y, movedY);
            const uint32_t pieces = TIFFNumberOfStrips(after.get());
            ASSERT_EQ(pieces, TIFFNumberOfStrips(before.get()));
            for (uint32_t piece = 0; piece < pieces; ++piece) {
                // Lying behind the last directory's start, together with the order of the chain,
                // is what puts the data after the directories.
                EXPECT_GT(TIFFGetStrileOffset(after.get(), piece), directories.back());
                const tmsize_t size = tmsize_t(TIFFGetStrileByteCount(before.get(), piece));
                // Fetches the stored bytes without decoding them, so the comparison does not
                // depend on a codec. The size is that of the piece before the move, and both files
                // are asked for it.
                auto raw = [&](TIFF* from) {
                    Bytes bytes{};
                    bytes.resize(size_t(size));
                    const tmsize_t got = TIFFIsTiled(from)
                                             ? TIFFReadRawTile(from, piece, bytes.data(), size)
                                             : TIFFReadRawStrip(from, piece, bytes.data(), size);
                    EXPECT_EQ(got, size);
                    return bytes;
                };
                const Bytes a = raw(before.get()), b = raw(after.get());
                EXPECT_TRUE(a == b) << "piece " << piece;
            }
            // Some pages may not convert to a picture at all; then both files must fail alike.
            const RgbaImage original = ReadRgba(tiff, int(d)), copy = ReadRgba(moved, int(d));
            EXPECT_EQ(copy.ok, original.ok);
            EXPECT_TRUE(copy.pixels == original.pixels);
        }
    }
}

// ---- DOS-EPS ------------------------------------------------------------------

TEST(FixtureBuilder, DosEpsPlacesTheSectionAndItsOffset) {
    Bytes tiff = BuildTiff({TiffPage()});
    // The section's place depends on which part comes first, so the offset is checked in both
    // layouts.
    for (bool tiffFirst : {false, true}) {
        SCOPED_TRACE(tiffFirst ? "TIFF first" : "PostScript first");
        EpsOptions options;
        options.tiffFirst = tiffFirst;
        // Trailing bytes show that the TIFF length in the header ends the section and does not
        // simply run to the end of the file.
        options.trailing = {1, 2, 3};
        Bytes eps = WrapDosEps(tiff, options);
        uint32_t start = TiffSectionStart(tiff, options);
        EXPECT_EQ(Bytes(eps.begin(), eps.begin() + 4), (Bytes{0xC5, 0xD0, 0xD3, 0xC6}));
        EXPECT_EQ(EpsHeaderField(eps, 20), start);
        // The header is little-endian whatever the byte order of the TIFF inside, so the lowest
        // byte comes first.
        EXPECT_EQ(eps[20], uint8_t(start));
        EXPECT_EQ(eps[21], uint8_t(start >> 8));
        EXPECT_EQ(EpsHeaderField(eps, 24), tiff.size());
        EXPECT_EQ(Bytes(eps.begin() + start, eps.begin() + start + ptrdiff_t(tiff.size())), tiff);
        // No metafile was asked for, so its offset and length are both 0.
        EXPECT_EQ(EpsHeaderField(eps, 12), 0u);
        EXPECT_EQ(EpsHeaderField(eps, 16), 0u);
        // FFFF in the checksum field means that there is no checksum to verify.
        EXPECT_EQ(eps[28], 0xFF);
        EXPECT_EQ(eps[29], 0xFF);
        // The PostScript is found through its own header fields, which checks them along with the
        // text.
        std::string postScript(eps.begin() + EpsHeaderField(eps, 4),
                               eps.begin() + EpsHeaderField(eps, 4) + EpsHeaderField(eps, 8));
        EXPECT_EQ(postScript.rfind("%!PS-Adobe-3.0 EPSF-3.0\n", 0), 0u);
        EXPECT_NE(postScript.find("%%BoundingBox: 0 0 16 12\n"), std::string::npos);
        EXPECT_NE(postScript.find("showpage"), std::string::npos);
        EXPECT_EQ(Bytes(eps.end() - 3, eps.end()), (Bytes{1, 2, 3}));
        // The parts add up exactly: there is no padding between them.
        EXPECT_EQ(eps.size(), kEpsHeaderSize + postScript.size() + tiff.size() + 3);
    }
}

// Overridden fields are written as given, however false, and without moving what the file really
// holds. Tests of lying headers rest on this.
TEST(FixtureBuilder, DosEpsHeaderFieldsTakeAnyValue) {
    Bytes tiff = BuildTiff({TiffPage()});
    EpsOptions options;
    options.mark = {'J', 'U', 'N', 'K'};
    options.postScriptOffset = 0xDEADBEEF;
    options.postScriptLength = 7;
    options.metafileOffset = 11;
    options.metafileLength = 12;
    options.tiffOffset = 0x01020304;
    // An override of 0 is written as 0 and is not taken for a field left to its default.
    options.tiffLength = 0;
    options.checksum = 0x1234;
    Bytes eps = WrapDosEps(tiff, options);
    EXPECT_EQ(std::string(eps.begin(), eps.begin() + 4), "JUNK");
    EXPECT_EQ(EpsHeaderField(eps, 4), 0xDEADBEEFu);
    EXPECT_EQ(EpsHeaderField(eps, 8), 7u);
    EXPECT_EQ(EpsHeaderField(eps, 12), 11u);
    EXPECT_EQ(EpsHeaderField(eps, 16), 12u);
    // Four different bytes show the order: 0x01020304 is stored as 4, 3, 2, 1.
    EXPECT_EQ(Bytes(eps.begin() + 20, eps.begin() + 24), (Bytes{4, 3, 2, 1}));
    EXPECT_EQ(EpsHeaderField(eps, 24), 0u);
    EXPECT_EQ(eps[28], 0x34);
    EXPECT_EQ(eps[29], 0x12);
    // The section itself stays where it would be.
    uint32_t start = TiffSectionStart(tiff, options);
    // TiffSectionStart gives the real place and not the overridden offset. With no trailing bytes
    // the section runs to the end.
    EXPECT_EQ(Bytes(eps.begin() + start, eps.end()), tiff);
}

// ---- Scripted host ------------------------------------------------------------

struct ServeStep {
    // The number of bytes wanted from the start of the file, not in addition to those already
    // there.
    uint32_t count;
    // A probe passes null in place of the available count, so its result can be seen only in the
    // host's record.
    bool probe;
    // The total served after the call.
    uint32_t expectAvailable;
    int32_t expectAnswer;
};

struct ServeCase {
    const char* name;
    HostScript script;
    std::vector<ServeStep> steps;
};

// In the chunk case, a wish for 40 bytes is rounded up to three chunks of 16, which is 48; the
// later wish for 30 is already covered and adds nothing; and 500 is capped at the file's 100 bytes
// and still answered with 1.
TEST(ScriptedHost, ServesAsScriptedAndRecords) {
    Bytes file(100);
    // Every byte holds its own position, so a byte served to the wrong place shows.
    for (size_t i = 0; i < file.size(); ++i) file[i] = uint8_t(i);
    const ServeCase cases[] = {
        {"whole", {}, {{2, true, 100, 1}, {10, false, 100, 1}}},
        {"chunks until covered",
         {16, ChunkPolicy::UntilCovered},
         {{2, true, 16, 1}, {40, false, 48, 1}, {30, false, 48, 1}, {500, false, 100, 1}}},
        {"one chunk per call",
         {16, ChunkPolicy::OnePerCall},
         {{40, false, 16, 0}, {40, false, 32, 0}, {40, false, 48, 1}}},
        {"stops short",
         {0, ChunkPolicy::UntilCovered, 30},
         {{50, false, 30, 0}, {20, false, 30, 1}}},
        {"refuses the probe",
         {0, ChunkPolicy::UntilCovered, UINT32_MAX, true},
         {{2, true, 0, 0}, {10, false, 100, 1}}},
    };
    for (const ServeCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedHost host(file, c.script);
        ImageSource source = host.Source("a.eps");
        EXPECT_STREQ(source.name, "a.eps");
        EXPECT_EQ(source.size, 100u);
        EXPECT_EQ(source.userData, &host);
        // Kept across the steps, as a caller would keep it, so the record of what it held before
        // each call can be checked.
        uint32_t available = 0;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const ServeStep& step = c.steps[i];
            SCOPED_TRACE(i);
            uint32_t before = available;
            int32_t answer =
                source.dataCallback(source.userData, step.count, step.probe ? nullptr : &available);
            EXPECT_EQ(answer, step.expectAnswer);
            if (!step.probe) {
                EXPECT_EQ(available, step.expectAvailable);
            }
            ASSERT_EQ(host.requests().size(), i + 1);
            const DataRequest& request = host.requests().back();
            EXPECT_EQ(request.count, step.count);
            EXPECT_EQ(request.availableNull, step.probe);
            EXPECT_EQ(request.availableBefore, step.probe ? 0 : before);
            EXPECT_EQ(request.availableAfter, step.expectAvailable);
            EXPECT_EQ(request.answer, answer);
            // Served bytes are the file's; the rest is still unfilled.
            for (uint32_t b = 0; b < 100; ++b) {
                // Nothing beyond the served count may be filled in early; otherwise a decoder that
                // reads too far would go unnoticed.
                uint8_t expected = b < host.served() ? uint8_t(b) : ScriptedHost::kUnserved;
                ASSERT_EQ(source.data[b], expected) << "byte " << b;
            }
        }
    }
}

TEST(ScriptedProgress, RecordsCallsAndStopsAtItsRow) {
    ScriptedProgress progress(3);
    DecodeProgress record = progress.Record();
    // The reserved bytes carry a known pattern, which makes a later write to them visible.
    for (uint8_t byte : record.hostReserved) EXPECT_EQ(byte, ScriptedProgress::kHostReserved);
    for (int32_t row = 1; row <= 4; ++row) {
        // Rows 1 and 2 are answered with 1, and from row 3 on the answer stays 0, even if the
        // caller does not stop.
        EXPECT_EQ(record.progressCallback(record.userData, row, 4), row < 3 ? 1 : 0);
    }
    ASSERT_EQ(progress.calls().size(), 4u);
    EXPECT_EQ(progress.calls()[2].row, 3);
    EXPECT_EQ(progress.calls()[2].total, 4);
    EXPECT_EQ(progress.calls()[2].answer, 0);
}

TEST(ScriptedHost, OpensAnImageInThePlugin) {
    std::string error;
    // The library is shared between tests; a null result leaves the reason in error.
    PluginLibrary* plugin = SharedPlugin(&error);
    ASSERT_NE(plugin, nullptr) << error;
    TiffPage page;
    page.width = 21;
    Bytes eps = BuildEps({page, page});
    {
        // The inner block closes this image before the next one is opened.
        OpenedImage image(*plugin, eps);
        ASSERT_EQ(image.openResult(), QXR_OK);
        ASSERT_TRUE(image);
        ImageInfo info = {};
        ASSERT_EQ(plugin->QXR_GetImageInfo(image.decoder(), &info), QXR_OK);
        EXPECT_EQ(info.width, 21);
        EXPECT_EQ(info.pageCount, 2);
        // The plug-in's first request is a probe: two bytes, with no place for the count.
        const DataRequest& probe = image.host().requests().front();
        EXPECT_EQ(probe.count, 2u);
        EXPECT_TRUE(probe.availableNull);
    }
    HostScript refuse;
    refuse.refuseProbe = true;
    OpenedImage refused(*plugin, eps, refuse);
    // A host that refuses the probe makes opening fail as a format error, and the image then tests
    // as false.
    EXPECT_EQ(refused.openResult(), QXR_ERR_FORMAT);
    EXPECT_FALSE(refused);
}

}  // namespace
}  // namespace fixture
