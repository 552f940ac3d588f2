// SPDX-License-Identifier: MIT
// Damaged files, sizes beyond 32 bits and hosts that serve less than they
// are asked for: the plug-in answers with a result code, reads only bytes
// the host reported, and frees everything it allocated.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <dlfcn.h>
#include <malloc.h>
#endif

#include "decoder/eps_decoder.h"
#include "tests/support/bitmap_reader.h"
#include "tests/support/fixture_builder.h"
#include "tests/support/guarded_buffer.h"
#include "tests/support/scripted_host.h"
#include "tests/support/tile_bombs.h"

namespace {

using fixture::Bytes;
using fixture::GuardedBuffer;
using fixture::TiffPage;

#if defined(__SANITIZE_ADDRESS__) && !defined(_WIN32)
// LeakSanitizer reports at exit, after the shared plug-in has been unloaded,
// and could not name its functions. Registered after the shared plug-in was
// loaded, this runs before it is unloaded and keeps it mapped to the end.
void KeepPluginForLeakReports() {
    static const bool registered = [] {
        atexit([] { dlopen(DefaultPluginPath().c_str(), RTLD_NOW | RTLD_NOLOAD); });
        return true;
    }();
    (void)registered;
}
#else
void KeepPluginForLeakReports() {}
#endif

PluginLibrary& Plugin() {
    KeepPluginForLeakReports();
    return fixture::Plugin();
}

long LiveBlocks() {
#if defined(_WIN32)
    return 0;  // Windows keeps no count; DecodedPage shows what was handed out
#else
    return NativeLiveGlobalBlocks();
#endif
}

// PageDecode refused before the bitmap block is made: the record keeps what
// the host put there and no global block is left alive.
void ExpectWholeDecodeRefusedWithoutBlock(PluginLibrary& plugin, QxrDecoder decoder, int32_t code) {
    const long blocks = LiveBlocks();
    fixture::ScriptedProgress progress;
    DecodeProgress record = progress.Record();
    DecodedPage out;
    memset(&out, 0xA5, sizeof out);
    EXPECT_EQ(plugin.QXR_PageDecode(decoder, &record, &out), code);
    EXPECT_EQ(out.extra, 0xA5A5A5A5u) << "no block was made";
    EXPECT_EQ(LiveBlocks(), blocks);
}

// A host that can give at most the bytes in its guarded buffer (a prefix of
// the file, or all of it) and reports them in its own way.
struct HostileHost {
    enum class Style {
        ReportsAll,    // everything it holds, at the first request
        ReportsAsked,  // what was asked for, as far as it holds it
        Grows,         // `step` more bytes a call, whatever was asked for
        OverReports,   // claims more bytes than the file has
    };

    GuardedBuffer& held;
    Style style;
    uint32_t step = 1;
    uint32_t served = 0;

    static int32_t QXR_CDECL Callback(void* user, uint32_t count, uint32_t* available) {
        return static_cast<HostileHost*>(user)->Serve(count, available);
    }

