// SPDX-License-Identifier: MIT
// vellum_fixtures: writes EPS files made by the fixture builder, for the
// demonstration and for comparing the two builds' output.
//   vellum_fixtures sample OUT.eps      a small colour picture
//   vellum_fixtures catalogue DIR       every page kind the decoder handles
//   vellum_fixtures streamed DIR        the same with each directory before its
//                                       pixels, and three pages in one file
//   vellum_fixtures large OUT.eps       4000 x 3000 RGB, LZW: a decode that takes
//                                       long enough to be interrupted
//   vellum_fixtures previews DIR        DIR/shown: EPSI and Photoshop previews the
//                                       host reads; DIR/none: files with no preview
//                                       to show (plain PostScript, a metafile only,
//                                       a blank EPSI preview); DIR/damaged: previews
//                                       the host refuses
//   vellum_fixtures limits DIR          pages of few bytes and many pixels:
//                                       repeated.eps (32 x 2 * 10^8, one stored row),
//                                       fax.eps (a G4 page that claims 30000 x
//                                       30000), under.eps (16000 x 16000 from one
//                                       row, just under the host's limit),
//                                       narrow.eps (1 x 2^27, over the limit by its rows) and
//                                       runs.eps (its rows repeated 7 times)
#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/catalogue.h"
#include "tests/support/preview_fixtures.h"

namespace {

bool Write(const std::string& path, const fixture::Bytes& bytes) {
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) {
        perror(path.c_str());
        return false;
    }
    const bool ok = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return fclose(file) == 0 && ok;
}

// A picture with something in every corner, so that a flip or a swap shows.
fixture::Bytes Pattern(int32_t width, int32_t height, int channels, int levels) {
    fixture::Bytes values;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                const int value = (x * 3 / width + y * 2 / height * 3 + c * 2) % 6;
                values.push_back(uint8_t(value * (levels - 1) / 5));
            }
        }
    }
    return values;
}

