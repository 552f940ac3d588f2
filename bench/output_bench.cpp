// SPDX-License-Identifier: MIT
// What the host's outputs cost beside the decode they follow, page by page:
//   decode     QXR_PageDecode of the page into a new block (the reference);
//   png        WritePng of that bitmap, the encode alone;
//   thumbnail  WriteThumbnail at 256: the row-by-row decode, the reduction
//              and the PNG, with the most heap it held beyond the file.
// Outputs go to /dev/null. Times are the thread's CPU time, as in
// vellum_bench. --plugin=PATH loads another build of the plug-in.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/heap_meter.h"
#include "bench/pages.h"
#include "core/dib_rows.h"
#include "host/images/png.h"
#include "host/images/thumbnail.h"
#include "host/session/plugin_library.h"

namespace {

// Shared by every benchmark: main loads the plug-in and opens sink before it runs them, and each
// benchmark opens its own Decoder on one page through this table.
PluginLibrary plugin;
FILE* sink = nullptr;

// Reports the whole file as available at once, since it already lies in memory; the page arrives
// as userData.
int32_t QXR_CDECL ServeAll(void* userData, uint32_t, uint32_t* available) {
    if (available) *available = uint32_t(static_cast<bench::Page*>(userData)->Eps().size());
    return 1;
}

int32_t QXR_STDCALL KeepGoing(void*, int32_t, int32_t) { return 1; }

class Decoder {
public:
    // source_ points into the page's bytes and at the page, so the page must outlive the decoder.
    // The first Eps() call builds or reads the file here, ahead of the timed loops. A failed open
    // is kept in result_ for the caller to check.
    explicit Decoder(bench::Page& page) {
        source_ = {0, "bench.eps", page.Eps().data(), uint32_t(page.Eps().size()), ServeAll, &page};
        result_ = plugin.QXR_OpenImage(&source_, &decoder_);
    }
    ~Decoder() { plugin.QXR_CloseImage(decoder_); }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    int32_t result() const { return result_; }
    QxrDecoder decoder() const { return decoder_; }

    // The page's packed bitmap, copied out of the block, or empty.
    std::vector<uint8_t> Bitmap() {
        DecodeProgress progress = {};
        progress.progressCallback = KeepGoing;
        DecodedPage out = {};
        std::vector<uint8_t> bytes;
        if (plugin.QXR_PageDecode(decoder_, &progress, &out) == QXR_OK && out.handle) {
            const uint8_t* dib = static_cast<const uint8_t*>(GlobalLock(out.handle));
            BITMAPINFOHEADER header;
            memcpy(&header, dib, sizeof header);
            const uint64_t stride = BitmapStride(header.biWidth, header.biBitCount);
            // The block holds the header, 4 bytes for each palette entry, then the padded rows. A
            // 1-bit page of 1000 x 1000 with biClrUsed 2 has rows of 128 bytes, so 40 + 8 + 128000
            // = 128048 bytes are copied.
            bytes.assign(dib, dib + sizeof header + 4 * size_t(header.biClrUsed) +
                                  size_t(stride * uint64_t(header.biHeight)));
            GlobalUnlock(out.handle);
        }
        // Outside the test above, so a block handed back along with an error is released too.
        if (out.handle) GlobalFree(out.handle);
        return bytes;
    }

private:
    ImageSource source_;
    QxrDecoder decoder_ = nullptr;
    int32_t result_;
};

void Rate(benchmark::State& state, const bench::Page& page) {
    // The library multiplies an iteration-invariant rate by the number of passes and divides by
    // the time, so this is one pass's megapixels: 12 for 4000 x 3000.
    state.counters["MP/s"] = benchmark::Counter(double(page.width) * page.height / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

void Decode(benchmark::State& state, bench::Page* page) {
    Decoder decoder(*page);
    if (decoder.result() != QXR_OK) return state.SkipWithError("open failed");
    for (auto _ : state) {
        if (decoder.Bitmap().empty()) return state.SkipWithError("decode failed");
    }
    Rate(state, *page);
}

void Png(benchmark::State& state, bench::Page* page) {
    Decoder decoder(*page);
    const std::vector<uint8_t> dib =
        decoder.result() == QXR_OK ? decoder.Bitmap() : std::vector<uint8_t>();
    if (dib.empty()) return state.SkipWithError("decode failed");
    std::string error;
    for (auto _ : state) {
        // Every pass writes from the head of the shared stream; rewind also flushes what the last
        // pass left in the buffer.
        rewind(sink);
        if (!WritePng(sink, dib.data(), &error)) return state.SkipWithError(error.c_str());
    }
    Rate(state, *page);
}

void Thumbnail(benchmark::State& state, bench::Page* page) {
    Decoder decoder(*page);
    if (decoder.result() != QXR_OK) return state.SkipWithError("open failed");
    std::string error;
    const char* operation = "";
    size_t peak = 0;
    for (auto _ : state) {
        rewind(sink);
        // Made anew in each pass, after the page's file and the decoder are already on the heap,
        // so their memory is part of the starting level and not of the peak.
        heap::Meter meter;
        if (WriteThumbnail(plugin, decoder.decoder(), kDefaultThumbnailSize, sink, &operation,
                           &error) != QXR_OK)
            return state.SkipWithError(operation);
        peak = meter.Peak() > peak ? meter.Peak() : peak;
    }
    Rate(state, *page);
    state.counters["heapKB"] = double(peak) / 1024;
}

}  // namespace

int main(int argc, char** argv) {
    std::string pluginPath = VELLUM_PLUGIN_PATH;
    // Arguments other than --plugin= are passed on to the benchmark library. --plugin= must be
    // taken out first, or the check for unrecognized arguments would end the run with 2.
    std::vector<char*> rest = {argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--plugin=", 0) == 0) {
            pluginPath = arg.substr(9);
        } else {
            rest.push_back(argv[i]);
        }
    }
    int restCount = int(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    if (benchmark::ReportUnrecognizedArguments(restCount, rest.data())) return 2;
    std::string error;
    if (!plugin.Load(pluginPath, &error)) {
        fprintf(stderr, "vellum_output_bench: %s\n", error.c_str());
        return 1;
    }
    plugin.QXR_Init(nullptr);
    sink = fopen("/dev/null", "wb");
    if (!sink) return 1;
    // Bound by reference: the benchmarks keep &page until they run, after this loop has ended, and
    // the vector behind Pages() lives as long as the program.
    for (bench::Page& page : bench::Pages()) {
        benchmark::RegisterBenchmark(("decode/" + page.name).c_str(), Decode, &page)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("png/" + page.name).c_str(), Png, &page)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("thumbnail/" + page.name).c_str(), Thumbnail, &page)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fclose(sink);
    return 0;
}