    int32_t Serve(uint32_t count, uint32_t* available) {
        if (!available) return 1;  // the open probe
        const uint32_t size = uint32_t(held.size());
        switch (style) {
            case Style::ReportsAll:
                served = size;
                break;
            case Style::ReportsAsked:
                served = std::max(served, std::min(count, size));
                break;
            case Style::Grows:
                served = std::min(size, served + step);
                break;
            case Style::OverReports:
                served = size;
                break;
        }
        held.Reveal(served);
        *available = style == Style::OverReports ? UINT32_MAX : served;
        return served >= count ? 1 : 0;
    }
};

struct Outcome {
    int32_t open = QXR_ERR_FAILED;
    std::vector<int32_t> decodes;  // per page: whole, then row by row
};

// Everything a viewer does with a file, each block freed as it arrives.
Outcome Exercise(PluginLibrary& plugin, const ImageSource& source) {
    Outcome outcome;
    QxrDecoder decoder = nullptr;
    outcome.open = plugin.QXR_OpenImage(&source, &decoder);
    if (outcome.open != QXR_OK) {
        EXPECT_EQ(decoder, nullptr);
        return outcome;
    }
    ImageInfo image;
    EXPECT_EQ(plugin.QXR_GetImageInfo(decoder, &image), QXR_OK);
    for (int32_t index = -1; index <= image.pageCount; ++index) {
        PageInfo page;
        if (plugin.QXR_GetPageInfo(decoder, index, &page) != QXR_OK) continue;
        fixture::ScriptedProgress progress;
        DecodeProgress record = progress.Record();
        DecodedPage out = {};
        outcome.decodes.push_back(plugin.QXR_PageDecode(decoder, &record, &out));
        if (out.handle) {
            EXPECT_EQ(GlobalFree(out.handle), nullptr);
        }

        static DecodeStartInfo start;
        int32_t rows = plugin.QXR_PageDecodeStart(decoder, 0, &start);
        for (int32_t row = 0; rows == QXR_OK && row < start.height; ++row) {
            DecodeStepInfo step;
            rows = plugin.QXR_PageDecodeStep(decoder, &step);
        }
        outcome.decodes.push_back(rows);
        plugin.QXR_PageDecodeStop(decoder);
    }
    EXPECT_EQ(plugin.QXR_CloseImage(decoder), QXR_OK);
    return outcome;
}

// Three pages, one of each kind of row work: LZW strips of colour rows,
// a palette, and a page for the RGBA reader. The TIFF section comes last,
// so that every prefix of the file cuts into it.
Bytes ThreePages() {
    TiffPage rgb;
    rgb.width = 9;
    rgb.height = 5;
    rgb.samplesPerPixel = 3;
    rgb.photometric = PHOTOMETRIC_RGB;
    rgb.compression = COMPRESSION_LZW;
    rgb.rowsPerStrip = 2;
    TiffPage palette;
    palette.width = 7;
    palette.height = 3;
    palette.bitsPerSample = 4;
    palette.photometric = PHOTOMETRIC_PALETTE;
    palette.colorMap = fixture::MakeColorMap(4, 3);
    TiffPage ycbcr;
    ycbcr.width = 6;
    ycbcr.height = 4;
    ycbcr.samplesPerPixel = 3;
    ycbcr.photometric = PHOTOMETRIC_YCBCR;
    return fixture::BuildEps({rgb, palette, ycbcr});
}

// Two 8-bit grey pages whose directories come first and whose strips follow
// them, so that a file cut short keeps its pages and loses rows: the first
// page goes through the scanline path, the second (planes stored apart)
// through the RGBA reader. libtiff's writer always puts the directory last.
Bytes DirectoriesFirst() {
    const uint32_t width = 7, height = 6, rowsPerStrip = 2;
    const uint32_t strips = (height + rowsPerStrip - 1) / rowsPerStrip;
    const uint16_t entries = 10;
    const uint32_t ifdBytes = 2 + 12 * entries + 4;
    const uint32_t arrays = 8 + 2 * ifdBytes;  // offsets, then byte counts, per page
    const uint32_t data = arrays + 2 * 8 * strips;
    Bytes tiff(data + 2 * width * height);
    auto put16 = [&](uint32_t at, uint32_t v) {
        tiff[at] = uint8_t(v);
        tiff[at + 1] = uint8_t(v >> 8);
    };
    auto put32 = [&](uint32_t at, uint32_t v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    };
    memcpy(tiff.data(), "II*\0", 4);
    put32(4, 8);
    for (uint32_t page = 0; page < 2; ++page) {
        const uint32_t ifd = 8 + page * ifdBytes;
        const uint32_t offsets = arrays + page * 8 * strips, counts = offsets + 4 * strips;
        const uint32_t pixels = data + page * width * height;
        const uint32_t fields[entries][3] = {
            {TIFFTAG_IMAGEWIDTH, 4, width},
            {TIFFTAG_IMAGELENGTH, 4, height},
            {TIFFTAG_BITSPERSAMPLE, 3, 8},
            {TIFFTAG_COMPRESSION, 3, COMPRESSION_NONE},
            {TIFFTAG_PHOTOMETRIC, 3, PHOTOMETRIC_MINISBLACK},
            {TIFFTAG_STRIPOFFSETS, 4, offsets},
            {TIFFTAG_SAMPLESPERPIXEL, 3, 1},
            {TIFFTAG_ROWSPERSTRIP, 4, rowsPerStrip},
            {TIFFTAG_STRIPBYTECOUNTS, 4, counts},
            {TIFFTAG_PLANARCONFIG, 3, page == 0 ? 1u : 2u},  // contiguous, separate
        };
        put16(ifd, entries);
        for (uint32_t i = 0; i < entries; ++i) {
            const uint32_t at = ifd + 2 + 12 * i;
            const bool array =
                fields[i][0] == TIFFTAG_STRIPOFFSETS || fields[i][0] == TIFFTAG_STRIPBYTECOUNTS;
            put16(at, fields[i][0]);
            put16(at + 2, fields[i][1]);
            put32(at + 4, array ? strips : 1);
            if (fields[i][1] == 3)
                put16(at + 8, fields[i][2]);
            else
                put32(at + 8, fields[i][2]);
        }
        put32(ifd + 2 + 12 * entries, page == 0 ? ifd + ifdBytes : 0);
        for (uint32_t strip = 0; strip < strips; ++strip) {
            const uint32_t rows = std::min(rowsPerStrip, height - strip * rowsPerStrip);
            put32(offsets + 4 * strip, pixels + strip * rowsPerStrip * width);
            put32(counts + 4 * strip, rows * width);
        }
        for (uint32_t i = 0; i < width * height; ++i)
            tiff[pixels + i] = uint8_t(page * 128 + i * 3);
    }
    return fixture::WrapDosEps(tiff);
}

ImageSource SourceOver(const GuardedBuffer& buffer, uint32_t fileSize, HostileHost& host) {
    ImageSource source = {};
    source.name = "hostile.eps";
    source.data = buffer.data();
    source.size = fileSize;
    source.dataCallback = &HostileHost::Callback;
    source.userData = &host;
    return source;
}

// ---- Hosts that give less than they are asked for ---------------------------

TEST(HostileHost, StoppingShortAtAnyCountNeverReadsPastIt) {
    // The buffer holds only the first `count` bytes and ends at the guard,
    // while the file size says more: a read of any byte the host never
    // reported faults. Cuts land in directories (pages are lost) and in
    // strips (rows are lost).
    PluginLibrary& plugin = Plugin();
    const long blocks = LiveBlocks();
    using Style = HostileHost::Style;
    struct Cut {
        const char* name;
        Bytes file;
        size_t pages;
        bool rowsAfterDirectories;
    };
    for (const Cut& cut : {Cut{"as libtiff writes", ThreePages(), 3, false},
                           Cut{"directories first", DirectoriesFirst(), 2, true}}) {
        SCOPED_TRACE(cut.name);
        const Bytes& file = cut.file;
        bool rowsLost = false;
        for (Style style : {Style::ReportsAll, Style::ReportsAsked}) {
            for (uint32_t count = 0; count <= file.size(); ++count) {
                GuardedBuffer prefix(file.data(), count);
                prefix.Reveal(0);
                HostileHost host{prefix, style};
                const Outcome outcome =
                    Exercise(plugin, SourceOver(prefix, uint32_t(file.size()), host));
                if (count == file.size()) {
                    EXPECT_EQ(outcome.open, QXR_OK);
                    EXPECT_EQ(outcome.decodes, std::vector<int32_t>(2 * cut.pages, QXR_OK));
                }
                for (int32_t result : outcome.decodes) rowsLost |= result == QXR_ERR_CORRUPT;
                ASSERT_EQ(LiveBlocks(), blocks) << "stopped at " << count;
            }
        }
        EXPECT_EQ(rowsLost, cut.rowsAfterDirectories);
    }
}

TEST(HostileHost, EveryWayOfServingStaysInsideTheReportedBytes) {
    const Bytes file = ThreePages();
    const uint32_t size = uint32_t(file.size());
    using Style = HostileHost::Style;
    struct Case {
        const char* name;
        Style style;
        uint32_t step;
        uint32_t held;  // bytes the host can give
        int32_t open;
    };
    const Case cases[] = {
        {"whole file", Style::ReportsAll, 0, size, QXR_OK},
        {"what was asked", Style::ReportsAsked, 0, size, QXR_OK},
        {"more than the file", Style::OverReports, 0, size, QXR_OK},
        // Each read gets one call and so comes up short: the library refuses.
        {"a byte a call", Style::Grows, 1, size, QXR_ERR_FORMAT},
        {"64 bytes a call", Style::Grows, 64, size, QXR_ERR_FORMAT},
        {"nothing at all", Style::ReportsAll, 0, 0, QXR_ERR_FORMAT},
    };
    PluginLibrary& plugin = Plugin();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const long blocks = LiveBlocks();
        GuardedBuffer held(file.data(), c.held);
        held.Reveal(0);  // under the address sanitizer, unreported bytes are off limits
        HostileHost host{held, c.style, c.step};
        const Outcome outcome = Exercise(plugin, SourceOver(held, size, host));
        EXPECT_EQ(outcome.open, c.open);
        if (c.open == QXR_OK) {
            EXPECT_EQ(outcome.decodes, std::vector<int32_t>(6, QXR_OK));
        }
        EXPECT_EQ(LiveBlocks(), blocks);
    }
}

