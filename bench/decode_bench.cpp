// SPDX-License-Identifier: MIT
// How much a preview costs through the plug-in, next to what libtiff needs
// to hand over the same rows.
//
// For every page, in one run:
//   open     QXR_OpenImage (which reads the directory) and QXR_CloseImage;
//   decode   QXR_PageDecode of the open page into a new global block;
//   rows     QXR_PageDecodeStart, QXR_PageDecodeStep for every row, Stop;
//   limit    TIFFReadScanline of every row into one reused buffer and one
//            memcpy of each row into a new bitmap: what any decoder built on
//            libtiff's scanline reader must at least spend;
//   generic  TIFFReadRGBAImage of the page into a new raster.
// The plug-in is the real library, loaded the way a viewer loads it. The
// TIFF handles of limit and generic read the section through the same kind
// of memory stream the plug-in uses: a read procedure that copies, no
// mapping. Opening is kept out of the decode timings and timed by itself.
// Every way allocates what it fills at each decode, as the host receives a
// new block for each preview. Times are the thread's CPU time, page faults
// included, which a busy machine disturbs less than the clock on the wall.
//
// Besides Google Benchmark's flags: --plugin=PATH loads another build of the
// plug-in; --checksums prints a hash of every page's bitmap, whole and row
// by row, to compare builds byte for byte; --write-pages=FOLDER writes the
// pages as .eps files there (for timing the host); --callgrind[=TEXT] runs each
// decode of the pages whose name holds TEXT once under callgrind's counting
// (scripts/bench.sh --callgrind).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define VELLUM_HAVE_CALLGRIND 1
#endif

#include "bench/heap_meter.h"
#include "bench/pages.h"
#include "core/dib_rows.h"
#include "host/session/plugin_library.h"
#include "vellum/qxr.h"

namespace {

PluginLibrary plugin;

int32_t QXR_CDECL ServeAll(void* userData, uint32_t, uint32_t* available) {
    if (available) *available = uint32_t(static_cast<bench::Page*>(userData)->Eps().size());
    return 1;
}

int32_t QXR_STDCALL KeepGoing(void*, int32_t, int32_t) { return 1; }

uint32_t Stride(uint32_t width, uint32_t bitsPerPixel) {
    return uint32_t(BitmapStride64(width, bitsPerPixel));
}

uint64_t DibSize(const uint8_t* dib) {
    BITMAPINFOHEADER header;
    memcpy(&header, dib, sizeof header);
    return sizeof header + 4 * uint64_t(header.biClrUsed) +
           uint64_t(header.biHeight) * Stride(uint32_t(header.biWidth), header.biBitCount);
}

constexpr uint64_t kFnvStart = 0xCBF29CE484222325ull;

uint64_t Fnv(const void* bytes, size_t count, uint64_t hash) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < count; ++i) hash = (hash ^ p[i]) * 0x100000001B3ull;
    return hash;
}

// What one decode produced, for the heap figures and the checksums.
struct Output {
    uint64_t bitmapBytes = 0;  // the DIB the host receives; 0 row by row
    uint32_t stride = 0;
    uint64_t checksum = kFnvStart;
};

// ---- the plug-in ------------------------------------------------------------

class Decoder {
public:
    explicit Decoder(bench::Page& page) {
        source_ = {0, "bench.eps", page.Eps().data(), uint32_t(page.Eps().size()), ServeAll, &page};
        result_ = plugin.QXR_OpenImage(&source_, &decoder_);
    }
    ~Decoder() { plugin.QXR_CloseImage(decoder_); }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    int32_t result() const { return result_; }

    // The whole page into a new block, which is then freed as a host would.
    int32_t Decode(Output* output = nullptr) {
        DecodeProgress progress = {};
        progress.progressCallback = KeepGoing;
        DecodedPage out = {};
        const int32_t result = plugin.QXR_PageDecode(decoder_, &progress, &out);
        if (out.handle) {
            if (output) {
                const uint8_t* dib = static_cast<const uint8_t*>(GlobalLock(out.handle));
                BITMAPINFOHEADER header;
                memcpy(&header, dib, sizeof header);
                output->bitmapBytes = DibSize(dib);
                output->stride = Stride(uint32_t(header.biWidth), header.biBitCount);
                output->checksum = Fnv(dib, size_t(output->bitmapBytes), kFnvStart);
                GlobalUnlock(out.handle);
            }
            GlobalFree(out.handle);
        }
        return result;
    }

