// SPDX-License-Identifier: MIT
// The plug-in's decode timed page by page inside one process, so that the
// product DLL under Wine and the native library can be compared on the same
// files without Wine's start-up (scripts/bench-dll.sh runs both).
//
//   vellum_dll_bench pages FOLDER                 writes the benchmark's pages
//   vellum_dll_bench [--plugin=PATH] [--repeat=N] [--only=WAY] [--fresh-blocks] FILE...
//
// For each file, after one untimed decode, N rounds of:
//   whole   QXR_PageDecode into a new block, which is then freed;
//   rows    QXR_PageDecodeStart, QXR_PageDecodeStep for every row, Stop;
//   fresh   a block of the bitmap's size from GlobalAlloc, one byte written
//           in each 4 KB page, freed: what the system charges for memory
//           that is new to the process, which the whole decode pays too.
// Prints one line per file and way, wall-clock milliseconds of every round:
//   FILE <tab> whole|rows|fresh <tab> ms ms ...
// and a line "FILE <tab> checksum <tab> HASH" of the whole decode's bitmap.
// --only=whole|rows|fresh times that way alone, for a profiler.
// --fresh-blocks: natively, every block above 508 KB comes from the system
// and goes back to it when freed, as in the Windows heap (and Wine's), so
// that each whole decode writes a bitmap into memory new to the process, as
// a host's first decode does. Otherwise glibc keeps a freed block of up to
// 32 MB and hands it out again. Under Windows the heap does this already.
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <malloc.h>

#include "platform/platform.h"
#endif

#include "bench/pages.h"
#include "core/dib_rows.h"
#include "host/session/plugin_library.h"
#include "tests/support/fixture_builder.h"
#include "vellum/qxr.h"

namespace {

PluginLibrary plugin;

struct File {
    std::string name;
    std::vector<uint8_t> bytes;
};

int32_t QXR_CDECL ServeAll(void* userData, uint32_t, uint32_t* available) {
    if (available) *available = uint32_t(static_cast<File*>(userData)->bytes.size());
    return 1;
}

int32_t QXR_STDCALL KeepGoing(void*, int32_t, int32_t) { return 1; }

double Milliseconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
        .count();
}

uint64_t Fnv(const uint8_t* p, size_t count) {
    uint64_t hash = 0xCBF29CE484222325ull;
    for (size_t i = 0; i < count; ++i) hash = (hash ^ p[i]) * 0x100000001B3ull;
    return hash;
}

// The pages of the comparison, 4000 x 2667 like a full-page preview at
// 300 dpi, in the layouts and codecs previews come in.
struct Kind {
    const char* name;
    bench::Layout layout;
    uint32_t rowsPerStrip;  // 0: the builder's default
};

const Kind kKinds[] = {
    {"bilevel-none", {"", "", 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_NONE, false, true}, 0},
    {"bilevel-g4", {"", "", 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4, false, true}, 0},
    {"bilevel-packbits",
     {"", "", 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_PACKBITS, false, true},
     0},
    {"gray8-none", {"", "", 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, false, true}, 0},
    {"gray8-packbits",
     {"", "", 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_PACKBITS, false, true},
     0},
    {"gray8-lzw", {"", "", 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW, false, true}, 0},
    {"gray8-jpeg", {"", "", 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_JPEG, false, true}, 16},
    {"palette8-none", {"", "", 8, 1, PHOTOMETRIC_PALETTE, COMPRESSION_NONE, false, true}, 0},
    {"palette8-lzw", {"", "", 8, 1, PHOTOMETRIC_PALETTE, COMPRESSION_LZW, false, true}, 0},
    {"rgb24-none", {"", "", 8, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE, false, true}, 0},
    {"rgb24-packbits", {"", "", 8, 3, PHOTOMETRIC_RGB, COMPRESSION_PACKBITS, false, true}, 0},
    {"rgb24-lzw", {"", "", 8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW, false, true}, 0},
    // libtiff's writer gives rows of 12000 bytes one strip each.
    {"rgb24-deflate", {"", "", 8, 3, PHOTOMETRIC_RGB, COMPRESSION_DEFLATE, false, true}, 0},
    // Strips of several rows, which libtiff inflates row by row with zlib.
    {"rgb24-deflate-16", {"", "", 8, 3, PHOTOMETRIC_RGB, COMPRESSION_DEFLATE, false, true}, 16},
    {"rgb24-jpeg", {"", "", 8, 3, PHOTOMETRIC_RGB, COMPRESSION_JPEG, false, true}, 16},
    {"ycbcr-jpeg", {"", "", 8, 3, PHOTOMETRIC_YCBCR, COMPRESSION_JPEG, false, false}, 16},
    {"cmyk32-none", {"", "", 8, 4, PHOTOMETRIC_SEPARATED, COMPRESSION_NONE, false, true}, 0},
    {"rgb24-tiled-lzw", {"", "", 8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW, true, false}, 0},
};

