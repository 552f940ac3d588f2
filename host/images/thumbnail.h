// SPDX-License-Identifier: MIT
// Thumbnails of a page, decoded row by row and reduced as the rows come, so
// that memory beyond the file stays a few rows whatever the page's size.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/thumbnail_rows.h"
#include "host/images/png.h"
#include "host/session/plugin_library.h"
#include "host/session/served_file.h"

// Not a result code of the plug-in's: the PNG could not be written (`error`
// says why); kThumbnailRefused, the page over the work limit, beside it.
constexpr int32_t kThumbnailWriteFailed = 1;

constexpr int32_t kDefaultThumbnailSize = 256;

// A thumbnail's rows written to a PNG as they are done; with `greyOfRgb`,
// red-green-blue rows whose samples are all alike written as grey.
class PngThumbnailOut : public ThumbnailOut {
public:
    PngThumbnailOut(FILE* file, std::string* error, bool greyOfRgb = false)
        : file_(file), error_(error), greyOfRgb_(greyOfRgb) {}
    int32_t Start(int32_t width, int32_t height, int channels) override;
    int32_t Row(int32_t row, const uint8_t* samples) override;
    int32_t Finish() override;

private:
    FILE* file_;
    std::string* error_;
    bool greyOfRgb_;
    std::vector<uint8_t> greyRow_;
    PngWriter writer_;
};

// Decodes the decoder's current page and writes a PNG of it to `file`,
// longest side `size`, unless the page has more than `maxPixels` pixels
// (0: any size). Answers QXR_OK; a plug-in result code with the operation
// that gave it in `operation` (QXR_ERR_ABORTED when interrupted); or
// kThumbnailWriteFailed or kThumbnailRefused with the reason in `error`.
// With `arriving`, the file's host, a failed decode start or step is tried
// again as HostFile::Retried does.
int32_t WriteThumbnail(PluginLibrary& plugin, QxrDecoder decoder, int32_t size, FILE* file,
                       const char** operation, std::string* error, HostFile* arriving = nullptr,
                       uint64_t maxPixels = 0);