    // Every row through the row-by-row operations. The rows stay where the
    // plug-in delivers them: placing them is the host's business.
    int32_t Rows(Output* output = nullptr) {
        int32_t result = plugin.QXR_PageDecodeStart(decoder_, 0, &start_);
        if (result != QXR_OK) return result;
        const uint32_t stride = Stride(uint32_t(start_.width), uint32_t(start_.bitsPerPixel));
        uint64_t hash = kFnvStart;
        for (int32_t r = 0; r < start_.height && result == QXR_OK; ++r) {
            DecodeStepInfo step;
            result = plugin.QXR_PageDecodeStep(decoder_, &step);
            if (output && result == QXR_OK) hash = Fnv(step.row, stride, hash);
        }
        plugin.QXR_PageDecodeStop(decoder_);
        if (output) {
            output->stride = stride;
            output->checksum = Fnv(start_.palette, 4 * size_t(start_.paletteEntries), hash);
        }
        return result;
    }

private:
    ImageSource source_;
    QxrDecoder decoder_ = nullptr;
    int32_t result_;
    DecodeStartInfo start_;
};

// ---- libtiff alone ----------------------------------------------------------

struct SectionStream {
    const uint8_t* data;
    uint64_t size;
    uint64_t position;
};

tmsize_t SectionRead(thandle_t handle, void* destination, tmsize_t count) {
    SectionStream& s = *static_cast<SectionStream*>(handle);
    if (count <= 0 || s.position >= s.size) return 0;
    const uint64_t left = s.size - s.position;
    const uint64_t copied = left < uint64_t(count) ? left : uint64_t(count);
    memcpy(destination, s.data + s.position, size_t(copied));
    s.position += copied;
    return tmsize_t(copied);
}
tmsize_t SectionWrite(thandle_t, void*, tmsize_t) { return 0; }
toff_t SectionSeek(thandle_t handle, toff_t offset, int whence) {
    SectionStream& s = *static_cast<SectionStream*>(handle);
    const uint64_t base = whence == SEEK_CUR ? s.position : whence == SEEK_END ? s.size : 0;
    const uint64_t target = base + offset;
    if (target < s.size) s.position = target;
    return s.position;
}
int SectionClose(thandle_t) { return 1; }
toff_t SectionSize(thandle_t handle) { return static_cast<SectionStream*>(handle)->size; }
int SectionMap(thandle_t, void**, toff_t*) { return 0; }
void SectionUnmap(thandle_t, void*, toff_t) {}

