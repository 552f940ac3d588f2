// SPDX-License-Identifier: MIT
// A host that hands the file over while it is still arriving: asked for
// bytes, it reports fewer, and tries a failed operation again once more have
// come. Whatever an operation finally answers must be what a host that held
// the whole file from the start gets.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/images/bmp.h"
#include "tests/support/bitmap_reader.h"
#include "tests/support/catalogue.h"
#include "tests/support/fixture_builder.h"
#include "tests/support/scratch.h"
#include "tests/support/scripted_host.h"

namespace {

using fixture::Bytes;
using fixture::ChunkPolicy;
using fixture::Decoded;
using fixture::HostScript;
using fixture::OpenedImage;
using fixture::Plugin;
using fixture::TiffPage;

// Compares what a host learns when bytes arrive late with what it learns from the complete file.
// Drive opens a file, describes its pages and decodes them, and ExpectSame holds two such runs
// against each other. The first test lets many files trickle in with seeded block sizes. The later
// ones choose the shortage exactly: a stop inside the second strip, a stop at successive offsets
// through the directories, or a file that really ends early. Where the host stops, raising
// `stopAt` on the open image lets the rest arrive, and the same decoder must then succeed.
constexpr int kPageBudget = 4;

// Everything a host learns about a file, one way of decoding.
struct Answers {
    int32_t open = QXR_ERR_FAILED;
    ImageInfo image = {};
    std::vector<int32_t> pageResults;
    std::vector<PageInfo> pages;
    std::vector<Decoded> decodes;
};

enum class Way { Whole, Rows };

// A script with a chunk size sends the page and decode calls through the host's Retried. With
// chunk 0 each call is made once, which gives the reference run.
Answers Drive(const Bytes& file, HostScript script, Way way) {
    script.retryOpen = true;
    OpenedImage image(Plugin(), file, script);
    Answers answers;
    answers.open = image.openResult();
    // The vectors stay empty after a failed open, so two runs that both fail to open compare equal
    // if their codes match.
    if (!image) return answers;
    PluginLibrary& plugin = image.plugin();
    fixture::ScriptedHost* retrying = script.chunk ? &image.host() : nullptr;
    EXPECT_EQ(plugin.QXR_GetImageInfo(image.decoder(), &answers.image), QXR_OK);
    // A longer file is compared by its first four pages, though its full page count is still
    // compared through `image`.
    const int pages = std::min<int>(answers.image.pageCount, kPageBudget);
    for (int k = 0; k < pages; ++k) {
        // Cleared for each page because ExpectSame compares these bytes even when the call failed.
        PageInfo page = {};
        auto select = [&] { return plugin.QXR_GetPageInfo(image.decoder(), k, &page); };
        answers.pageResults.push_back(retrying ? retrying->Retried(select) : select());
        answers.pages.push_back(page);
        // The decode helpers take no page number and work on the page selected last. Decoding
        // after a failed selection would not be a decode of page k.
        if (answers.pageResults.back() != QXR_OK) continue;
        answers.decodes.push_back(
            way == Way::Whole ? fixture::DecodeWhole(plugin, image.decoder(), nullptr, retrying)
                              : fixture::DecodeRows(plugin, image.decoder(), retrying));
    }
    return answers;
}

// Returns void because googletest's ASSERT macros need it; they leave this function, not the
// calling test. `pages` has no length check of its own: Drive fills it in step with `pageResults`,
// so equal results mean equal lengths.
void ExpectSame(const Answers& got, const Answers& want) {
    ASSERT_EQ(got.open, want.open);
    EXPECT_EQ(memcmp(&got.image, &want.image, sizeof got.image), 0)
        << "pages " << got.image.pageCount << " for " << want.image.pageCount;
    ASSERT_EQ(got.pageResults, want.pageResults);
    for (size_t k = 0; k < got.pages.size(); ++k) {
        EXPECT_EQ(memcmp(&got.pages[k], &want.pages[k], sizeof got.pages[k]), 0) << "page " << k;
    }
    // Lengths are settled before the loop indexes both vectors.
    ASSERT_EQ(got.decodes.size(), want.decodes.size());
    for (size_t k = 0; k < got.decodes.size(); ++k) {
        EXPECT_EQ(got.decodes[k].result, want.decodes[k].result) << "decode " << k;
        // A failed decode's block holds rows that were never written.
        if (want.decodes[k].result == QXR_OK) {
            EXPECT_TRUE(got.decodes[k].dib.bytes == want.decodes[k].dib.bytes) << "decode " << k;
        }
    }
}

TiffPage Page(uint32_t width, uint32_t height, uint16_t bits, uint16_t samples,
              uint16_t photometric, uint16_t compression, uint32_t rowsPerStrip) {
    TiffPage page;
    page.width = width;
    page.height = height;
    page.bitsPerSample = bits;
    page.samplesPerPixel = samples;
    page.photometric = photometric;
    page.compression = compression;
    page.rowsPerStrip = rowsPerStrip;
    // A palette image cannot be read without its ColorMap, which has to match the bit depth.
    if (photometric == PHOTOMETRIC_PALETTE) page.colorMap = fixture::MakeColorMap(bits, 3);
    return page;
}

// Pages of several strips whose directories come first, so that a page can
// be described while its strips are still arriving.
struct StripCase {
    const char* name;
    TiffPage page;
};

// Each page has at least two strips or tiles, which SecondStripAt relies on. For example, gray8
// has 30 rows in strips of 8, so four strips, the last with 6 rows.
std::vector<StripCase> StripCases() {
    return {
        {"gray8", Page(40, 30, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, 8)},
        {"gray1PackBits", Page(120, 48, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_PACKBITS, 6)},
        {"rgbPackBits", Page(30, 24, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_PACKBITS, 4)},
        {"gray8Lzw", Page(40, 30, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW, 8)},
        {"tiledRgb",
         [] {
             TiffPage page = Page(40, 40, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE, 0);
             // Tiles of 32 on a 40 by 40 page make a 2 by 2 grid, and the right and bottom tiles
             // hold just 8 columns or rows of the image.
             page.tileWidth = page.tileHeight = 32;
             return page;
         }()},
    };
}

struct TrickleFile {
    std::string name;
    Bytes bytes;
    std::vector<uint32_t> blocks;  // largest block of each run
};

std::vector<TrickleFile> TrickleFiles() {
    std::vector<TrickleFile> files;
    for (const fixture::CatalogueEntry& entry : fixture::Catalogue()) {
        const Bytes tiff = fixture::BuildTiff({entry.page}, entry.order);
        files.push_back({entry.name, fixture::WrapDosEps(tiff), {97}});
        // With the directories in front, a page can be described long before its pixels are there,
        // so the shortage falls on the decode. The plain layout is run as well.
        files.push_back({entry.name + " directories first",
                         fixture::WrapDosEps(fixture::DirectoriesFirst(tiff)),
                         {5, 61}});
    }
    files.push_back({"three pages", fixture::ThreePagesEps(), {3, 29, 400}});
    for (const StripCase& c : StripCases()) {
        const Bytes tiff = fixture::DirectoriesFirst(fixture::BuildTiff({c.page}));
        files.push_back({c.name, fixture::WrapDosEps(tiff), {7, 150, 1500}});
        // Cut in its second strip: a damaged file keeps showing what can be read.
        files.push_back({std::string(c.name) + " truncated",
                         fixture::WrapDosEps(fixture::Truncate(tiff, tiff.size() * 2 / 3)),
                         {7, 150}});
    }
    const std::string folder = std::string(VELLUM_SOURCE_DIR) + "/../shared/fixtures/real/";
    for (const char* name : {"pillow-1.eps", "pillow-binary_preview_map.eps",
                             "pillow-illu10_preview.eps", "pillow-illuCS6_preview.eps",
                             "pillow-truncated_postscript.eps", "pillow-illu10_no_preview.eps"}) {
        Bytes bytes;
        std::string error;
        // A sample that cannot be read is left out, and the generated files still run.
        if (fixture::ReadWholeFile(folder + name, &bytes, &error)) {
            files.push_back({name, std::move(bytes), {509, 8191}});
        }
    }
    return files;
}

TEST(ProgressiveHost, TrickledFilesGiveTheWholeFileAnswers) {
    // The seed moves on with each trickled run, so block sizes differ between runs but repeat from
    // one execution to the next. The trace prints it, which lets a failing run be set up alone.
    uint32_t seed = 1;
    for (const TrickleFile& file : TrickleFiles()) {
        SCOPED_TRACE(file.name);
        for (Way way : {Way::Whole, Way::Rows}) {
            SCOPED_TRACE(way == Way::Whole ? "PageDecode" : "row by row");
            // The reference uses the same way of decoding as the runs held against it, so a
            // difference comes from the delivery and not from the decode path.
            const Answers want = Drive(file.bytes, {}, way);
            for (uint32_t block : file.blocks) {
                HostScript script;
                script.chunk = block;
                script.policy = ChunkPolicy::Trickle;
                script.seed = seed++;
                script.hideUnserved = true;
                SCOPED_TRACE("blocks up to " + std::to_string(block) + ", seed " +
                             std::to_string(script.seed));
                ExpectSame(Drive(file.bytes, script, way), want);
            }
        }
    }
}

}  // namespace

