#include "host/thumbnail.h"

#include <cstring>

#include "host/png.h"
#include "host/thumbnail_reducer.h"

int32_t WriteThumbnail(PluginLibrary& plugin, QxrDecoder decoder, int32_t size, FILE* file,
                       const char** operation, std::string* error) {
    DecodeStartInfo start;
    memset(&start, 0, sizeof start);
    *operation = "decode-start";
    int32_t result = plugin.QXR_PageDecodeStart(decoder, 0, &start);
    if (result != QXR_OK) return result;
    const int32_t bits = start.bitsPerPixel;
    if (start.width <= 0 || start.height <= 0 ||
        (bits != 1 && bits != 4 && bits != 8 && bits != 24)) {
        plugin.QXR_PageDecodeStop(decoder);
        return QXR_ERR_FAILED;
    }

    int32_t width = 0, height = 0;
    ThumbnailSize(start.width, start.height, size, &width, &height);
    BitmapRowSamples samples(start.width, bits, start.palette, start.paletteEntries);
    ThumbnailReducer reducer(start.width, start.height, width, height, samples.channels());
    PngFormat format;
    format.width = width;
    format.height = height;
    format.colour = samples.channels() == 1 ? PngFormat::kGrey : PngFormat::kRgb;
    PngWriter writer;
    bool written = writer.Start(file, format, error);
    const bool topFirst = start.rowOrder == ROWS_TOP_FIRST;

    *operation = "decode-step";
    for (int32_t r = 0; written && r < start.height; ++r) {
        DecodeStepInfo step = {};
        result = plugin.QXR_PageDecodeStep(decoder, &step);
        if (result != QXR_OK) break;
        if (const uint8_t* row = reducer.AddRow(samples.Convert(step.row))) {
            // Rows that come bottom first make the thumbnail bottom first.
            const int32_t done = reducer.rowsDone() - 1;
            written = writer.PutRow(topFirst ? done : height - 1 - done, row, error);
        }
    }
    plugin.QXR_PageDecodeStop(decoder);
    if (result != QXR_OK) return result;
    if (!written || !writer.Finish(error)) return kThumbnailWriteFailed;
    return QXR_OK;
}