class TiffReader {
public:
    explicit TiffReader(bench::Page& page) : stream_{page.Section(), page.SectionSize(), 0} {
        tiff_ = TIFFClientOpen("bench", "rb", &stream_, SectionRead, SectionWrite, SectionSeek,
                               SectionClose, SectionSize, SectionMap, SectionUnmap);
        if (!tiff_) return;
        TIFFGetField(tiff_, TIFFTAG_IMAGEWIDTH, &width_);
        TIFFGetField(tiff_, TIFFTAG_IMAGELENGTH, &height_);
        uint16_t bits = 1, samples = 1;
        TIFFGetFieldDefaulted(tiff_, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted(tiff_, TIFFTAG_SAMPLESPERPIXEL, &samples);
        scanline_ = TIFFIsTiled(tiff_) ? 0 : uint32_t(TIFFScanlineSize(tiff_));
        // The bitmap a limit decode fills: the stored rows as they come, in
        // 32-bit aligned rows, bottom-up, behind a header and palette.
        stride_ = (scanline_ + 3) / 4 * 4;
        rowsAt_ = 40 + (samples == 1 ? 4u << (bits < 8 ? bits : 8) : 0);
        bitmapBytes_ = rowsAt_ + uint64_t(height_) * stride_;
    }
    ~TiffReader() {
        if (tiff_) TIFFClose(tiff_);
        free(row_);
    }
    TiffReader(const TiffReader&) = delete;
    TiffReader& operator=(const TiffReader&) = delete;

    bool ok() const { return tiff_ != nullptr; }
    bool scanline() const { return scanline_ != 0; }

    bool Limit(Output* output = nullptr) {
        if (!row_) row_ = static_cast<uint8_t*>(malloc(scanline_));
        uint8_t* bitmap = static_cast<uint8_t*>(malloc(size_t(bitmapBytes_)));
        if (!row_ || !bitmap) return false;
        bool ok = true;
        for (uint32_t r = 0; r < height_ && ok; ++r) {
            ok = TIFFReadScanline(tiff_, row_, r, 0) >= 0;
            memcpy(bitmap + rowsAt_ + size_t(height_ - 1 - r) * stride_, row_, scanline_);
        }
        benchmark::DoNotOptimize(bitmap);
        benchmark::ClobberMemory();
        free(bitmap);
        if (output) {
            output->bitmapBytes = bitmapBytes_;
            output->stride = stride_;
        }
        return ok;
    }

    bool Generic(Output* output = nullptr) {
        const uint64_t bytes = uint64_t(width_) * height_ * 4;
        uint32_t* raster = static_cast<uint32_t*>(malloc(size_t(bytes)));
        if (!raster) return false;
        const bool ok = TIFFReadRGBAImage(tiff_, width_, height_, raster, 0) != 0;
        benchmark::DoNotOptimize(raster);
        benchmark::ClobberMemory();
        free(raster);
        if (output) {
            output->bitmapBytes = bytes;
            output->stride = width_ * 4;
        }
        return ok;
    }

private:
    SectionStream stream_;
    TIFF* tiff_ = nullptr;
    uint32_t width_ = 0, height_ = 0, scanline_ = 0, stride_ = 0, rowsAt_ = 0;
    uint64_t bitmapBytes_ = 0;
    uint8_t* row_ = nullptr;
};

// ---- the benchmarks ---------------------------------------------------------

enum class Method { Open, TiffOpen, Decode, Rows, Limit, Generic };

struct MethodInfo {
    Method method;
    const char* name;
};

const MethodInfo kMethods[] = {
    {Method::Open, "open"}, {Method::TiffOpen, "tiffopen"}, {Method::Decode, "decode"},
    {Method::Rows, "rows"}, {Method::Limit, "limit"},       {Method::Generic, "generic"},
};

// Opens what the method reads, or fails.
struct Subject {
    explicit Subject(bench::Page& page, Method method) {
        if (method == Method::Decode || method == Method::Rows) {
            decoder.reset(new Decoder(page));
            ok = decoder->result() == QXR_OK;
        } else if (method == Method::Limit || method == Method::Generic) {
            reader.reset(new TiffReader(page));
            ok = reader->ok() && (method != Method::Limit || reader->scanline());
        }
    }
    // One decode; false when it failed.
    bool Run(Method method, Output* output = nullptr) {
        switch (method) {
            case Method::Decode:
                return decoder->Decode(output) == QXR_OK;
            case Method::Rows:
                return decoder->Rows(output) == QXR_OK;
            case Method::Limit:
                return reader->Limit(output);
            case Method::Generic:
                return reader->Generic(output);
            default:
                return false;
        }
    }
    std::unique_ptr<Decoder> decoder;
    std::unique_ptr<TiffReader> reader;
    bool ok = false;
};

void BenchmarkOpen(benchmark::State& state, bench::Page* page, Method method) {
    page->Eps();
    for (auto _ : state) {
        if (method == Method::Open) {
            Decoder decoder(*page);
            if (decoder.result() != QXR_OK) {
                state.SkipWithError("QXR_OpenImage failed");
                break;
            }
        } else {
            TiffReader reader(*page);
            if (!reader.ok()) {
                state.SkipWithError("TIFFClientOpen failed");
                break;
            }
        }
    }
}

void BenchmarkDecode(benchmark::State& state, bench::Page* page, Method method) {
    page->Eps();
    // The heap at the highest point of one decode, above what the open left
    // allocated and beyond the bitmap the decode hands over, from a fresh
    // open so that libtiff's strip buffer and codec state count. Not timed.
    Output output;
    size_t peak = 0;
    {
        Subject fresh(*page, method);
        heap::Meter meter;
        if (!fresh.ok || !fresh.Run(method, &output)) {
            state.SkipWithError("cannot decode the page this way");
            return;
        }
        peak = meter.Peak();
    }
    Subject subject(*page, method);
    for (auto _ : state) {
        if (!subject.Run(method)) {
            state.SkipWithError("a decode failed");
            break;
        }
    }
    state.counters["MP/s"] = benchmark::Counter(double(page->width) * page->height / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
    const double beyond = peak > output.bitmapBytes ? double(peak - output.bitmapBytes) : 0.0;
    state.counters["heapKB"] = beyond / 1024;
    state.counters["heapRows"] = output.stride ? beyond / output.stride : 0.0;
}

// ---- the summary ------------------------------------------------------------

struct Figure {
    std::vector<double> seconds;  // CPU time per iteration, one entry per repetition
    std::map<std::string, double> counters;
};

std::map<std::string, Figure> figures;

// Prints as usual and keeps every repetition's time for the summary.
class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration || !run.iterations)
                continue;
            Figure& figure = figures[run.run_name.function_name];
            figure.seconds.push_back(run.cpu_accumulated_time / double(run.iterations));
            for (const auto& counter : run.counters)
                figure.counters[counter.first] = counter.second;
        }
    }
};

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