int WritePreviews(const std::string& where) {
    const std::string shown = where + "/shown", none = where + "/none";
    std::error_code ignored;
    std::filesystem::create_directories(shown, ignored);
    std::filesystem::create_directories(none, ignored);
    int written = 0;
    auto put = [&](const std::string& path, const fixture::Bytes& bytes) {
        if (Write(path, bytes)) ++written;
    };
    for (const int depth : {1, 2, 4, 8}) {
        fixture::EpsiOptions epsi;
        epsi.width = 150 + depth;
        epsi.height = 90;
        epsi.depth = depth;
        epsi.values = Pattern(epsi.width, epsi.height, 1, 1 << depth);
        epsi.dosEps = depth == 4;
        put(shown + "/epsi-" + std::to_string(depth) + "bit.eps", fixture::BuildEpsi(epsi));
    }
    fixture::EpsiOptions wide;
    wide.width = wide.height = 120;
    wide.boxWidth = 300;
    wide.boxHeight = 100;
    wide.values = Pattern(120, 120, 1, 256);
    put(shown + "/epsi-box-proportions.eps", fixture::BuildEpsi(wide));
    for (const uint16_t resource : {1036, 1033}) {
        for (const bool jpeg : {true, false}) {
            fixture::PhotoshopOptions photoshop;
            photoshop.width = 160;
            photoshop.height = 106;
            photoshop.rgb = Pattern(160, 106, 3, 256);
            photoshop.resource = resource;
            photoshop.jpeg = jpeg;
            put(shown + "/photoshop-" + std::to_string(resource) + (jpeg ? "-jpeg" : "-raw") +
                    ".eps",
                fixture::BuildPhotoshopEps(photoshop));
        }
    }
    const std::string plain =
        "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 200 100\n%%EndComments\n"
        "0 setgray 20 20 60 60 rectfill\nshowpage\n%%EOF\n";
    put(none + "/plain.eps", fixture::Bytes(plain.begin(), plain.end()));
    put(none + "/metafile-only.eps", fixture::BuildMetafileEps());
    fixture::EpsiOptions blank;
    blank.width = 64;
    blank.height = 32;
    blank.depth = 1;
    blank.values.assign(64 * 32, 1);
    put(none + "/epsi-blank.eps", fixture::BuildEpsi(blank));
    // Damaged previews, refused as a damaged TIFF is.
    const std::string damaged = where + "/damaged";
    std::filesystem::create_directories(damaged, ignored);
    fixture::PhotoshopOptions scans;
    scans.width = scans.height = 16;
    scans.rgb = Pattern(16, 16, 3, 256);
    scans.manyScans = true;
    put(damaged + "/photoshop-190-scans.eps", fixture::BuildPhotoshopEps(scans));
    const fixture::Bytes epsi = fixture::BuildEpsi(wide);
    std::string text(epsi.begin(), epsi.end());
    auto changed = [&](const std::string& from, const std::string& to) {
        std::string copy = text;
        copy.replace(copy.find(from), from.size(), to);
        return fixture::Bytes(copy.begin(), copy.end());
    };
    put(damaged + "/epsi-hex-width.eps", changed("%%BeginPreview: 120", "%%BeginPreview: 0x78"));
    // Its last row and %%EndPreview gone; hex letters in the comments after.
    const size_t end = text.find("%%EndPreview");
    const size_t lastRow = text.rfind('\n', end - 2) + 1;
    put(damaged + "/epsi-row-short.eps",
        changed(text.substr(lastRow, end + 13 - lastRow),
                "%%BeginProlog\n%%" + std::string(240, 'B') + "\n"));
    printf("%d files in %s\n", written, where.c_str());
    return written == 15 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr,
                "usage: vellum_fixtures sample OUT.eps | catalogue DIR | streamed DIR | large "
                "OUT.eps | previews DIR | limits DIR\n");
        return 2;
    }
    const std::string what = argv[1], where = argv[2];
    if (what == "sample") return Write(where, fixture::SampleEps()) ? 0 : 1;
    if (what == "large") {
        fixture::TiffPage page;
        page.width = 4000;
        page.height = 3000;
        page.samplesPerPixel = 3;
        page.photometric = PHOTOMETRIC_RGB;
        page.compression = COMPRESSION_LZW;
        page.samples.resize(size_t(page.width) * page.height * 3);
        for (size_t i = 0; i < page.samples.size(); ++i)
            page.samples[i] = uint8_t(i / 3 % page.width / 16 + i % 3 * 80);
        return Write(where, fixture::WrapDosEps(fixture::BuildTiff({page}))) ? 0 : 1;
    }
    if (what == "previews") return WritePreviews(where);
    if (what == "limits") {
        const auto repeated = [](uint32_t width, float repeat, uint16_t bits) {
            fixture::TiffPage page;
            page.bitsPerSample = bits;
            page.width = width;
            page.height = 1;
            page.xResolution = repeat;
            page.yResolution = 1;
            page.resolutionUnit = RESUNIT_INCH;
            return fixture::WrapDosEps(fixture::BuildTiff({page}));
        };
        fixture::TiffPage fax;
        fax.bitsPerSample = 1;
        fax.photometric = PHOTOMETRIC_MINISWHITE;
        fax.compression = COMPRESSION_CCITTFAX4;
        fax.rowsPerStrip = 16;
        fixture::Bytes claimed = fixture::BuildTiff({fax});
        claimed = fixture::SetLongTag(claimed, 0, TIFFTAG_IMAGEWIDTH, 30000);
        claimed = fixture::SetLongTag(claimed, 0, TIFFTAG_IMAGELENGTH, 30000);
        claimed = fixture::SetLongTag(claimed, 0, TIFFTAG_ROWSPERSTRIP, 30000);
        fixture::TiffPage runs;
        runs.width = 300;
        runs.height = 40;
        runs.samplesPerPixel = 3;
        runs.photometric = PHOTOMETRIC_RGB;
        runs.xResolution = 700;
        runs.yResolution = 100;
        runs.resolutionUnit = RESUNIT_INCH;
        return Write(where + "/repeated.eps", repeated(32, 2e8f, 1)) &&
                       Write(where + "/fax.eps", fixture::WrapDosEps(claimed)) &&
                       Write(where + "/under.eps", repeated(16000, 16000, 8)) &&
                       Write(where + "/narrow.eps", repeated(1, 134217728.f, 8)) &&
                       Write(where + "/runs.eps", fixture::BuildEps({runs}))
                   ? 0
                   : 1;
    }
    if (what != "catalogue" && what != "streamed") return 2;
    const bool streamed = what == "streamed";
    int written = 0;
    if (streamed) {
        if (!Write(where + "/threePages.eps", fixture::ThreePagesEps())) return 1;
        ++written;
    }
    for (const fixture::CatalogueEntry& entry : fixture::Catalogue()) {
        fixture::Bytes eps;
        try {
            const fixture::Bytes tiff = fixture::BuildTiff({entry.page}, entry.order);
            eps = fixture::WrapDosEps(streamed ? fixture::DirectoriesFirst(tiff) : tiff);
        } catch (const std::exception&) {
            continue;  // a layout this libtiff's writer refuses
        }
        if (!Write(where + "/" + entry.name + ".eps", eps)) return 1;
        ++written;
    }
    printf("%d files in %s\n", written, where.c_str());
    return 0;
}
