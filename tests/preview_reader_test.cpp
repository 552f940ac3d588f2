// SPDX-License-Identifier: MIT
#include "core/preview_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/fixture_builder.h"
#include "tests/support/preview_fixtures.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Checks how previews inside EPS files are found, read and brought to their shown size. The tests
// build a file from options, and FindPreview names the kind of preview in it. Read passes that
// kind on to ReadPreview, which fills a PreviewPicture or gives a reason in the error text.
// ShowPicture is a separate last step that resamples the picture in place to its shown size.
// Sample values come from a seeded generator, so that the expected pixels can be worked out from
// the same numbers as the file.
Bytes Values(int32_t width, int32_t height, int depth, uint32_t seed) {
    Bytes values(size_t(width) * size_t(height));
    for (size_t i = 0; i < values.size(); ++i) {
        // Unsigned arithmetic wraps at 32 bits by definition, so the same seed gives the same
        // samples on every platform.
        seed = seed * 1103515245u + 12345u;
        // Takes bits from 16 upwards, since the low bits of such a generator repeat quickly, and
        // keeps as many as the depth has. Depth 4 gives 0 to 15.
        values[i] = uint8_t((seed >> 16) & ((1u << depth) - 1));
    }
    return values;
}

// Looks for the preview first and reads the kind that was found, so files without a preview also
// reach ReadPreview. The default limit of 2 to the power 27 is 134217728 pixels.
bool Read(const Bytes& file, PreviewPicture* picture, std::string* error,
          uint64_t maxPixels = uint64_t(1) << 27) {
    return ReadPreview(file.data(), file.size(), FindPreview(file.data(), file.size()), maxPixels,
                       picture, error);
}

TEST(PreviewReader, EpsiSamplesComeOutWhiteAtZeroAndBlackAtTheLargest) {
    struct Case {
        int32_t width, height;
        int depth;
        int lineDigits;
        bool dosEps;
    };
    // Widths such as 13, 9, 7 and 33 do not fill the last byte of a row at the lower depths, so
    // the padding bits are tested as well. The odd line lengths let lines end away from the rows,
    // and true wraps the file as DOS-EPS.
    const Case cases[] = {
        {1, 1, 1, 64, false}, {13, 5, 1, 64, false}, {9, 4, 2, 6, false},  {7, 3, 4, 255, true},
        {5, 6, 8, 2, false},  {33, 17, 8, 72, true}, {70, 3, 1, 1, false},  // one digit a line:
                                                                            // bytes span lines
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " x " +
                     std::to_string(c.depth));
        fixture::EpsiOptions options;
        options.width = c.width;
        options.height = c.height;
        options.depth = c.depth;
        options.lineDigits = c.lineDigits;
        options.dosEps = c.dosEps;
        // The seed depends on the width and depth, so the cases do not share one pattern.
        options.values = Values(c.width, c.height, c.depth, uint32_t(c.width * 31 + c.depth));
        const Bytes file = fixture::BuildEpsi(options);
        EXPECT_EQ(FindPreview(file.data(), file.size()), PreviewKind::kEpsi);
        PreviewPicture picture;
        std::string error;
        ASSERT_TRUE(Read(file, &picture, &error)) << error;
        EXPECT_EQ(picture.kind, PreviewKind::kEpsi);
        EXPECT_EQ(picture.width, c.width);
        EXPECT_EQ(picture.height, c.height);
        EXPECT_EQ(picture.channels, 1);
        EXPECT_EQ(picture.storedBits, c.depth);
        // These options give no bounding box of their own, and the shown size must then equal the
        // stored one.
        EXPECT_EQ(picture.shownWidth, c.width);
        EXPECT_EQ(picture.shownHeight, c.height);
        const unsigned maximum = (1u << c.depth) - 1;
        Bytes expected;
        // Zero becomes white and the largest value black. At depth 2 the maximum is 3, so 0, 1, 2
        // and 3 become 255, 170, 85 and 0. Multiplying before dividing keeps the steps exact.
        for (const uint8_t value : options.values)
            expected.push_back(uint8_t(255 - value * 255 / maximum));
        EXPECT_EQ(picture.samples, expected);
    }
}

