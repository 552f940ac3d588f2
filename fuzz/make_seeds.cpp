// SPDX-License-Identifier: MIT
// Writes the fuzz seed corpus: the shared catalogue of page kinds and more
// layouts, codecs and containers from the fixture builder, all wrapped in
// DOS-EPS, some damaged, some under other host behaviours, plus the TIFF
// previews of the real files when their folder is there.
//
//   vellum_fuzz_seeds OUT_DIR [REAL_FILES_DIR]
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/catalogue.h"
#include "tests/support/fixture_builder.h"

using fixture::ByteOrder;
using fixture::Bytes;
using fixture::TiffPage;

namespace {

// The fuzz target's control bytes (see fuzz_decoder.cpp).
struct Control {
    uint8_t flags = 0;
    uint8_t chunk = 0;
    // Goes into the seed low byte first, so 0x8000 is written as the bytes 00 80.
    uint16_t stopFraction = 0;
    uint8_t abortRow = 0;
};

// Set by main before anything is written; Write puts every seed in this folder.
std::string outDir;
// Numbers the seeds across all the functions below, which keeps file names apart when the
// descriptive part repeats: the resolution seeds of one page kind all share the same name.
int written = 0;
std::string skipped;  // combinations this libtiff's writer refused

// A seed is the five control bytes followed directly by the file, so any change to Control's
// layout must be made here and in the fuzz target together.
void Write(const std::string& name, const Bytes& file, Control control = {}) {
    char prefix[16];
    // Padding to four digits makes a sorted listing follow the order of writing: the eighth seed
    // starts with 0007-.
    snprintf(prefix, sizeof prefix, "%04d-", written++);
    std::ofstream out(outDir + "/" + prefix + name, std::ios::binary);
    // Shifts split the 16-bit value, so the seed's bytes are the same whatever the byte order of
    // the machine that makes it.
    const uint8_t head[5] = {control.flags, control.chunk, uint8_t(control.stopFraction),
                             uint8_t(control.stopFraction >> 8), control.abortRow};
    out.write(reinterpret_cast<const char*>(head), sizeof head);
    out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    // A stream that failed to open ignores the writes and stays failed, so this one test covers
    // opening as well as writing.
    if (!out) throw std::runtime_error("cannot write " + outDir + "/" + name);
}

// Builds and writes; a combination this libtiff refuses is left out.
bool Try(const std::string& name, const std::vector<TiffPage>& pages,
         ByteOrder order = ByteOrder::Little, const fixture::EpsOptions& options = {}) {
    try {
        // BuildEps finishes before Write is entered, so a refused combination uses up no number
        // and leaves no partial file.
        Write(name, fixture::BuildEps(pages, order, options));
        return true;
    } catch (const std::exception& error) {
        // The leading space separates the names in the list that main prints straight after its
        // colon.
        skipped += " " + name;
        return false;
    }
}

// The common starting point for the pages below: callers change only the fields they want to
// exercise and leave the rest at these values or at TiffPage's defaults.
TiffPage Page(uint16_t bits, uint16_t samples, uint16_t photometric,
              uint16_t compression = COMPRESSION_NONE) {
    TiffPage page;
    page.width = 13;  // odd, so rows end inside a byte and inside a word
    page.height = 7;
    page.bitsPerSample = bits;
    page.samplesPerPixel = samples;
    page.photometric = photometric;
    page.compression = compression;
    // A palette page needs a colour map to match its bit depth, so a caller that changes
    // bitsPerSample afterwards would have to rebuild the map too.
    if (photometric == PHOTOMETRIC_PALETTE) page.colorMap = fixture::MakeColorMap(bits, 7);
    return page;
}

// The numbers are the TIFF tag values: an RGB page of 8 bits with LZW and the kind "codec" becomes
// codec-b8-s3-p2-c5. Orientation, predictor, resolution and byte order aren't in it, so callers
// tell those apart by the kind or leave it to the seed's number.
std::string Name(const char* kind, const TiffPage& page) {
    char text[96];
    snprintf(text, sizeof text, "%s-b%u-s%u-p%u-c%u", kind, page.bitsPerSample,
             page.samplesPerPixel, page.photometric, page.compression);
    return text;
}

void SharedCatalogue() {
    for (const fixture::CatalogueEntry& entry : fixture::Catalogue()) {
        // Each entry brings its own byte order; one that the writer refuses ends up in the skipped
        // list and the loop goes on.
        Try("catalogue-" + entry.name, {entry.page}, entry.order);
    }
}

void MoreKinds() {
    // Sample layouts of both paths, uncompressed, both byte orders.
    struct Layout {
        uint16_t bits, samples, photometric;
    };
    const Layout layouts[] = {
        {1, 1, PHOTOMETRIC_MINISWHITE},  {1, 1, PHOTOMETRIC_MINISBLACK},
        {2, 1, PHOTOMETRIC_MINISBLACK},  {4, 1, PHOTOMETRIC_MINISWHITE},
        {8, 1, PHOTOMETRIC_MINISBLACK},  {12, 1, PHOTOMETRIC_MINISBLACK},
        {16, 1, PHOTOMETRIC_MINISBLACK}, {1, 1, PHOTOMETRIC_PALETTE},
        {2, 1, PHOTOMETRIC_PALETTE},     {4, 1, PHOTOMETRIC_PALETTE},
        {8, 1, PHOTOMETRIC_PALETTE},     {8, 2, PHOTOMETRIC_MINISBLACK},
        {8, 3, PHOTOMETRIC_RGB},         {12, 3, PHOTOMETRIC_RGB},
        {16, 3, PHOTOMETRIC_RGB},        {16, 3, PHOTOMETRIC_MINISWHITE},
        {4, 4, PHOTOMETRIC_RGB},         {8, 4, PHOTOMETRIC_RGB},
        {8, 4, PHOTOMETRIC_SEPARATED},   {3, 1, PHOTOMETRIC_MINISBLACK},
        {5, 3, PHOTOMETRIC_RGB},         {10, 1, PHOTOMETRIC_MINISBLACK},
        {8, 5, PHOTOMETRIC_SEPARATED},   {8, 3, PHOTOMETRIC_YCBCR},
        {8, 3, PHOTOMETRIC_CIELAB},      {8, 1, PHOTOMETRIC_MASK},
        {4, 3, PHOTOMETRIC_RGB},         {1, 3, PHOTOMETRIC_RGB},
        {8, 1, PHOTOMETRIC_RGB},         {8, 3, PHOTOMETRIC_MINISBLACK},
        {16, 4, PHOTOMETRIC_SEPARATED},  {1, 4, PHOTOMETRIC_SEPARATED},
        {16, 2, PHOTOMETRIC_MINISBLACK}, {8, 2, PHOTOMETRIC_PALETTE},
    };
    for (const Layout& layout : layouts) {
        TiffPage page = Page(layout.bits, layout.samples, layout.photometric);
        // RGB uses three samples, so the fourth has to be declared as an extra one. The four
        // samples of a SEPARATED page are all inks and get no such entry.
        if (layout.samples == 4 && layout.photometric == PHOTOMETRIC_RGB) {
            page.extraSamples = {EXTRASAMPLE_ASSOCALPHA};
        }
        // Gray or a palette index takes one sample, which leaves the second as alpha.
        if (layout.samples == 2) page.extraSamples = {EXTRASAMPLE_UNASSALPHA};
        // The same page is built twice, and "ii" and "mm" are the marks with which a TIFF states
        // its byte order.
        Try(Name("layout-ii", page), {page});
        Try(Name("layout-mm", page), {page}, ByteOrder::Big);
    }

    // Every compression this libtiff can write, on the pages it suits.
    const uint16_t compressions[] = {
        COMPRESSION_LZW,           COMPRESSION_PACKBITS,  COMPRESSION_DEFLATE,
        COMPRESSION_ADOBE_DEFLATE, COMPRESSION_JPEG,      COMPRESSION_CCITTRLE,
        COMPRESSION_CCITTFAX3,     COMPRESSION_CCITTFAX4, COMPRESSION_CCITTRLEW,
        COMPRESSION_PIXARLOG,      COMPRESSION_SGILOG,    COMPRESSION_SGILOG24,
        COMPRESSION_JBIG,          COMPRESSION_LZMA,      COMPRESSION_ZSTD,
        COMPRESSION_WEBP};
    for (uint16_t compression : compressions) {
        // A codec missing from this libtiff is passed over here, so it doesn't appear among the
        // refused names.
        if (!fixture::CanEncode(compression)) continue;
        std::vector<TiffPage> pages;
        switch (compression) {
            case COMPRESSION_CCITTRLE:
            case COMPRESSION_CCITTFAX3:
            case COMPRESSION_CCITTFAX4:
            case COMPRESSION_CCITTRLEW:
            case COMPRESSION_JBIG:
                // These codecs code bilevel pictures, so a single page of one bit and one sample
                // is all they get.
                pages = {Page(1, 1, PHOTOMETRIC_MINISWHITE, compression)};
                break;
            case COMPRESSION_JPEG:
                pages = {Page(8, 1, PHOTOMETRIC_MINISBLACK, compression),
                         Page(8, 3, PHOTOMETRIC_RGB, compression),
                         Page(8, 3, PHOTOMETRIC_YCBCR, compression)};
                // JPEG works in blocks of 8 by 8, or 16 by 16 pixels where chroma is halved both
                // ways; this size fills them exactly, which 13 by 7 would not.
                for (TiffPage& page : pages) page.width = 16, page.height = 16;
                break;
            case COMPRESSION_SGILOG:
            case COMPRESSION_SGILOG24: {
                TiffPage page = Page(32, 3, PHOTOMETRIC_LOGLUV, compression);
                page.sampleFormat = SAMPLEFORMAT_IEEEFP;
                TiffPage gray = Page(32, 1, PHOTOMETRIC_LOGL, COMPRESSION_SGILOG);
                gray.sampleFormat = SAMPLEFORMAT_IEEEFP;
                pages = {page};
                // The gray page is built with COMPRESSION_SGILOG in either pass, so adding it for
                // SGILOG24 as well would only repeat the same seed.
                if (compression == COMPRESSION_SGILOG) pages.push_back(gray);
                break;
            }
            case COMPRESSION_PIXARLOG:
                pages = {Page(8, 3, PHOTOMETRIC_RGB, compression),
                         Page(16, 1, PHOTOMETRIC_MINISBLACK, compression)};
                break;
            default:
                // Not every codec that lands here takes all five pages: WebP, for one, wants 8-bit
                // samples in threes or fours. Try drops the pages that don't fit.
                pages = {Page(1, 1, PHOTOMETRIC_MINISBLACK, compression),
                         Page(8, 1, PHOTOMETRIC_PALETTE, compression),
                         Page(8, 3, PHOTOMETRIC_RGB, compression),
                         Page(16, 3, PHOTOMETRIC_RGB, compression),
                         Page(8, 4, PHOTOMETRIC_SEPARATED, compression)};
        }
        for (const TiffPage& page : pages) {
            Try(Name("codec", page), {page});
            if (compression == COMPRESSION_LZW || compression == COMPRESSION_DEFLATE ||
                compression == COMPRESSION_ADOBE_DEFLATE) {
                TiffPage predicted = page;
                predicted.predictor = PREDICTOR_HORIZONTAL;
                // Horizontal prediction takes differences between whole samples, so the 1-bit page
                // is left out: of the five pages, four get a predicted twin.
                if (page.bitsPerSample >= 8) Try(Name("predictor", predicted), {predicted});
            }
        }
    }

    // Orientations on the RGBA path and of 8-bit rows.
    for (uint16_t orientation = 1; orientation <= 8; ++orientation) {
        for (TiffPage page : {Page(8, 1, PHOTOMETRIC_MINISBLACK), Page(8, 3, PHOTOMETRIC_YCBCR)}) {
            // The loop covers the eight values TIFF defines; 9, which lies outside them, is
            // patched in by Damaged. The page is a copy, so nothing carries over to the next
            // round.
            page.orientation = orientation;
            Try(Name(("orientation" + std::to_string(orientation)).c_str(), page), {page});
        }
    }

    // Resolutions: row repetition and the ratios around it.
    const float ratios[][2] = {{144, 72}, {300, 150}, {200, 72}, {100, 72}, {216, 72}, {300, 0}};
    for (const auto& ratio : ratios) {
        TiffPage page = Page(8, 1, PHOTOMETRIC_MINISBLACK);
        // The x resolution comes first: 144/72 and 300/150 are exactly 2 and 216/72 is 3, while
        // 200/72 (about 2.78) and 100/72 (about 1.39) fall between whole numbers, and 300/0 has no
        // ratio at all.
        page.xResolution = ratio[0];
        page.yResolution = ratio[1];
        Try(Name("resolution", page), {page});
        TiffPage rgba = Page(8, 3, PHOTOMETRIC_YCBCR);
        rgba.xResolution = ratio[0];
        rgba.yResolution = ratio[1];
        Try(Name("resolution-rgba", rgba), {rgba});
    }

    // Tiles and separate planes: the RGBA path.
    {
        TiffPage tiled = Page(8, 3, PHOTOMETRIC_RGB);
        // 40 by 20 in tiles of 16 needs three across and two down, with 8 columns used in the last
        // column of tiles and 4 rows in the last row.
        tiled.width = 40;
        tiled.height = 20;
        tiled.tileWidth = tiled.tileHeight = 16;
        Try("tiled-rgb", {tiled});
        tiled.compression = COMPRESSION_LZW;
        Try("tiled-rgb-lzw", {tiled}, ByteOrder::Big);
        TiffPage tiledGray = Page(8, 1, PHOTOMETRIC_MINISBLACK);
        // One pixel more than a tile each way: four tiles, of which the corner one holds a single
        // pixel of the picture.
        tiledGray.width = tiledGray.height = 17;
        tiledGray.tileWidth = tiledGray.tileHeight = 16;
        Try("tiled-gray", {tiledGray});
        TiffPage planar = Page(8, 3, PHOTOMETRIC_RGB);
        planar.planar = PLANARCONFIG_SEPARATE;
        Try("planar-rgb", {planar});
        planar.compression = COMPRESSION_PACKBITS;
        Try("planar-rgb-packbits", {planar}, ByteOrder::Big);
        TiffPage planarCmyk = Page(8, 4, PHOTOMETRIC_SEPARATED);
        planarCmyk.planar = PLANARCONFIG_SEPARATE;
        Try("planar-cmyk", {planarCmyk});
    }

    // Strips of several rows, and single-row strips.
    for (uint32_t rows : {1u, 3u, 100u}) {
        TiffPage page = Page(8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW);
        // The page has 7 rows, so 1 gives seven strips, 3 gives strips of 3, 3 and 1 rows, and 100
        // is more than the page has and gives one strip.
        page.rowsPerStrip = rows;
        Try("strips" + std::to_string(rows), {page});
    }

    // Several pages of different kinds, in both byte orders.
    {
        TiffPage palette = Page(4, 1, PHOTOMETRIC_PALETTE);
        TiffPage rgb = Page(8, 3, PHOTOMETRIC_RGB, COMPRESSION_PACKBITS);
        rgb.orientation = 4;
        TiffPage gray = Page(1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4);
        TiffPage ycbcr = Page(8, 3, PHOTOMETRIC_YCBCR);
        TiffPage cmyk = Page(8, 4, PHOTOMETRIC_SEPARATED, COMPRESSION_LZW);
        // Neighbouring pages differ in sample count, photometric and compression, so state kept
        // from one page would not suit the next.
        Try("multipage", {palette, rgb, gray, ycbcr, cmyk});
        Try("multipage-mm", {rgb, cmyk, palette}, ByteOrder::Big);
    }

    // The container: the TIFF first, a long PostScript part, trailing bytes,
    // a header that lies about the TIFF length.
    {
        const TiffPage page = Page(8, 3, PHOTOMETRIC_RGB);
        fixture::EpsOptions first;
        first.tiffFirst = true;
        Try("eps-tiff-first", {page}, ByteOrder::Little, first);
        fixture::EpsOptions trailing;
        trailing.trailing = Bytes(64, 0x25);
        // The file still holds the complete TIFF; only the length stated for it is wrong.
        trailing.tiffLength = 1;
        trailing.checksum = 0x1234;
        Try("eps-trailing", {page}, ByteOrder::Big, trailing);
        fixture::EpsOptions noPreview;
        noPreview.tiffOffset = 0;
        Try("eps-no-preview", {page}, ByteOrder::Little, noPreview);
    }
}

// Damage the writer refuses to make, and the same files under hostile hosts.
void Damaged() {
    // Both pages are sound and the damage is patched into their bytes afterwards. The index passed
    // to the helpers below picks the page: 0 is this LZW one, 1 the uncompressed gray one.
    TiffPage rgb = Page(8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW);
    // Seven rows make four strips, the last with a single row.
    rgb.rowsPerStrip = 2;
    TiffPage gray = Page(8, 1, PHOTOMETRIC_MINISBLACK);
    Bytes tiff;
    try {
        tiff = fixture::BuildTiff({rgb, gray});
    } catch (const std::exception&) {
        // Without this base file there is nothing to damage, so the host seeds are left out too
        // and main carries on.
        return;
    }
    // Wrapping comes after the patching, so the damage sits inside the TIFF while the container
    // around it is built as usual.
    auto eps = [](const Bytes& section) { return fixture::WrapDosEps(section); };
    try {
        // Unlike the seeds made through Try, these share one handler: the first exception ends the
        // whole list, host seeds included, and is reported below.
        Write("damage-loop", eps(fixture::LoopDirectories(tiff)));
        Write("damage-next-past-end", eps(fixture::SetNextDirectory(tiff, 0, 0x7FFFFFF0)));
        // 43 is the version number of BigTIFF, here on a file laid out as a classic TIFF.
        Write("damage-version", eps(fixture::SetVersion(tiff, 43)));
        Write("damage-no-compression", eps(fixture::RemoveTag(tiff, 0, TIFFTAG_COMPRESSION)));
        Write("damage-no-width", eps(fixture::RemoveTag(tiff, 1, TIFFTAG_IMAGEWIDTH)));
        Write("damage-orientation9", eps(fixture::SetShortTag(tiff, 0, TIFFTAG_ORIENTATION, 9)));
        // 6 is the old style of JPEG, while the strips still hold LZW data.
        Write("damage-compression6", eps(fixture::SetShortTag(tiff, 0, TIFFTAG_COMPRESSION, 6)));
        // 70000 doesn't fit a 16-bit SHORT, hence the long tag; the pixel data remains that of a
        // page 13 wide.
        Write("damage-huge-width", eps(fixture::SetLongTag(tiff, 1, TIFFTAG_IMAGEWIDTH, 70000)));
        Write("damage-huge-length",
              eps(fixture::SetLongTag(tiff, 1, TIFFTAG_IMAGELENGTH, 0x40000000)));
        Write("damage-strip-offset",
              eps(fixture::SetLongTag(tiff, 1, TIFFTAG_STRIPOFFSETS, 0xFFFFFF00)));
        // The stored rows have 13 bytes, but at 16 bits a reader expects 26, so the page claims
        // 182 bytes where 91 were written.
        Write("damage-bits", eps(fixture::SetShortTag(tiff, 1, TIFFTAG_BITSPERSAMPLE, 16)));
        Write("damage-samples", eps(fixture::SetShortTag(tiff, 1, TIFFTAG_SAMPLESPERPIXEL, 4)));
        Write("damage-truncated", eps(fixture::Truncate(tiff, tiff.size() / 2)));
        // Eight bytes are just the TIFF header, whose offset to the first directory then points
        // past the end.
        Write("damage-header-only", eps(fixture::Truncate(tiff, 8)));
        // Here the cut comes after the wrapping, so the container's header is whole and only two
        // bytes follow it.
        Write("damage-mark-only", fixture::Truncate(eps(tiff), fixture::kEpsHeaderSize + 2));

        // Host behaviours: chunks, one chunk a call, a byte a call, stopping
        // short, a refused probe, an aborting progress callback.
        const Bytes file = eps(tiff);
        // From here the file itself is sound and the braces fill Control in order: flags, chunk,
        // stopFraction, abortRow.
        Write("host-chunks7", file, {1, 6, 0, 0});
        Write("host-one-per-call", file, {2, 63, 0, 0});
        Write("host-byte-a-call", file, {3, 0, 0, 0});
        // 0x8000 is half of 0x10000, and the 0xF000 of the next seed is fifteen sixteenths of it.
        Write("host-stops-half", file, {4, 0, 0x8000, 0});
        Write("host-stops-late", file, {5, 15, 0xF000, 0});
        Write("host-refuses-probe", file, {8, 0, 0, 0});
        Write("host-switch-page", file, {16, 0, 0, 0});
        Write("host-no-callback", file, {32 | 64, 0, 0, 0});
        Write("host-abort-row3", file, {0, 0, 0, 3});
        // A file still arriving with its directories first: a few bytes a
        // call, and each failed operation tried again.
        Write("host-trickle", eps(fixture::DirectoriesFirst(tiff)), {2, 20, 0, 0});
        Write("host-trickle-three-pages", fixture::ThreePagesEps(), {2, 4, 0, 0});
    } catch (const std::exception& error) {
        fprintf(stderr, "make_seeds: damage: %s\n", error.what());
    }
}

// A file that can't be opened reads as empty; no exception is thrown.
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The real files' TIFF previews, each rewrapped after a short PostScript part
// so that the seeds stay small; a small file is added whole as well.
void RealFiles(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    // A missing folder is no error, since the real files are optional.
    if (!dir) return;
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // The length test keeps the position given to compare in range and drops a file called
        // just ".eps". The match is case-sensitive, so A.EPS is passed over. Names come in
        // readdir's order, which isn't sorted, so the numbers of these seeds can differ between
        // machines.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".eps") == 0) names.push_back(name);
    }
    closedir(dir);
    for (const std::string& name : names) {
        const Bytes file = ReadFile(folder + "/" + name);
        if (file.size() <= 65536) Write("real-" + name, file);
        // The header fields read next lie within these first bytes, so this test has to come
        // before them.
        if (file.size() < fixture::kEpsHeaderSize) continue;
        // Bytes 20 and 24 of a DOS-EPS header hold the offset and length of the TIFF. In a plain
        // text EPS the same bytes are characters, and four of them read as an offset in the
        // hundreds of millions, which takes the branch below.
        const uint32_t offset = fixture::EpsHeaderField(file, 20);
        const uint32_t length = fixture::EpsHeaderField(file, 24);
        if (offset == 0 || offset >= file.size()) {
            // With no preview to cut out, the first 4096 bytes stand in for the file, or all of it
            // when it is shorter.
            Write("real-head-" + name,
                  Bytes(file.begin(), file.begin() + std::min<size_t>(file.size(), 4096)));
            continue;
        }
        // Widened before the addition so that a large length doesn't wrap at 32 bits, then cut at
        // the end of the file: offset 100 and length 5000 in a file of 3000 bytes give 3000, a
        // preview of 2900 bytes. As offset is below the file size, end is never before it.
        const size_t end = std::min<size_t>(file.size(), size_t(offset) + length);
        Write("real-preview-" + name,
              fixture::WrapDosEps(Bytes(file.begin() + offset, file.begin() + long(end))));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s OUT_DIR [REAL_FILES_DIR]\n", argv[0]);
        return 2;
    }
    outDir = argv[1];
    // The result isn't looked at because the folder may well exist from an earlier run. Only the
    // last part of the path is created.
    mkdir(outDir.c_str(), 0777);
    try {
        SharedCatalogue();
        MoreKinds();
        Damaged();
        // Run last, so that the optional folder doesn't shift the numbers of the other seeds.
        if (argc > 2) RealFiles(argv[2]);
    } catch (const std::exception& error) {
        // Try and Damaged handle their own exceptions; a write that fails in RealFiles is one that
        // arrives here.
        fprintf(stderr, "make_seeds: %s\n", error.what());
        return 1;
    }
    printf("make_seeds: %d seeds in %s\n", written, outDir.c_str());
    // Refusals are listed but don't change the exit status, since they depend on what the
    // installed libtiff can write.
    if (!skipped.empty()) printf("make_seeds: the writer refused:%s\n", skipped.c_str());
    return 0;
}
