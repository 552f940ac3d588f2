// SPDX-License-Identifier: MIT

#include "host/thumbnail.h"

#include <cstring>
#include <functional>
#include <new>

#include "host/interrupt.h"
#include "host/png.h"
#include "host/thumbnail_reducer.h"
#include "host/work_limit.h"

namespace {

// Decodes a page row by row and writes it as a reduced PNG. WriteThumbnail starts the decode and
// checks the page's figures; ReduceRows then converts the rows, gathers equal ones into runs and
// feeds the reducer, whose finished rows `put` passes to the PNG writer. Start and step calls go
// through Call, which retries them while a file is still arriving. `operation` names the plug-in
// call last begun, for the caller's report.
int32_t Call(HostFile* arriving, const std::function<int32_t()>& operation) {
    return arriving ? arriving->Retried(operation) : operation();
}

// The page's rows, reduced as they come and written. May throw
// std::bad_alloc; the caller stops the decode whatever happens.
int32_t ReduceRows(PluginLibrary& plugin, QxrDecoder decoder, const DecodeStartInfo& start,
                   int32_t size, FILE* file, const char** operation, std::string* error,
                   HostFile* arriving) {
    int32_t width = 0, height = 0;
    ThumbnailSize(start.width, start.height, size, &width, &height);
    BitmapRowSamples samples(start.width, start.bitsPerPixel, start.palette, start.paletteEntries);
    ThumbnailReducer reducer(start.width, start.height, width, height, samples.channels());
    PngFormat format;
    format.width = width;
    format.height = height;
    format.colour = samples.channels() == 1 ? PngFormat::kGrey : PngFormat::kRgb;
    PngWriter writer;
    if (!writer.Start(file, format, error)) return kThumbnailWriteFailed;
    const bool topFirst = start.rowOrder == ROWS_TOP_FIRST;

    const auto put = [&](const uint8_t* row) {
        // Rows that come bottom first make the thumbnail bottom first.
        const int32_t done = reducer.rowsDone() - 1;
        // With a height of 100, bottom-first rows are written at 99, 98 and so on down to 0.
        return writer.PutRow(topFirst ? done : height - 1 - done, row, error);
    };
    // A run of equal rows (repeated for the page's resolution, or plain
    // white space) is reduced once, weighted by its length.
    const size_t rowSamples = size_t(start.width) * size_t(samples.channels());
    // Only the pointer is kept, so the samples Convert returned for one row must stay intact
    // through its next call: they are compared, and perhaps reduced, after it.
    const uint8_t* previous = nullptr;
    int32_t run = 0;
    *operation = "decode-step";
    for (int32_t r = 0; r < start.height; ++r) {
        // Asked before each row, so a long page can be stopped midway.
        if (Interrupted()) return QXR_ERR_ABORTED;
        DecodeStepInfo step = {};
        const int32_t result =
            Call(arriving, [&] { return plugin.QXR_PageDecodeStep(decoder, &step); });
        if (result != QXR_OK) return result;
        const uint8_t* converted = samples.Convert(step.row);
        const bool same = previous && memcmp(converted, previous, rowSamples) == 0;
        // For rows A A A B, the arrival of B sends A with weight 3, and B starts a run of 1.
        if (!same && run && !reducer.AddRows(previous, run, put)) return kThumbnailWriteFailed;
        run = same ? run + 1 : 1;
        previous = converted;
    }
    // No different row follows the last run, so it is sent here; a blank page of 1000 rows reaches
    // the reducer as a single call.
    if (run && !reducer.AddRows(previous, run, put)) return kThumbnailWriteFailed;
    return writer.Finish(error) ? QXR_OK : kThumbnailWriteFailed;
}

}  // namespace

int32_t WriteThumbnail(PluginLibrary& plugin, QxrDecoder decoder, int32_t size, FILE* file,
                       const char** operation, std::string* error, HostFile* arriving,
                       uint64_t maxPixels) {
    DecodeStartInfo start;
    memset(&start, 0, sizeof start);
    *operation = "decode-start";
    int32_t result = Call(arriving, [&] { return plugin.QXR_PageDecodeStart(decoder, 0, &start); });
    // A start that failed is not paired with a stop; from here on, the returns go through the stop
    // below.
    if (result != QXR_OK) return result;
    const int32_t bits = start.bitsPerPixel;
    // Checked before ReduceRows, where a negative width cast to size_t would become a huge row
    // length.
    if (start.width <= 0 || start.height <= 0 ||
        (bits != 1 && bits != 4 && bits != 8 && bits != 24)) {
        result = QXR_ERR_FAILED;
    } else if (!PageOverLimit(start.width, start.height, maxPixels).empty()) {
        *error = PageOverLimit(start.width, start.height, maxPixels);
        result = kThumbnailRefused;
    } else {
        try {
            // Running out of memory is caught around this call so that control still reaches the
            // stop.
            result = ReduceRows(plugin, decoder, start, size, file, operation, error, arriving);
        } catch (const std::bad_alloc&) {
            *error = "out of memory";
            result = kThumbnailWriteFailed;
        }
    }
    // Also runs for a refused page or a failed row, and leaves `result` as it was.
    plugin.QXR_PageDecodeStop(decoder);
    return result;
}