const Figure* Find(const bench::Page& page, const char* method) {
    auto it = figures.find(page.name + "/" + method);
    return it == figures.end() || it->second.seconds.empty() ? nullptr : &it->second;
}

std::string Format(const char* format, double value) {
    char text[64];
    snprintf(text, sizeof text, format, value);
    return text;
}

void PrintSummary() {
    if (figures.empty()) return;
    size_t repetitions = 0;
    for (const auto& figure : figures)
        repetitions = std::max(repetitions, figure.second.seconds.size());
    printf(
        "\nMedians of %zu repetition%s of CPU time; MP/s is megapixels per second.\n"
        "Ratios are of times: decode/limit is QXR_PageDecode against TIFFReadScanline\n"
        "and memcpy, decode/generic against TIFFReadRGBAImage, rows/decode the row-by-row\n"
        "operations against QXR_PageDecode. Heap: the most in use during one decode\n"
        "beyond the bitmap handed over, above what the open left, in KB and in bitmap\n"
        "rows. Open: microseconds for the plug-in (for libtiff alone).\n\n",
        repetitions, repetitions == 1 ? "" : "s");
    printf(
        "| page | decode MP/s | rows MP/s | limit MP/s | generic MP/s | decode/limit | "
        "decode/generic | rows/decode | decode heap | rows heap | open us (libtiff) |\n");
    printf("|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|\n");
    for (const bench::Page& page : bench::Pages()) {
        const Figure* decode = Find(page, "decode");
        const Figure* rows = Find(page, "rows");
        const Figure* limit = Find(page, "limit");
        const Figure* generic = Find(page, "generic");
        const Figure* open = Find(page, "open");
        const Figure* tiffOpen = Find(page, "tiffopen");
        if (!decode && !rows && !limit && !generic && !open) continue;
        const double pixels = double(page.width) * page.height / 1e6;
        auto rate = [pixels](const Figure* f) {
            return f ? Format("%.0f", pixels / Median(f->seconds)) : std::string("-");
        };
        auto ratio = [](const Figure* a, const Figure* b) {
            return a && b ? Format("%.2f", Median(a->seconds) / Median(b->seconds))
                          : std::string("-");
        };
        auto heapText = [](const Figure* f) {
            if (!f || !f->counters.count("heapKB")) return std::string("-");
            std::string text = Format("%.0f KB", f->counters.at("heapKB"));
            if (f->counters.count("heapRows") && f->counters.at("heapRows") > 0) {
                text += Format(" (%.1f rows)", f->counters.at("heapRows"));
            }
            return text;
        };
        std::string openText = open ? Format("%.0f", Median(open->seconds) * 1e6) : "-";
        if (tiffOpen) openText += Format(" (%.0f)", Median(tiffOpen->seconds) * 1e6);
        printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", page.name.c_str(),
               rate(decode).c_str(), rate(rows).c_str(), rate(limit).c_str(), rate(generic).c_str(),
               ratio(decode, limit).c_str(), ratio(decode, generic).c_str(),
               ratio(rows, decode).c_str(), heapText(decode).c_str(), heapText(rows).c_str(),
               openText.c_str());
    }
}

// ---- checksums and instruction counts -----------------------------------------