namespace {

// Where the second strip (or tile) of the file's first page begins.
uint32_t SecondStripAt(const Bytes& eps) {
    const uint32_t section = fixture::EpsHeaderField(eps, 20);
    fixture::MemoryTiff tiff(Bytes(eps.begin() + section, eps.end()));
    return section + uint32_t(TIFFGetStrileOffset(tiff.get(), 1));
}

TEST(ProgressiveHost, ADecodeShortInItsSecondStripComesOutWholeOnceTheStripIsThere) {
    for (const StripCase& c : StripCases()) {
        SCOPED_TRACE(c.name);
        const Bytes eps =
            fixture::WrapDosEps(fixture::DirectoriesFirst(fixture::BuildTiff({c.page})));
        // Three bytes into the second strip: the first strip is complete, and the second has begun
        // but cannot be finished.
        const uint32_t cut = SecondStripAt(eps) + 3;
        for (Way way : {Way::Whole, Way::Rows}) {
            SCOPED_TRACE(way == Way::Whole ? "PageDecode" : "row by row");
            OpenedImage whole(Plugin(), eps);
            const Decoded want = way == Way::Whole ? fixture::DecodeWhole(Plugin(), whole.decoder())
                                                   : fixture::DecodeRows(Plugin(), whole.decoder());
            ASSERT_EQ(want.result, QXR_OK);

            HostScript script;
            script.stopAt = cut;
            script.hideUnserved = true;
            OpenedImage image(Plugin(), eps, script);
            ASSERT_EQ(image.openResult(), QXR_OK);
            if (way == Way::Whole) {
                EXPECT_NE(fixture::DecodeWhole(Plugin(), image.decoder()).result, QXR_OK);
                // And once more, still short: nothing of the first try may stick.
                EXPECT_NE(fixture::DecodeWhole(Plugin(), image.decoder()).result, QXR_OK);
                // The stop is lifted on the open image, so the decoder that has just failed twice
                // is the one that must now succeed.
                image.host().script.stopAt = UINT32_MAX;
                const Decoded got = fixture::DecodeWhole(Plugin(), image.decoder());
                EXPECT_EQ(got.result, QXR_OK);
                EXPECT_TRUE(got.dib.bytes == want.dib.bytes);
            } else {
                // Rows up to the cut come; the step that needs the missing
                // bytes fails, and the same step succeeds once they are there.
                DecodeStartInfo start = {};
                // Kept as a lambda because a start that fails for lack of bytes is repeated with
                // the same arguments.
                auto begin = [&] {
                    return Plugin().QXR_PageDecodeStart(image.decoder(), 0, &start);
                };
                int failures = 0;
                // A tiled page is read whole at decode start: it fails there.
                if (begin() != QXR_OK) {
                    ++failures;
                    image.host().script.stopAt = UINT32_MAX;
                    ASSERT_EQ(begin(), QXR_OK);
                }
                // Takes its layout from `start`, so it has to come after a start that succeeded.
                RowDib dib(start);
                for (int32_t r = 0; r < start.height; ++r) {
                    DecodeStepInfo step = {};
                    int32_t result = Plugin().QXR_PageDecodeStep(image.decoder(), &step);
                    if (result != QXR_OK) {
                        ++failures;
                        // Still short, so this second try must fail too. It must not use up a row
                        // either: the row number checked below would then be one too high.
                        EXPECT_NE(Plugin().QXR_PageDecodeStep(image.decoder(), &step), QXR_OK);
                        image.host().script.stopAt = UINT32_MAX;
                        result = Plugin().QXR_PageDecodeStep(image.decoder(), &step);
                    }
                    ASSERT_EQ(result, QXR_OK) << "row " << r;
                    // Rows are numbered from 1: the step for r = 0 reports 1.
                    EXPECT_EQ(step.rowNumber, r + 1);
                    dib.Place(r, step.row);
                }
                // The stop is lifted at the first failure, whether at the start or at a step. None
                // would mean the shortage went unnoticed, and more would mean the failure had
                // stuck.
                EXPECT_EQ(failures, 1);
                EXPECT_TRUE(dib.bytes() == want.dib.bytes);
            }
        }
    }
}

TEST(ProgressiveHost, PagesReadBeforeTheirBytesArriveAreReadAgain) {
    const Bytes eps = fixture::ThreePagesEps();
    const Answers want = Drive(eps, {}, Way::Whole);
    ASSERT_EQ(want.image.pageCount, 3);
    const uint32_t section = fixture::EpsHeaderField(eps, 20);
    const uint32_t pixels = SecondStripAt(eps) - 4;  // after every directory and its values
    // Moves the stop one byte at a time from the bare section start to the end of the directory
    // values, so it falls inside the TIFF header, the directory entries and the values they point
    // to.
    for (uint32_t cut = section; cut <= pixels; ++cut) {
        SCOPED_TRACE("first " + std::to_string(cut) + " bytes");
        HostScript script;
        script.stopAt = cut;
        script.hideUnserved = true;
        OpenedImage image(Plugin(), eps, script);
        // Opened on part of the file, the image is the whole file's or none.
        if (!image) continue;
        ImageInfo info = {};
        ASSERT_EQ(Plugin().QXR_GetImageInfo(image.decoder(), &info), QXR_OK);
        // The complete file has three pages. An open that found the chain cut and settled for one
        // or two would differ here.
        ASSERT_EQ(memcmp(&info, &want.image, sizeof info), 0);
        for (int k = 0; k < 3; ++k) {
            PageInfo page = {};
            const int32_t result = Plugin().QXR_GetPageInfo(image.decoder(), k, &page);
            if (result != QXR_OK) {
                // A page that cannot be described yet may give this code and no other.
                EXPECT_EQ(result, QXR_ERR_CORRUPT) << "page " << k;
                continue;
            }
            // Success on part of the file counts only if the description is complete; a default in
            // place of a value still to come would show here.
            EXPECT_EQ(memcmp(&page, &want.pages[size_t(k)], sizeof page), 0) << "page " << k;
        }
        image.host().script.stopAt = UINT32_MAX;
        // Asks for all pages again, those that failed above included, so a failure remembered from
        // the short file would be caught.
        for (int k = 0; k < 3; ++k) {
            PageInfo page = {};
            ASSERT_EQ(Plugin().QXR_GetPageInfo(image.decoder(), k, &page), QXR_OK);
            EXPECT_EQ(memcmp(&page, &want.pages[size_t(k)], sizeof page), 0) << "page " << k;
            const Decoded got = fixture::DecodeWhole(Plugin(), image.decoder());
            EXPECT_EQ(got.result, QXR_OK);
            // Indexing `decodes` by page number works because all three pages of the reference run
            // could be described, and three is within Drive's limit of four.
            EXPECT_TRUE(got.dib.bytes == want.decodes[size_t(k)].dib.bytes) << "page " << k;
        }
    }
}

}  // namespace