TEST(HostileHost, ChunkedHostsDecodeEveryPage) {
    // Hosts that read ahead in chunks do cover each request: every page
    // decodes, from a buffer that ends where the file ends.
    const Bytes file = ThreePages();
    PluginLibrary& plugin = Plugin();
    for (uint32_t chunk : {1u, 7u, 512u}) {
        SCOPED_TRACE(chunk);
        GuardedBuffer whole(file);
        whole.Reveal(0);
        struct ChunkHost {
            GuardedBuffer& held;
            uint32_t chunk;
            uint32_t served;
        } host{whole, chunk, 0};
        ImageSource source = {0,
                              "chunks.eps",
                              whole.data(),
                              uint32_t(file.size()),
                              [](void* user, uint32_t count, uint32_t* available) -> int32_t {
                                  auto& h = *static_cast<ChunkHost*>(user);
                                  if (!available) return 1;
                                  while (h.served < count && h.served < h.held.size()) {
                                      h.served = std::min<uint32_t>(uint32_t(h.held.size()),
                                                                    h.served + h.chunk);
                                  }
                                  h.held.Reveal(h.served);
                                  *available = h.served;
                                  return h.served >= count ? 1 : 0;
                              },
                              &host};
        const Outcome outcome = Exercise(plugin, source);
        EXPECT_EQ(outcome.open, QXR_OK);
        EXPECT_EQ(outcome.decodes, std::vector<int32_t>(6, QXR_OK));
    }
}

