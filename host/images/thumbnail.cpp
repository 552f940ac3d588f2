// SPDX-License-Identifier: MIT
// Images: a page's thumbnail, its rows reduced as they come.

#include "host/images/thumbnail.h"

#include <new>

// Passes reduced rows on to a PNG writer and connects that output to the decoding of a page.
// DriveRows feeds a PageThumbnail, which is given the PngThumbnailOut to deliver to; Start must
// come before Row, since it fixes the format and the grey buffer. Writer failures become one
// result code, with the reason left in the shared error string.
int32_t PngThumbnailOut::Start(int32_t width, int32_t height, int channels) {
    PngFormat format;
    format.width = width;
    format.height = height;
    format.colour = channels == 1 || greyOfRgb_ ? PngFormat::kGrey : PngFormat::kRgb;
    if (greyOfRgb_ && channels == 3) greyRow_.resize(size_t(width));
    return writer_.Start(file_, format, error_) ? QXR_OK : kThumbnailWriteFailed;
}

int32_t PngThumbnailOut::Row(int32_t row, const uint8_t* samples) {
    // A non-empty buffer marks the conversion: the first sample of three stands for the pixel, as
    // all three are alike.
    if (!greyRow_.empty()) {
        for (size_t x = 0; x < greyRow_.size(); ++x) greyRow_[x] = samples[x * 3];
        samples = greyRow_.data();
    }
    return writer_.PutRow(row, samples, error_) ? QXR_OK : kThumbnailWriteFailed;
}

int32_t PngThumbnailOut::Finish() {
    return writer_.Finish(error_) ? QXR_OK : kThumbnailWriteFailed;
}

int32_t WriteThumbnail(PluginLibrary& plugin, QxrDecoder decoder, int32_t size, FILE* file,
                       const char** operation, std::string* error, HostFile* arriving,
                       uint64_t maxPixels) {
    PngThumbnailOut out(file, error);
    PageThumbnail rows(size, maxPixels, out);
    try {
        const int32_t result = DriveRows(plugin, decoder, arriving, rows, operation);
        // A refusal's reason is held by `rows`, so it is copied out before that goes.
        if (result == kThumbnailRefused) *error = rows.refusal();
        return result;
    } catch (const std::bad_alloc&) {
        *error = "out of memory";
        return kThumbnailWriteFailed;
    }
}