namespace {

// libtiff keeps the state of a strip it failed to read; a decode after a
// failed one, on a file that is whole but damaged, reads as the first did.
TEST(ProgressiveHost, DecodesAfterAFailedOneReadAsTheFirstDid) {
    for (uint16_t compression : {COMPRESSION_LZW, COMPRESSION_PACKBITS, COMPRESSION_NONE}) {
        SCOPED_TRACE("compression " + std::to_string(compression));
        // Seven rows in strips of 2 make four strips. Uncompressed, a strip holds 2 * 13 * 3 = 78
        // bytes, so five bytes of the second are far too few.
        const Bytes tiff = fixture::DirectoriesFirst(
            fixture::BuildTiff({Page(13, 7, 8, 3, PHOTOMETRIC_RGB, compression, 2)}));
        const Bytes whole = fixture::WrapDosEps(tiff);
        // Cut in the second strip: its read ends at the end of the file.
        const uint32_t cut = SecondStripAt(whole) + 5;
        // The file itself is shortened here, not the host's reports, so the missing bytes can
        // never arrive and the decode fails each time.
        const Bytes eps(whole.begin(), whole.begin() + cut);
        for (Way way : {Way::Whole, Way::Rows}) {
            SCOPED_TRACE(way == Way::Whole ? "PageDecode" : "row by row");
            OpenedImage image(Plugin(), eps);
            ASSERT_EQ(image.openResult(), QXR_OK);
            auto decode = [&] {
                return way == Way::Whole ? fixture::DecodeWhole(Plugin(), image.decoder())
                                         : fixture::DecodeRows(Plugin(), image.decoder());
            };
            const Decoded first = decode();
            ASSERT_EQ(first.result, QXR_ERR_CORRUPT);
            PageInfo page = {};
            std::vector<Decoded> later;
            // One decode follows the failure directly, one comes after the page is selected again,
            // and one follows that second group's failure. State left behind by either path would
            // change a later result.
            later.push_back(decode());
            ASSERT_EQ(Plugin().QXR_GetPageInfo(image.decoder(), 0, &page), QXR_OK);
            later.push_back(decode());
            later.push_back(decode());
            for (size_t k = 0; k < later.size(); ++k) {
                EXPECT_EQ(later[k].result, first.result) << "decode " << k + 1;
                // The two rows of the first strip, the only ones delivered.
                for (int32_t row = 0; row < 2; ++row) {
                    // A row is 13 * 3 = 39 bytes of pixels. DIB rows are padded to a multiple of
                    // four, so the fortieth byte is left out of the comparison.
                    EXPECT_EQ(memcmp(later[k].dib.Row(row), first.dib.Row(row), 13 * 3), 0)
                        << "decode " << k + 1 << ", row " << row;
                }
            }
        }
    }
}

}  // namespace