// ---- Sizes beyond 32 bits ------------------------------------------------------

// A one-pixel page whose size tags are then raised: the tags say a huge
// page, the file stays tiny, and nothing reads the missing pixels unless the
// decoder goes ahead.
Bytes Resized(TiffPage page, uint32_t width, uint32_t height) {
    page.width = 1;
    page.height = 1;
    Bytes tiff = fixture::BuildTiff({page});
    tiff = fixture::SetLongTag(tiff, 0, TIFFTAG_IMAGEWIDTH, width);
    tiff = fixture::SetLongTag(tiff, 0, TIFFTAG_IMAGELENGTH, height);
    tiff = fixture::SetLongTag(tiff, 0, TIFFTAG_ROWSPERSTRIP, height);
    return fixture::WrapDosEps(tiff);
}

TiffPage Kind(uint16_t bits, uint16_t samples, uint16_t photometric,
              uint16_t planar = PLANARCONFIG_CONTIG) {
    TiffPage page;
    page.bitsPerSample = bits;
    page.samplesPerPixel = samples;
    page.photometric = photometric;
    page.planar = planar;
    return page;
}

struct LimitCase {
    const char* name;
    TiffPage kind;
    uint32_t width;
    uint32_t height;
};

class BeyondLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(BeyondLimits, FailWithoutAllocatingOrWriting) {
    const LimitCase& c = GetParam();
    PluginLibrary& plugin = Plugin();
    fixture::OpenedImage image(plugin, Resized(c.kind, c.width, c.height));
    ASSERT_EQ(image.openResult(), QXR_OK);
    PageInfo page;
    ASSERT_EQ(plugin.QXR_GetPageInfo(image.decoder(), 0, &page), QXR_OK);
    ASSERT_EQ(uint32_t(page.width), c.width);
    ASSERT_EQ(uint32_t(page.height), c.height);