TEST(PreviewReader, EpsiTakesTheBoundingBoxProportions) {
    struct Case {
        int32_t width, height;
        double boxWidth, boxHeight;
        int32_t shownWidth, shownHeight;
    };
    // One side keeps its samples and the other may shrink to the box's proportions, so a picture
    // never grows. 100 x 100 samples in a 200 x 100 box give a height of 100 * 100 / 200 = 50. A
    // difference of up to one sample counts as rounding by the writer and changes nothing.
    const Case cases[] = {
        {100, 100, 200, 100, 100, 50},  // samples square, page wide: the height shrinks
        {100, 100, 50, 100, 50, 100},   // page tall: the width shrinks
        {100, 67, 72, 48, 100, 67},     // as writers round: the samples stand
        {100, 66, 72, 48, 100, 66},     // within a pixel
        {300, 100, 100, 100, 100, 100},
        {92, 119, 66, 86, 92, 119},      // 91.33 wide by the box: within a sample
        {101, 100, 100, 100, 101, 100},  // one sample over exactly: stands
        {102, 100, 100, 100, 100, 100},  // more: cut to the box's length
        {10, 3, 5, 2, 8, 3},             // 7.5 by the box: halves round up
        {3, 10, 2, 5, 3, 8},             // the same for the height
    };
    for (const Case& c : cases) {
        fixture::EpsiOptions options;
        options.width = c.width;
        options.height = c.height;
        options.boxWidth = c.boxWidth;
        options.boxHeight = c.boxHeight;
        options.values = Values(c.width, c.height, 8, 7);
        const Bytes file = fixture::BuildEpsi(options);
        PreviewPicture picture;
        std::string error;
        ASSERT_TRUE(Read(file, &picture, &error)) << error;
        EXPECT_EQ(picture.shownWidth, c.shownWidth) << c.width << " x " << c.height;
        EXPECT_EQ(picture.shownHeight, c.shownHeight) << c.width << " x " << c.height;
        // Until this call only shownWidth and shownHeight carry the new size. ShowPicture
        // resamples and makes them the real width and height, so the sample count must follow.
        ShowPicture(&picture);
        EXPECT_EQ(picture.width, c.shownWidth);
        EXPECT_EQ(picture.height, c.shownHeight);
        EXPECT_EQ(picture.samples.size(), size_t(c.shownWidth) * size_t(c.shownHeight));
    }
}

TEST(PreviewReader, ShownSizeIsAnAreaAverageOfTheSamples) {
    // Rows alternately black and white, squeezed to half their count by the
    // box: every shown row is mid grey.
    fixture::EpsiOptions options;
    // Four by eight samples in a square box give four by four, so two stored rows go into each
    // shown one.
    options.width = 4;
    options.height = 8;
    options.depth = 1;
    options.boxWidth = 4;
    options.boxHeight = 4;
    // Even rows are 0, which reads as white, and odd rows are 1, which reads as black.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 4; ++x) options.values.push_back(uint8_t(y % 2));
    PreviewPicture picture;
    std::string error;
    ASSERT_TRUE(Read(fixture::BuildEpsi(options), &picture, &error)) << error;
    ShowPicture(&picture);
    ASSERT_EQ(picture.height, 4);
    // The average of 255 and 0 is 127.5, so 127 and 128 are both fine. Picking single rows instead
    // of averaging would give 0 or 255.
    for (const uint8_t sample : picture.samples) EXPECT_NEAR(sample, 128, 1);
}

TEST(PreviewReader, EpsiLinesEndedAnyWay) {
    fixture::EpsiOptions options;
    options.width = 12;
    options.height = 7;
    options.depth = 4;
    options.values = Values(12, 7, 4, 11);
    const Bytes unix = fixture::BuildEpsi(options);
    PreviewPicture expected;
    std::string error;
    ASSERT_TRUE(Read(unix, &expected, &error)) << error;
    // Every newline in the file is replaced, those of the header comments included. Finding the
    // preview has to cope with the endings as well as reading its digits.
    for (const std::string ending : {"\r\n", "\r"}) {
        Bytes file;
        for (const uint8_t byte : unix) {
            if (byte == '\n') {
                file.insert(file.end(), ending.begin(), ending.end());
            } else {
                file.push_back(byte);
            }
        }
        PreviewPicture picture;
        ASSERT_TRUE(Read(file, &picture, &error)) << error;
        EXPECT_EQ(picture.samples, expected.samples);
    }
}

