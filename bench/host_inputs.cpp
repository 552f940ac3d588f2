// SPDX-License-Identifier: MIT
// The inputs of the whole-process benchmark (scripts/bench-host.sh), written
// into FOLDER: each page as a DOS-EPS file, whose PostScript is a page
// Ghostscript renders, and as its bare TIFF section for ImageMagick.
//
//   vellum_bench_inputs FOLDER [BATCH]
//
//   letter-rgb, letter-1bit   612 x 792 (a letter page at 72 dpi), LZW / G4
//   large-rgb, large-g4       4000 x 2667, uncompressed RGB / G4
//   tiny                      16 x 12, for the memory every run needs
//   batch/eps, batch/tif      BATCH small previews (default 2000), the two
//                             letter pages taking turns
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/pages.h"
#include "tests/support/fixture_builder.h"

namespace {

const bench::Layout kRgbLzw = {"rgb24-lzw",     "",    8,   3, PHOTOMETRIC_RGB,
                               COMPRESSION_LZW, false, true};
const bench::Layout kRgbNone = {"rgb24-none",     "",    8,   3, PHOTOMETRIC_RGB,
                                COMPRESSION_NONE, false, true};
const bench::Layout kBilevelG4 = {"bilevel-g4",          "",    1,   1, PHOTOMETRIC_MINISWHITE,
                                  COMPRESSION_CCITTFAX4, false, true};

bool Write(const std::string& path, const fixture::Bytes& bytes) {
    FILE* file = fopen(path.c_str(), "wb");
    bool ok = file && fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (file && fclose(file) != 0) ok = false;
    if (!ok)
        fprintf(stderr, "vellum_bench_inputs: cannot write %s: %s\n", path.c_str(),
                strerror(errno));
    return ok;
}

bool MakeFolder(const std::string& path) {
    if (mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) return true;
    fprintf(stderr, "vellum_bench_inputs: cannot make %s: %s\n", path.c_str(), strerror(errno));
    return false;
}

struct Made {
    fixture::Bytes eps;
    fixture::Bytes tiff;
};

Made Make(const bench::Layout& layout, bench::Size size) {
    Made made;
    made.tiff = fixture::BuildTiff({bench::Picture(layout, size)});
    made.eps = fixture::WrapDosEps(made.tiff);
    return made;
}

bool WriteBoth(const std::string& stem, const Made& made) {
    return Write(stem + ".eps", made.eps) && Write(stem + ".tif", made.tiff);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: vellum_bench_inputs FOLDER [BATCH]\n");
        return 2;
    }
    const std::string folder = argv[1];
    const long batch = argc == 3 ? strtol(argv[2], nullptr, 10) : 2000;
    try {
        const Made letterRgb = Make(kRgbLzw, {612, 792});
        const Made letterBilevel = Make(kBilevelG4, {612, 792});
        if (!MakeFolder(folder) || !WriteBoth(folder + "/letter-rgb", letterRgb) ||
            !WriteBoth(folder + "/letter-1bit", letterBilevel) ||
            !WriteBoth(folder + "/large-rgb", Make(kRgbNone, {4000, 2667})) ||
            !WriteBoth(folder + "/large-g4", Make(kBilevelG4, {4000, 2667})) ||
            !WriteBoth(folder + "/tiny", Make(kRgbNone, {16, 12})))
            return 1;
        const std::string eps = folder + "/batch/eps/", tif = folder + "/batch/tif/";
        if (!MakeFolder(folder + "/batch") || !MakeFolder(eps) || !MakeFolder(tif)) return 1;
        for (long i = 0; i < batch; ++i) {
            char name[32];
            snprintf(name, sizeof name, "p%04ld", i);
            const Made& made = i % 2 ? letterBilevel : letterRgb;
            if (!Write(eps + name + ".eps", made.eps) || !Write(tif + name + ".tif", made.tiff))
                return 1;
        }
    } catch (const std::exception& error) {
        fprintf(stderr, "vellum_bench_inputs: %s\n", error.what());
        return 1;
    }
    return 0;
}