    const long blocks = LiveBlocks();
    fixture::ScriptedProgress progress;
    DecodeProgress record = progress.Record();
    DecodedPage out;
    memset(&out, 0xA5, sizeof out);
    EXPECT_EQ(plugin.QXR_PageDecode(image.decoder(), &record, &out), QXR_ERR_FAILED);
    const DecodedPage untouched = [] {
        DecodedPage p;
        memset(&p, 0xA5, sizeof p);
        return p;
    }();
    if (memcmp(&out, &untouched, sizeof out) != 0) {
        ADD_FAILURE() << "DecodedPage was written";
        if (out.handle) GlobalFree(out.handle);
    }
    EXPECT_EQ(LiveBlocks(), blocks) << "a block was allocated";
    EXPECT_TRUE(progress.calls().empty());

    static DecodeStartInfo start, startBefore;
    memset(&start, 0xA5, sizeof start);
    memset(&startBefore, 0xA5, sizeof startBefore);
    EXPECT_EQ(plugin.QXR_PageDecodeStart(image.decoder(), 0, &start), QXR_ERR_FAILED);
    EXPECT_EQ(memcmp(&start, &startBefore, sizeof start), 0) << "DecodeStartInfo was written";
    DecodeStepInfo step;
    EXPECT_EQ(plugin.QXR_PageDecodeStep(image.decoder(), &step), QXR_ERR_STATE);
}

const LimitCase kLimitCases[] = {
    // stride × height: 210000 × 70000 bytes.
    {"Rgb70000Square", Kind(8, 3, PHOTOMETRIC_RGB), 70000, 70000},
    // width × 8 (the stored row's room) is 2^32 + 8: 8 when cut to 32 bits.
    {"RowRoomWraps", Kind(1, 1, PHOTOMETRIC_MINISBLACK), 0x20000001u, 1},
    // stride × height is 2^32 + 65536: a small block when cut to 32 bits.
    {"BlockWrapsToSmall", Kind(8, 1, PHOTOMETRIC_MINISBLACK), 65536, 65537},
    // Only the RGBA raster is too big: width × height × 4 is 2^32 + 131072,
    // while the 8-bit block is about 1 GB.
    {"RasterWraps", Kind(8, 1, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_SEPARATE), 32768, 32769},
};

