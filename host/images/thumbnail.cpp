// SPDX-License-Identifier: MIT
// Images: a page's thumbnail, its rows reduced as they come.

#include "host/images/thumbnail.h"

#include <memory>
#include <new>

#include "core/row_driver.h"
#include "core/thumbnail_reducer.h"
#include "core/work_limit.h"
#include "host/images/dib.h"
#include "host/images/png.h"

namespace {

// Each row reduced as it comes and the thumbnail written as its rows are
// done. May throw std::bad_alloc.
class ThumbnailRows : public RowSink {
public:
    ThumbnailRows(int32_t size, FILE* file, std::string* error, uint64_t maxPixels)
        : size_(size), file_(file), error_(error), maxPixels_(maxPixels) {}

    int32_t Begin(const DecodeStartInfo& start) override {
        const int32_t bits = start.bitsPerPixel;
        if (start.width <= 0 || (bits != 1 && bits != 4 && bits != 8 && bits != 24)) {
            return QXR_ERR_FAILED;
        }
        const std::string over = PageOverLimit(start.width, start.height, maxPixels_);
        if (!over.empty()) {
            *error_ = over;
            return kThumbnailRefused;
        }
        rowOrder_ = start.rowOrder;
        ThumbnailSize(start.width, start.height, size_, &width_, &height_);
        samples_.reset(new BitmapRowSamples(start.width, start.bitsPerPixel, start.palette,
                                            start.paletteEntries));
        reducer_.reset(new ThumbnailReducer(start.width, start.height, width_, height_,
                                            samples_->channels(), samples_->order()));
        PngFormat format;
        format.width = width_;
        format.height = height_;
        format.colour = samples_->channels() == 1 ? PngFormat::kGrey : PngFormat::kRgb;
        return writer_.Start(file_, format, error_) ? QXR_OK : kThumbnailWriteFailed;
    }

    int32_t Put(const DecodeStepInfo& step, int32_t) override {
        const uint8_t* row = reducer_->AddRow(samples_->Convert(step.row));
        if (!row) return QXR_OK;
        // Rows that come bottom first make the thumbnail bottom first.
        const int32_t done = reducer_->rowsDone() - 1;
        return writer_.PutRow(PictureRow(rowOrder_, height_, done), row, error_)
                   ? QXR_OK
                   : kThumbnailWriteFailed;
    }

    int32_t Finish() override { return writer_.Finish(error_) ? QXR_OK : kThumbnailWriteFailed; }

private:
    int32_t size_;
    FILE* file_;
    std::string* error_;
    uint64_t maxPixels_;
    int32_t rowOrder_ = ROWS_TOP_FIRST;
    int32_t width_ = 0, height_ = 0;
    std::unique_ptr<BitmapRowSamples> samples_;
    std::unique_ptr<ThumbnailReducer> reducer_;
    PngWriter writer_;
};

}  // namespace

int32_t WriteThumbnail(PluginLibrary& plugin, QxrDecoder decoder, int32_t size, FILE* file,
                       const char** operation, std::string* error, HostFile* arriving,
                       uint64_t maxPixels) {
    ThumbnailRows rows(size, file, error, maxPixels);
    try {
        return DriveRows(plugin, decoder, arriving, rows, operation);
    } catch (const std::bad_alloc&) {
        *error = "out of memory";
        return kThumbnailWriteFailed;
    }
}