TEST(PreviewReader, DamagedEpsiIsRefusedWithAReason) {
    fixture::EpsiOptions options;
    options.width = 40;
    options.height = 20;
    options.values = Values(40, 20, 8, 3);
    const Bytes good = fixture::BuildEpsi(options);
    const std::string text(good.begin(), good.end());
    // Changes the first match only. The text must be there, because replace throws when find
    // returns npos.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string changed = text;
        changed.replace(changed.find(from), from.size(), to);
        return Bytes(changed.begin(), changed.end());
    };
    const std::string header = "%%BeginPreview: 40 20 8 ";
    // The first byte after the header line, where the preview's data lines begin. The cases below
    // count their damage from here.
    const size_t data = text.find('\n', text.find(header)) + 1;
    std::string midway = text;
    midway.insert(data + 200, "\nshowpage\n");  // a line that is no comment
    // One row of 40 samples (80 digits) too few, and no %%EndPreview: the
    // comments that follow hold hex letters ("%%BeginProlog" has B, e).
    std::string cut = text;
    const size_t end = cut.find("%%EndPreview");
    // The character before %%EndPreview is the newline that ends the last data line. Searching
    // from end - 2 steps over it to the newline before, so rowStart is where the last data line
    // begins.
    const size_t rowStart = cut.rfind('\n', end - 2) + 1;
    // The 12 covers the length of %%EndPreview itself, so the last row and the end comment go
    // together. The 80 letters B in a comment are exactly one row of hex digits, so a reader that
    // took digits out of other comments would find its missing row.
    cut.replace(rowStart, end + 12 - rowStart,
                "%%BeginProlog\n%%" + std::string(80, 'B') + "\n%%EndProlog");
    const Bytes oneRowShort(cut.begin(), cut.end());
    // Two rows look alike but meet different checks. 40 x 2000000 is 80 million samples, which is
    // under the limit, so the length of the file has to refuse it. 1000000 x 1000000 is over the
    // limit itself. The height of 21 asks for 840 samples where the file has 800.
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"cut in the middle", Bytes(good.begin(), good.begin() + ptrdiff_t(data + 300))},
        {"a line that is no comment", Bytes(midway.begin(), midway.end())},
        {"ended early", replaced("%%BeginPreview: 40 20", "%%BeginPreview: 40 21")},
        {"no width", replaced("%%BeginPreview: 40 20 8", "%%BeginPreview: x")},
        {"width 0", replaced("%%BeginPreview: 40", "%%BeginPreview: 0")},
        {"depth 3", replaced("40 20 8", "40 20 3")},
        {"depth 16", replaced("40 20 8", "40 20 16")},
        {"negative height", replaced("40 20 8", "40 -20 8")},
        {"a fraction", replaced("40 20 8", "40.5 20 8")},
        {"more rows than the file holds", replaced("40 20 8", "40 2000000 8")},
        {"more than the host reads", replaced("40 20 8", "1000000 1000000 1")},
        {"a width in hex", replaced("%%BeginPreview: 40", "%%BeginPreview: 0x28")},
        {"words after the counts", replaced("40 20 8 ", "40 20 8 x ")},
        {"a row short, no end, comments after", oneRowShort},
        {"digits after the rows", replaced("\n%%EndPreview", "\n%00\n%%EndPreview")},
    };
    for (const auto& c : cases) {
        PreviewPicture picture;
        std::string error;
        // The kind is still recognised in all these files. The damage is for ReadPreview to
        // report, and does not turn into "no preview".
        EXPECT_EQ(FindPreview(c.file.data(), c.file.size()), PreviewKind::kEpsi) << c.name;
        EXPECT_FALSE(Read(c.file, &picture, &error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
        // A failed read must not leave rows behind that were decoded before the damage was met.
        EXPECT_TRUE(picture.samples.empty()) << c.name;
    }
    // The limit: 800 samples, and one fewer allowed.
    PreviewPicture picture;
    std::string error;
    EXPECT_TRUE(Read(good, &picture, &error, 800)) << error;
    // The limit itself is allowed: 40 x 20 is 800 samples, which passes at 800 and fails at 799.
    EXPECT_FALSE(Read(good, &picture, &error, 799));
}

TEST(PreviewReader, EveryCutOfEveryPreviewFailsCleanlyOrReads) {
    fixture::EpsiOptions epsi;
    epsi.width = 11;
    epsi.height = 3;
    epsi.depth = 4;
    epsi.values = Values(11, 3, 4, 5);
    fixture::PhotoshopOptions photoshop;
    photoshop.width = 8;
    photoshop.height = 8;
    // 8 x 24 values are the 192 bytes of 8 x 8 pixels in three colours.
    photoshop.rgb = Values(8, 24, 8, 9);
    fixture::PhotoshopOptions raw = photoshop;
    raw.jpeg = false;
    for (const Bytes& file : {fixture::BuildEpsi(epsi), fixture::BuildPhotoshopEps(photoshop),
                              fixture::BuildPhotoshopEps(raw)}) {
        // Runs from the empty file to the complete one, so both ends are covered as well as a cut
        // at each byte between.
        for (size_t cut = 0; cut <= file.size(); ++cut) {
            const Bytes part(file.begin(), file.begin() + ptrdiff_t(cut));
            PreviewPicture picture;
            std::string error;
            // A cut after the preview's data may still read. The picture then has to be complete,
            // with as many samples as its size and channels call for. Otherwise a reason is
            // required.
            if (Read(part, &picture, &error)) {
                EXPECT_EQ(picture.samples.size(), size_t(picture.width) * size_t(picture.height) *
                                                      size_t(picture.channels));
            } else {
                EXPECT_FALSE(error.empty());
            }
        }
    }
}

TEST(PreviewReader, PhotoshopThumbnailsInEachResourceAndForm) {
    const int32_t width = 24, height = 16;
    Bytes rgb;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // Left half red, right half blue: a swap of red and blue shows.
            const bool left = x < width / 2;
            // Green rises by 8 a row, up to 120, so rows in the wrong order show up as well.
            rgb.insert(rgb.end(),
                       {uint8_t(left ? 220 : 20), uint8_t(y * 8), uint8_t(left ? 20 : 220)});
        }
    }
    // Both resource numbers must give red and blue the same way round. JPEG loses a little, so a
    // sample may be off by 4, while raw pixels must match exactly.
    const struct {
        uint16_t resource;
        bool jpeg;
        int tolerance;
    } cases[] = {{1036, true, 4}, {1033, true, 4}, {1036, false, 0}, {1033, false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.resource) + (c.jpeg ? " JPEG" : " raw"));
        fixture::PhotoshopOptions options;
        options.width = width;
        options.height = height;
        options.rgb = rgb;
        options.resource = c.resource;
        options.jpeg = c.jpeg;
        const Bytes file = fixture::BuildPhotoshopEps(options);
        EXPECT_EQ(FindPreview(file.data(), file.size()), PreviewKind::kPhotoshop);
        PreviewPicture picture;
        std::string error;
        ASSERT_TRUE(Read(file, &picture, &error)) << error;
        EXPECT_EQ(picture.kind, PreviewKind::kPhotoshop);
        ASSERT_EQ(picture.width, width);
        ASSERT_EQ(picture.height, height);
        ASSERT_EQ(picture.channels, 3);
        ASSERT_EQ(picture.samples.size(), rgb.size());
        int worst = 0;
        // Keeps only the largest difference, so a bad picture gives one failure with its size and
        // not one for each sample.
        for (size_t i = 0; i < rgb.size(); ++i)
            worst = std::max(worst, std::abs(int(picture.samples[i]) - int(rgb[i])));
        EXPECT_LE(worst, c.tolerance);
    }
}