int WritePages(const std::string& folder) {
    for (const Kind& kind : kKinds) {
        fixture::TiffPage page = bench::Picture(kind.layout, {4000, 2667});
        if (kind.rowsPerStrip) page.rowsPerStrip = kind.rowsPerStrip;
        const fixture::Bytes eps = fixture::BuildEps({page});
        const std::string path = folder + "/" + kind.name + ".eps";
        FILE* file = fopen(path.c_str(), "wb");
        bool ok = file && fwrite(eps.data(), 1, eps.size(), file) == eps.size();
        if (file && fclose(file) != 0) ok = false;
        if (!ok) {
            fprintf(stderr, "vellum_dll_bench: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}

bool ReadFile(const std::string& path, std::vector<uint8_t>* bytes) {
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) return false;
    uint8_t buffer[1 << 16];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, file)) > 0;)
        bytes->insert(bytes->end(), buffer, buffer + n);
    const bool ok = !ferror(file);
    fclose(file);
    return ok;
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct Timings {
    std::vector<double> whole, rows, fresh;
    uint64_t checksum = 0;
};

// One page's rounds; false with a message when the plug-in fails it.
bool Time(File& file, int repeat, const std::string& only, Timings* t) {
    ImageSource source = {
        0, file.name.c_str(), file.bytes.data(), uint32_t(file.bytes.size()), ServeAll, &file};
    QxrDecoder decoder = nullptr;
    int32_t result = plugin.QXR_OpenImage(&source, &decoder);
    if (result != QXR_OK) {
        fprintf(stderr, "vellum_dll_bench: %s: open: %d\n", file.name.c_str(), int(result));
        return false;
    }
    DecodeProgress progress = {};
    progress.progressCallback = KeepGoing;
    SIZE_T blockBytes = 0;
    auto whole = [&](bool keep) {
        DecodedPage out = {};
        result = plugin.QXR_PageDecode(decoder, &progress, &out);
        if (out.handle) {
            blockBytes = GlobalSize(out.handle);
            if (keep) {
                // The bitmap by its header: Windows may round the block up.
                const uint8_t* dib = static_cast<const uint8_t*>(GlobalLock(out.handle));
                BITMAPINFOHEADER header;
                memcpy(&header, dib, sizeof header);
                const uint64_t stride = BitmapStride(header.biWidth, header.biBitCount);
                const uint64_t bytes = sizeof header + 4 * uint64_t(header.biClrUsed) +
                                       stride * uint64_t(std::abs(int64_t(header.biHeight)));
                t->checksum = Fnv(dib, size_t(std::min<uint64_t>(bytes, blockBytes)));
                GlobalUnlock(out.handle);
            }
            GlobalFree(out.handle);
        }
        return result == QXR_OK;
    };
    auto rows = [&] {
        DecodeStartInfo start;
        result = plugin.QXR_PageDecodeStart(decoder, 0, &start);
        for (int32_t r = 0; result == QXR_OK && r < start.height; ++r) {
            DecodeStepInfo step;
            result = plugin.QXR_PageDecodeStep(decoder, &step);
        }
        plugin.QXR_PageDecodeStop(decoder);
        return result == QXR_OK;
    };
    auto fresh = [&] {
        HGLOBAL block = GlobalAlloc(GMEM_FIXED, blockBytes);
        if (!block) return false;
        volatile uint8_t* p = static_cast<uint8_t*>(GlobalLock(block));
        for (SIZE_T at = 0; at < blockBytes; at += 4096) p[at] = 1;
        GlobalUnlock(block);
        GlobalFree(block);
        return true;
    };
    bool ok = whole(true) && rows();
    auto time = [&](const char* way, auto run, std::vector<double>* ms) {
        if (!ok || (!only.empty() && only != way)) return;
        const auto start = std::chrono::steady_clock::now();
        ok = run();
        ms->push_back(Milliseconds(start));
    };
    for (int i = 0; ok && i < repeat; ++i) {
        time(
            "whole", [&] { return whole(false); }, &t->whole);
        time("rows", rows, &t->rows);
        time("fresh", fresh, &t->fresh);
    }
    plugin.QXR_CloseImage(decoder);
    if (!ok) fprintf(stderr, "vellum_dll_bench: %s: decode: %d\n", file.name.c_str(), int(result));
    return ok;
}

void PrintTimes(const std::string& name, const char* way, const std::vector<double>& ms) {
    printf("%s\t%s", name.c_str(), way);
    // Tenths of a microsecond: the small real files decode in one or two.
    for (double value : ms) printf("\t%.4f", value);
    printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && strcmp(argv[1], "pages") == 0) return WritePages(argv[2]);
    std::string pluginPath = DefaultPluginPath();
    int repeat = 5;
    std::string only;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--plugin=", 0) == 0) {
            pluginPath = arg.substr(9);
        } else if (arg.rfind("--only=", 0) == 0) {
            only = arg.substr(7);
        } else if (arg.rfind("--repeat=", 0) == 0) {
            repeat = std::max(1, atoi(arg.c_str() + 9));
        } else if (arg == "--fresh-blocks") {
#if !defined(_WIN32)
            // The Windows heap's threshold for blocks of their own.
            mallopt(M_MMAP_THRESHOLD, 508 * 1024);
#endif
        } else {
            paths.push_back(arg);
        }
    }
    if (paths.empty()) {
        fprintf(stderr,
                "usage: vellum_dll_bench pages FOLDER\n"
                "       vellum_dll_bench [--plugin=PATH] [--repeat=N] [--only=WAY] "
                "[--fresh-blocks] FILE...\n");
        return 2;
    }
    std::string error;
    if (!plugin.Load(pluginPath, &error)) {
        fprintf(stderr, "vellum_dll_bench: %s\n", error.c_str());
        return 1;
    }
    plugin.QXR_Init(nullptr);
    int status = 0;
    for (const std::string& path : paths) {
        File file;
        file.name = BaseName(path);
        if (!ReadFile(path, &file.bytes)) {
            fprintf(stderr, "vellum_dll_bench: cannot read %s\n", path.c_str());
            status = 1;
            continue;
        }
        Timings t;
        if (!Time(file, repeat, only, &t)) {
            status = 1;
            continue;
        }
        PrintTimes(file.name, "whole", t.whole);
        PrintTimes(file.name, "rows", t.rows);
        PrintTimes(file.name, "fresh", t.fresh);
        printf("%s\tchecksum\t%016" PRIx64 "\n", file.name.c_str(), t.checksum);
        fflush(stdout);
    }
    return status;
}