INSTANTIATE_TEST_SUITE_P(Pages, BeyondLimits, ::testing::ValuesIn(kLimitCases),
                         [](const ::testing::TestParamInfo<LimitCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(BeyondLimits, TileFarBiggerThanItsPageIsRefusedUpFront) {
    // A 32 x 32 page in one tile that claims to be 65536 pixels wide and
    // just too long for the limit: libtiff's RGBA reader would take a block
    // of that size for a 4 KiB raster.
    TiffPage page;
    page.width = page.height = 32;
    page.tileWidth = page.tileHeight = 32;
    page.compression = COMPRESSION_LZW;
    Bytes tiff = fixture::BuildTiff({page});
    tiff = fixture::SetLongTag(tiff, 0, TIFFTAG_TILEWIDTH, 65536);
    tiff =
        fixture::SetLongTag(tiff, 0, TIFFTAG_TILELENGTH, uint32_t(kDecodeBufferLimit / 65536 + 16));
    PluginLibrary& plugin = Plugin();
    fixture::OpenedImage image(plugin, fixture::WrapDosEps(tiff));
    ASSERT_EQ(image.openResult(), QXR_OK);
    ExpectWholeDecodeRefusedWithoutBlock(plugin, image.decoder(), QXR_ERR_FAILED);
    EXPECT_EQ(fixture::DecodeRows(plugin, image.decoder()).result, QXR_ERR_FAILED);
    DecodeStepInfo step;
    EXPECT_EQ(plugin.QXR_PageDecodeStep(image.decoder(), &step), QXR_ERR_STATE);
}

// What a decode holds is bounded by its page, whatever its one tile claims:
// a white 16384 x 16384 page in one tile decodes row by row in about what
// its stored page and bitmap take, and a tile of a gigabyte is refused
// before anything is decoded, over a page of its size or a 32 x 32 one.
TEST(BeyondLimits, TileBombsCostWhatTheirPageDoes) {
    PluginLibrary& plugin = Plugin();
    constexpr uint64_t kMost = uint64_t(256) << 20;
    for (const fixture::TileBomb& bomb : fixture::TileBombs()) {
        SCOPED_TRACE(bomb.name);
        fixture::OpenedImage image(plugin, fixture::BuildTileBomb(bomb));
        ASSERT_EQ(image.openResult(), QXR_OK);
        fixture::ResetPeakResident();
        const uint64_t before = fixture::PeakResidentBytes();
        static DecodeStartInfo start;
        const int32_t started = plugin.QXR_PageDecodeStart(image.decoder(), 0, &start);
        if (bomb.tileWidth == bomb.width) {
            ASSERT_EQ(started, QXR_OK);
            EXPECT_EQ(start.bitsPerPixel, 1);
            DecodeStepInfo step;
            int32_t rows = 0;
            while (rows < start.height &&
                   plugin.QXR_PageDecodeStep(image.decoder(), &step) == QXR_OK) {
                ++rows;
            }
            EXPECT_EQ(rows, start.height);
            EXPECT_EQ(step.row[0], 0) << "white is index 0 of WhiteIsZero";
        } else {
            EXPECT_EQ(started, QXR_ERR_FAILED);
            ExpectWholeDecodeRefusedWithoutBlock(plugin, image.decoder(), QXR_ERR_FAILED);
        }
        plugin.QXR_PageDecodeStop(image.decoder());
        const uint64_t peak = fixture::PeakResidentBytes();
        EXPECT_LT(peak > before ? peak - before : 0, kMost) << "bytes more at the peak";
    }
}

#if !defined(_WIN32)
void Hear(const char* text, void* context) {
    static_cast<std::vector<std::string>*>(context)->push_back(text);
}
#endif

TEST(BeyondLimits, LibraryBlockBeyondTheCapFailsTheDecodeCleanly) {
    if (!fixture::CanEncode(COMPRESSION_PIXARLOG)) GTEST_SKIP() << "no PixarLog codec";
    // libtiff's PixarLog codec takes a block of two bytes a sample for a
    // whole strip: here twice the page's own bitmap, just beyond the cap,
    // while every buffer of the plug-in stays within it.
    TiffPage page = Kind(8, 1, PHOTOMETRIC_MINISBLACK);
    page.compression = COMPRESSION_PIXARLOG;
    const uint32_t width = 65536;
    const uint32_t height = uint32_t(kDecodeBufferLimit / (2 * uint64_t(width))) + 16;
    PluginLibrary& plugin = Plugin();
    fixture::OpenedImage image(plugin, Resized(page, width, height));
    ASSERT_EQ(image.openResult(), QXR_OK);
#if !defined(_WIN32)
    std::vector<std::string> heard;
    NativeSetDebugListener(Hear, &heard);
#endif
    static DecodeStartInfo start;
    ASSERT_EQ(plugin.QXR_PageDecodeStart(image.decoder(), 0, &start), QXR_OK);
    DecodeStepInfo step;
    EXPECT_EQ(plugin.QXR_PageDecodeStep(image.decoder(), &step), QXR_ERR_CORRUPT);
#if !defined(_WIN32)
    NativeSetDebugListener(nullptr, nullptr);
    EXPECT_TRUE(std::any_of(
        heard.begin(), heard.end(),
        [](const std::string& text) { return text.find("byte limit") != std::string::npos; }))
        << "the cap did not refuse the block: " << ::testing::PrintToString(heard);
#endif
}

TEST(WithinLimits, VeryWideOneBitRowDecodesWholeAndRowByRow) {
    // 2^23 + 1 pixels: a 1 MB bitmap row and a 64 MB stored-row buffer.
    TiffPage page = Kind(1, 1, PHOTOMETRIC_MINISBLACK);
    page.width = (1u << 23) + 1;
    page.height = 1;
    page.compression = COMPRESSION_PACKBITS;
    page.samples.assign((page.width + 7) / 8, 0);
    for (size_t i = 0; i < page.samples.size(); i += 4096) page.samples[i] = uint8_t(i >> 12);
    page.samples.back() = 0x80;  // the last pixel, alone in its byte
    PluginLibrary& plugin = Plugin();
    fixture::OpenedImage image(plugin, fixture::BuildEps({page}));
    ASSERT_EQ(image.openResult(), QXR_OK);

    const long blocks = LiveBlocks();
    for (bool rows : {false, true}) {
        SCOPED_TRACE(rows ? "row by row" : "whole");
        const fixture::Decoded out = rows ? fixture::DecodeRows(plugin, image.decoder())
                                          : fixture::DecodeWhole(plugin, image.decoder());
        ASSERT_EQ(out.result, QXR_OK);
        ASSERT_EQ(out.dib.width(), int32_t(page.width));
        ASSERT_EQ(out.dib.bitCount(), 1);
        ASSERT_EQ(out.dib.stride(), ((page.width + 31) / 32) * 4);
        ASSERT_EQ(out.dib.bytes.size(), 40 + 2 * 4 + out.dib.stride());
        EXPECT_EQ(memcmp(out.dib.Row(0), page.samples.data(), page.samples.size()), 0);
    }
    EXPECT_EQ(LiveBlocks(), blocks);
}

// ---- Faults the fuzzer found ------------------------------------------------------

TEST(FuzzFound, JbigHeaderDeclaringAHugePictureFailsInsteadOfEndingTheProcess) {
    // jbigkit allocates the picture its header declares before decoding,
    // and calls abort() when the allocation fails. A 13 x 7 page whose
    // strip declares 2^32 - 1 x 2^32 - 2 pixels (2^61 bytes) ended the
    // viewer's process.
    TiffPage page;
    page.width = 13;
    page.height = 7;
    page.bitsPerSample = 1;
    page.photometric = PHOTOMETRIC_MINISWHITE;
    page.compression = COMPRESSION_JBIG;
    page.rowsPerStrip = page.height;
    if (!fixture::CanEncode(COMPRESSION_JBIG)) GTEST_SKIP() << "no JBIG codec";
    Bytes tiff = fixture::BuildTiff({page});
    const uint32_t strip = fixture::FindTag(tiff, 0, TIFFTAG_STRIPOFFSETS)->value;
    // The header as libtiff hands it to the codec: with the default fill
    // order, every byte's bits reversed. XD at bytes 4-7, YD at 8-11.
    const uint8_t huge[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE};
    for (int i = 0; i < 8; ++i) {
        uint8_t reversed = 0;
        for (int bit = 0; bit < 8; ++bit) reversed |= uint8_t(((huge[i] >> bit) & 1) << (7 - bit));
        tiff[strip + 4 + i] = reversed;
    }
    PluginLibrary& plugin = Plugin();
    fixture::OpenedImage image(plugin, fixture::WrapDosEps(tiff));
    ASSERT_EQ(image.openResult(), QXR_OK);
    ExpectWholeDecodeRefusedWithoutBlock(plugin, image.decoder(), QXR_ERR_CORRUPT);
    static DecodeStartInfo start;
    EXPECT_EQ(plugin.QXR_PageDecodeStart(image.decoder(), 0, &start), QXR_ERR_CORRUPT);
}

// ---- Nothing left behind -----------------------------------------------------------

Bytes Damaged(const std::function<Bytes(Bytes)>& damage) {
    TiffPage page;
    page.width = 9;
    page.height = 6;
    page.rowsPerStrip = 2;
    page.compression = COMPRESSION_LZW;
    TiffPage second = page;
    second.photometric = PHOTOMETRIC_YCBCR;
    second.samplesPerPixel = 3;
    second.compression = COMPRESSION_NONE;
    return fixture::WrapDosEps(damage(fixture::BuildTiff({page, second})));
}

struct Sequence {
    const char* name;
    std::function<Bytes()> file;
    std::function<void(PluginLibrary&, QxrDecoder)> work;  // with the image open; none: open fails
};

void DecodeAndFree(PluginLibrary& plugin, QxrDecoder decoder, int32_t stopAtRow, int32_t expected) {
    fixture::ScriptedProgress progress(stopAtRow);
    DecodeProgress record = progress.Record();
    DecodedPage out = {};
    EXPECT_EQ(plugin.QXR_PageDecode(decoder, &record, &out), expected);
    if (out.handle) {
        EXPECT_EQ(GlobalFree(out.handle), nullptr);
    }
}

TEST(NoLeaks, EverySequenceFreesWhatItAllocated) {
    const auto intact = [] { return Damaged([](Bytes t) { return t; }); };
    const Sequence sequences[] = {
        {"open refused", [] { return Damaged([](Bytes t) { return fixture::SetVersion(t, 43); }); },
         nullptr},
        {"open and close", intact, [](PluginLibrary&, QxrDecoder) {}},
        {"decode both pages", intact,
         [](PluginLibrary& plugin, QxrDecoder decoder) {
             PageInfo page;
             DecodeAndFree(plugin, decoder, 0, QXR_OK);
             ASSERT_EQ(plugin.QXR_GetPageInfo(decoder, 1, &page), QXR_OK);
             DecodeAndFree(plugin, decoder, 0, QXR_OK);
         }},
        {"decode stopped by the host", intact,
         [](PluginLibrary& plugin, QxrDecoder decoder) {
             DecodeAndFree(plugin, decoder, 3, QXR_ERR_ABORTED);
         }},
        {"rows that cannot be read",
         [] {
             return Damaged([](Bytes t) {
                 return fixture::SetLongTag(t, 0, TIFFTAG_STRIPOFFSETS, 0x7FFFFF00u);
             });
         },
         [](PluginLibrary& plugin, QxrDecoder decoder) {
             DecodeAndFree(plugin, decoder, 0, QXR_ERR_CORRUPT);
         }},
        {"raster that cannot be read",
         [] {
             return Damaged([](Bytes t) {
                 return fixture::SetLongTag(t, 1, TIFFTAG_STRIPOFFSETS, 0x7FFFFF00u);
             });
         },
         [](PluginLibrary& plugin, QxrDecoder decoder) {
             PageInfo page;
             ASSERT_EQ(plugin.QXR_GetPageInfo(decoder, 1, &page), QXR_OK);
             DecodeAndFree(plugin, decoder, 0, QXR_ERR_CORRUPT);
         }},
        {"rows left undelivered, no stop", intact,
         [](PluginLibrary& plugin, QxrDecoder decoder) {
             static DecodeStartInfo start;
             ASSERT_EQ(plugin.QXR_PageDecodeStart(decoder, 0, &start), QXR_OK);
             ASSERT_EQ(plugin.QXR_PageDecodeStart(decoder, 0, &start), QXR_OK);
             DecodeStepInfo step;
             EXPECT_EQ(plugin.QXR_PageDecodeStep(decoder, &step), QXR_OK);
         }},
        {"a page that fails to load, then the first again",
         [] {
             return Damaged(
                 [](Bytes t) { return fixture::SetShortTag(t, 1, TIFFTAG_COMPRESSION, 6); });
         },
         [](PluginLibrary& plugin, QxrDecoder decoder) {
             PageInfo page;
             EXPECT_EQ(plugin.QXR_GetPageInfo(decoder, 1, &page), QXR_ERR_FORMAT);
             ASSERT_EQ(plugin.QXR_GetPageInfo(decoder, 0, &page), QXR_OK);
             DecodeAndFree(plugin, decoder, 0, QXR_OK);
         }},
    };
    PluginLibrary& plugin = Plugin();
    for (const Sequence& s : sequences) {
        SCOPED_TRACE(s.name);
        const Bytes file = s.file();
        auto run = [&] {
            fixture::OpenedImage image(plugin, file);
            if (!s.work) {
                EXPECT_EQ(image.openResult(), QXR_ERR_FORMAT);
                return;
            }
            ASSERT_EQ(image.openResult(), QXR_OK);
            s.work(plugin, image.decoder());
        };
        run();  // the first round may set up the library's own state
        const long blocks = LiveBlocks();
#if !defined(_WIN32)
        // Freed blocks wait in glibc's per-thread caches and still count as
        // in use, so the count is taken once another round leaves it as it
        // was; a leak grows it every round and never settles.
        size_t heap = mallinfo2().uordblks;
        for (int settle = 0; settle < 4; ++settle) {
            run();
            const size_t now = mallinfo2().uordblks;
            if (now == heap) break;
            heap = now;
        }
#endif
        for (int i = 0; i < 5; ++i) run();
        EXPECT_EQ(LiveBlocks(), blocks);
#if !defined(_WIN32)
        EXPECT_EQ(mallinfo2().uordblks, heap);
#endif
    }
}

}  // namespace