TEST(PreviewReader, DamagedPhotoshopBlocksAreRefused) {
    fixture::PhotoshopOptions options;
    options.width = 8;
    options.height = 8;
    options.rgb = Values(8, 24, 8, 1);
    const Bytes good = fixture::BuildPhotoshopEps(options);
    const std::string text(good.begin(), good.end());
    // The block is stored as hex text, and FFD8 is the marker that starts a JPEG. The assertion
    // matters because the loop below writes from this position.
    const size_t jpegStart = text.find("FFD8");
    ASSERT_NE(jpegStart, std::string::npos);
    std::string garbled = text;
    // Forty digits are 20 bytes, so the start marker and what follows it become zeros while the
    // length of the block stays right.
    for (size_t i = jpegStart; i < jpegStart + 40; ++i) garbled[i] = '0';
    std::string otherId = text;
    otherId.replace(otherId.find("040C"), 4, "0400");  // 1036 becomes 1024
    std::string huge = text;
    // 17 is the length of "%BeginPhotoshop: ", so this replaces the first digit of the count. The
    // digits after it stay and make the number larger still, far beyond the file.
    huge.replace(huge.find("%BeginPhotoshop: ") + 17, 1, "9999999");
    const size_t count = text.find("%BeginPhotoshop: ") + 17;
    // The count as written, up to the end of its line. The three variants below leave everything
    // else alone, so only the form of the number can be what is refused.
    const std::string countText = text.substr(count, text.find('\n', count) - count);
    std::string notANumber = text, junkAfter = text, hexCount = text;
    notANumber.replace(count, countText.size(), "nan");
    junkAfter.replace(count, countText.size(), countText + " junk");
    // Hex digits are refused by their prefix. A reader that took the number up to the x would see
    // a count of 0.
    hexCount.replace(count, countText.size(), "0x" + countText);
    fixture::PhotoshopOptions scans = options;
    scans.manyScans = true;
    const Bytes manyScans = fixture::BuildPhotoshopEps(scans);
    {
        PreviewPicture picture;
        std::string error;
        // The size of this JPEG is harmless. It is refused for its number of scans, and the text
        // of the error is checked to make sure of that.
        EXPECT_FALSE(Read(manyScans, &picture, &error));
        EXPECT_NE(error.find("more than 100 scans"), std::string::npos) << error;
        // Its size alone is in its header: nothing is decoded for it.
        ASSERT_TRUE(ReadPreview(manyScans.data(), manyScans.size(), PreviewKind::kPhotoshop,
                                uint64_t(1) << 27, &picture, &error, false))
            << error;
        EXPECT_EQ(picture.width, 8);
        EXPECT_EQ(picture.height, 8);
        EXPECT_TRUE(picture.samples.empty());
    }
    // Wider than any thumbnail Photoshop writes, JPEG or raw.
    fixture::PhotoshopOptions wide;
    // One pixel high, so the pixel count is tiny and only the width can be the reason for the
    // refusal.
    wide.width = 4097;
    wide.height = 1;
    wide.rgb.assign(4097 * 3, 128);
    const Bytes wideJpeg = fixture::BuildPhotoshopEps(wide);
    wide.jpeg = false;
    const Bytes wideRaw = fixture::BuildPhotoshopEps(wide);
    for (const Bytes& bad : {wideJpeg, wideRaw}) {
        PreviewPicture picture;
        std::string error;
        EXPECT_FALSE(Read(bad, &picture, &error));
        EXPECT_FALSE(error.empty());
    }
    // An unknown resource number also ends here: the block is intact, but it holds no thumbnail
    // that can be read.
    for (const std::string& bad : {garbled, otherId, huge, notANumber, junkAfter, hexCount}) {
        PreviewPicture picture;
        std::string error;
        EXPECT_FALSE(Read(Bytes(bad.begin(), bad.end()), &picture, &error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(PreviewReader, KindOfEachSortOfFile) {
    fixture::EpsiOptions epsi;
    epsi.width = epsi.height = 2;
    epsi.values = {0, 1, 2, 3};
    const Bytes epsiFile = fixture::BuildEpsi(epsi);
    // A preview inside an embedded document belongs to that document.
    const std::string embedded =
        "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 2 2\n%%EndComments\n%%BeginDocument: x.eps\n" +
        std::string(epsiFile.begin(), epsiFile.end()) + "%%EndDocument\n";
    const std::string plain = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 2 2\nshowpage\n";
    // The page's own preview after an embedded document, nested ones
    // included; an embedded document never ended holds the rest.
    const std::string after = "%!PS-Adobe-3.0 EPSF-3.0\n%%BeginDocument: a.eps\n" + plain +
                              "%%BeginDocument: b.eps\n" + plain + "%%EndDocument\n" + plain +
                              "%%EndDocument\n" + std::string(epsiFile.begin(), epsiFile.end());
    // Has no %%EndDocument at all, so the EPSI preview at the end still counts as part of a.eps.
    const std::string unended = "%!PS-Adobe-3.0 EPSF-3.0\n%%BeginDocument: a.eps\n" + plain +
                                std::string(epsiFile.begin(), epsiFile.end());
    const Bytes tiff = fixture::BuildEps({fixture::TiffPage()});
    // The last case keeps 12 bytes of a 30-byte DOS-EPS header. The first bytes match, but the
    // TIFF fields from byte 20 on are not there to be read.
    const struct {
        const char* name;
        Bytes file;
        PreviewKind kind;
    } cases[] = {
        {"DOS-EPS with TIFF", tiff, PreviewKind::kTiff},
        {"EPSI", epsiFile, PreviewKind::kEpsi},
        {"DOS-EPS with a metafile only", fixture::BuildMetafileEps(), PreviewKind::kMetafile},
        {"plain PostScript", Bytes(plain.begin(), plain.end()), PreviewKind::kNone},
        {"embedded preview only", Bytes(embedded.begin(), embedded.end()), PreviewKind::kNone},
        {"preview after embedded documents", Bytes(after.begin(), after.end()), PreviewKind::kEpsi},
        {"embedded document never ended", Bytes(unended.begin(), unended.end()),
         PreviewKind::kNone},
        {"empty", Bytes(), PreviewKind::kNone},
        {"a DOS-EPS header alone", Bytes(tiff.begin(), tiff.begin() + 12), PreviewKind::kNone},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FindPreview(c.file.data(), c.file.size()), c.kind) << c.name;
        EXPECT_STREQ(PreviewKindName(FindPreview(c.file.data(), c.file.size())),
                     PreviewKindName(c.kind));
    }
    PreviewPicture picture;
    std::string error;
    // Finding the right kind is not enough. The samples must also be those of the page's own
    // preview, the same as when that file is read alone.
    ASSERT_TRUE(Read(Bytes(after.begin(), after.end()), &picture, &error)) << error;
    PreviewPicture alone;
    ASSERT_TRUE(Read(epsiFile, &alone, &error)) << error;
    EXPECT_EQ(picture.samples, alone.samples);
    EXPECT_STREQ(PreviewKindName(PreviewKind::kEpsi), "epsi");
    EXPECT_STREQ(PreviewKindName(PreviewKind::kPhotoshop), "photoshop");
    EXPECT_STREQ(PreviewKindName(PreviewKind::kMetafile), "metafile");
}

TEST(PreviewReader, BlankPreviews) {
    PreviewPicture picture;
    // Only the samples are set, so the answer has to come from them and not from the width, height
    // or channels.
    picture.samples = {255, 255, 255};
    EXPECT_TRUE(IsBlank(picture));
    // One sample that is not white, here the very last, is enough to make the picture count as not
    // blank.
    picture.samples[2] = 0;
    EXPECT_FALSE(IsBlank(picture));
}

// The Photoshop blocks of real files, read from their PostScript sections
// alone so that the TIFF preview does not take precedence.
TEST(PreviewReader, PhotoshopThumbnailsOfRealFiles) {
    const std::string folder = std::string(VELLUM_SOURCE_DIR) + "/../shared/fixtures/real/";
    const struct {
        const char* name;
        int32_t width, height;
    } files[] = {{"pillow-1.eps", 72, 48}, {"pillow-binary_preview_map.eps", 133, 160}};
    int read = 0;
    for (const auto& f : files) {
        std::ifstream in(folder + f.name, std::ios::binary);
        // Files that are absent are passed over. The test reports itself as skipped only when
        // neither could be read.
        if (!in) continue;
        // The extra parentheses around the first iterator keep this from being parsed as the
        // declaration of a function.
        const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A DOS-EPS header takes 30 bytes, and the fields below are read from it.
        ASSERT_GE(file.size(), 30u);
        // The header holds the offset of the PostScript section at byte 4 and its length at byte
        // 8.
        const uint32_t offset = fixture::EpsHeaderField(file, 4);
        const uint32_t length = fixture::EpsHeaderField(file, 8);
        // The sum is taken in 64 bits. In 32 bits a large offset and length could wrap to a small
        // number and pass, and the iterators below would run past the end.
        ASSERT_LE(uint64_t(offset) + length, file.size());
        const Bytes postScript(file.begin() + offset, file.begin() + offset + length);
        // The complete file counts as TIFF although it also has a Photoshop block, which shows
        // that the section has to be cut out for this test.
        EXPECT_EQ(FindPreview(file.data(), file.size()), PreviewKind::kTiff) << f.name;
        PreviewPicture picture;
        std::string error;
        ASSERT_TRUE(Read(postScript, &picture, &error)) << f.name << ": " << error;
        EXPECT_EQ(picture.kind, PreviewKind::kPhotoshop);
        EXPECT_EQ(picture.width, f.width) << f.name;
        EXPECT_EQ(picture.height, f.height) << f.name;
        // The size alone could come from the block's header. A sample that is not white shows that
        // a picture was really decoded.
        EXPECT_FALSE(IsBlank(picture)) << f.name;
        ++read;
    }
    if (!read) GTEST_SKIP() << "no real files at " << folder;
}

}  // namespace
