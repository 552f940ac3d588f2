// SPDX-License-Identifier: MIT
// Rendering: the thumbnail of a page without a preview.
#include "host/render/render_thumbnail.h"

#include "host/files/file_system.h"
#include "host/files/output_file.h"
#include "host/previews/preview_host.h"
#include "host/render/render.h"

// Four times the size until that reaches 2048, then 2048 until the thumbnail itself is larger: 256
// gives 1024, 1000 gives 2048, 3000 gives 3000.
int32_t RenderedSide(int32_t size) {
    const int32_t most = size > 2048 ? size : 2048;
    // Compared in 64 bits, as four times a large size overflows 32; the narrow product is taken
    // only when below `most`.
    return int64_t(size) * 4 < most ? size * 4 : most;
}

int RenderThumbnail(const std::string& input, const uint8_t* data, size_t size, int32_t thumbSize,
                    uint64_t maxPixels, FILE* file, std::string* line) {
    const BoundingBox box = FindBoundingBox(FindPostScript(data, size));
    RenderSettings settings;
    settings.maxPixels = maxPixels;
    // Without a box the default resolution stands, and RenderPage's status decides what is
    // reported.
    if (box.found) settings.dpi = DpiForLongestSide(box, RenderedSide(thumbSize));
    const RenderResult page = RenderPage(data, size, settings);
    const std::string prefix = Printable(input) + ": render: ";
    switch (page.status) {
        case RenderStatus::kRendered:
            break;
        case RenderStatus::kNotPostScript:
            return kNoPreviewStatus;  // the caller's line says what the file is
        case RenderStatus::kUnavailable:
        case RenderStatus::kNoPage:
            *line = prefix + page.error + "\n";
            return kNoPreviewStatus;
        case RenderStatus::kInterrupted:
            line->clear();
            return 1;
        // Refused and failed pages end here.
        default:
            *line = prefix + page.error + "\n";
            return 1;
    }
    std::string error;
    // Flushing now makes a write that fails only when stdio's buffer empties count as a failure;
    // `error` is still empty then.
    if (WritePictureThumbnail(page.picture, thumbSize, file, &error) != 0 || fflush(file) != 0) {
        if (error.empty()) error = WriteError();
        *line = prefix + error + "\n";
        return 1;
    }
    return 0;
}
