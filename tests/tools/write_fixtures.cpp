// SPDX-License-Identifier: MIT
// vellum_fixtures: writes EPS files made by the fixture builder, for the
// demonstration and for comparing the two builds' output.
//   vellum_fixtures sample OUT.eps      a small colour picture
//   vellum_fixtures catalogue DIR       every page kind the decoder handles
//   vellum_fixtures streamed DIR        the same with each directory before its
//                                       pixels, and three pages in one file
//   vellum_fixtures large OUT.eps       4000 x 3000 RGB, LZW: a decode that takes
//                                       long enough to be interrupted
#include <cstdio>
#include <string>

#include "tests/support/catalogue.h"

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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr,
                "usage: vellum_fixtures sample OUT.eps | catalogue DIR | streamed DIR | large "
                "OUT.eps\n");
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