// The FNV-1a hash of every page's DIB, whole and row by row, to show that a
// change to the kernels leaves every output byte as it was.
int PrintChecksums() {
    for (bench::Page& page : bench::Pages()) {
        Output whole, rows;
        Decoder decoder(page);
        const bool ok = decoder.result() == QXR_OK && decoder.Decode(&whole) == QXR_OK &&
                        decoder.Rows(&rows) == QXR_OK;
        if (!ok) {
            printf("%-32s decode failed\n", page.name.c_str());
            return 1;
        }
        printf("%-32s decode %016" PRIx64 "  rows %016" PRIx64 "\n", page.name.c_str(),
               whole.checksum, rows.checksum);
    }
    return 0;
}

int WritePages(const std::string& folder) {
    for (bench::Page& page : bench::Pages()) {
        if (!page.layout) continue;
        std::string name = page.name;
        std::replace(name.begin(), name.end(), '/', '-');
        const std::string path = folder + "/" + name + ".eps";
        FILE* file = fopen(path.c_str(), "wb");
        const fixture::Bytes& eps = page.Eps();
        const bool ok = file && fwrite(eps.data(), 1, eps.size(), file) == eps.size();
        if (file && fclose(file) != 0) return 1;
        if (!ok) {
            fprintf(stderr, "vellum_bench: cannot write %s\n", path.c_str());
            return 1;
        }
        printf("%s\n", path.c_str());
    }
    return 0;
}

// Each decode once more after a first run, with callgrind's collection on
// around it alone and its counts dumped under the benchmark's name. Run the
// program under valgrind --tool=callgrind --collect-atstart=no.
int CountInstructions(const std::string& only) {
#if defined(VELLUM_HAVE_CALLGRIND)
    for (bench::Page& page : bench::Pages()) {
        if (!only.empty() && page.name.find(only) == std::string::npos) continue;
        for (const MethodInfo& info : kMethods) {
            if (info.method == Method::Open || info.method == Method::TiffOpen) continue;
            Subject subject(page, info.method);
            if (!subject.ok || !subject.Run(info.method)) continue;
            const std::string name = page.name + "/" + info.name;
            CALLGRIND_ZERO_STATS;
            CALLGRIND_TOGGLE_COLLECT;
            subject.Run(info.method);
            CALLGRIND_TOGGLE_COLLECT;
            CALLGRIND_DUMP_STATS_AT(name.c_str());
        }
    }
    return 0;
#else
    (void)only;
    fprintf(stderr, "vellum_bench: built without valgrind/callgrind.h\n");
    return 1;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    std::string pluginPath = VELLUM_PLUGIN_PATH;
    bool checksums = false, callgrind = false;
    std::string callgrindPages, pagesFolder;
    std::vector<char*> rest = {argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--plugin=", 0) == 0) {
            pluginPath = arg.substr(9);
        } else if (arg.rfind("--write-pages=", 0) == 0) {
            pagesFolder = arg.substr(14);
        } else if (arg == "--checksums") {
            checksums = true;
        } else if (arg.rfind("--callgrind", 0) == 0) {
            callgrind = true;
            if (arg.size() > 12 && arg[11] == '=') callgrindPages = arg.substr(12);
        } else {
            rest.push_back(argv[i]);
        }
    }
    int restCount = int(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    if (benchmark::ReportUnrecognizedArguments(restCount, rest.data())) return 2;

    std::string error;
    if (!plugin.Load(pluginPath, &error)) {
        fprintf(stderr, "vellum_bench: %s\n", error.c_str());
        return 1;
    }
    plugin.QXR_Init(nullptr);
    if (!pagesFolder.empty()) return WritePages(pagesFolder);
    if (checksums) return PrintChecksums();
    if (callgrind) return CountInstructions(callgrindPages);

    for (bench::Page& page : bench::Pages()) {
        for (const MethodInfo& info : kMethods) {
            if (info.method == Method::Limit && !page.scanline) continue;
            const std::string name = page.name + "/" + info.name;
            const Method method = info.method;
            bench::Page* subject = &page;
            benchmark::internal::Benchmark* b;
            if (method == Method::Open || method == Method::TiffOpen) {
                b = benchmark::RegisterBenchmark(name.c_str(), BenchmarkOpen, subject, method);
                b->Unit(benchmark::kMicrosecond);
            } else {
                b = benchmark::RegisterBenchmark(name.c_str(), BenchmarkDecode, subject, method);
                b->Unit(benchmark::kMillisecond);
            }
        }
    }
    Collector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintSummary();
    benchmark::Shutdown();
    return 0;
}
