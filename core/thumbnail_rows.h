// SPDX-License-Identifier: MIT
// A thumbnail made once for every front end: a page the plug-in decodes,
// its rows turned into samples and reduced as they come, or a preview
// picture the core read, reduced the same way. The front end only says
// where the finished rows go (a PNG, a shell bitmap).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/preview_reader.h"
#include "core/row_driver.h"
#include "core/thumbnail_reducer.h"

// Not a result code of the plug-in's: the page is over the work limit.
constexpr int32_t kThumbnailRefused = 2;

// Where a thumbnail's rows go. Each call answers QXR_OK to go on, or the
// code the thumbnail ends with.
class ThumbnailOut {
public:
    virtual ~ThumbnailOut() = default;
    // The thumbnail's size and its samples a pixel (1 grey; 3 red, green,
    // blue), before any row.
    virtual int32_t Start(int32_t width, int32_t height, int channels) = 0;
    // A finished row, `row` rows from the top; rows may come bottom first.
    virtual int32_t Row(int32_t row, const uint8_t* samples) = 0;
    // Every row came.
    virtual int32_t Finish() { return QXR_OK; }
};

// The rows of a page's decode into a thumbnail, longest side `size`,
// unless the page has more than `maxPixels` pixels (0: any size; then
// Begin answers kThumbnailRefused and refusal() says why). May throw
// std::bad_alloc.
class PageThumbnail : public RowSink {
public:
    PageThumbnail(int32_t size, uint64_t maxPixels, ThumbnailOut& out)
        : size_(size), maxPixels_(maxPixels), out_(out) {}
    int32_t Begin(const DecodeStartInfo& start) override;
    int32_t Put(const DecodeStepInfo& step, int32_t pictureRow) override;
    int32_t Finish() override { return out_.Finish(); }
    const std::string& refusal() const { return refusal_; }

private:
    int32_t size_;
    uint64_t maxPixels_;
    ThumbnailOut& out_;
    std::string refusal_;
    int32_t rowOrder_ = ROWS_TOP_FIRST;
    int32_t height_ = 0;
    std::unique_ptr<BitmapRowSamples> samples_;
    std::unique_ptr<ThumbnailReducer> reducer_;
};

// A preview picture (at its shown size) into a thumbnail, longest side
// `size`, rows top first. May throw std::bad_alloc.
int32_t PictureThumbnail(const PreviewPicture& picture, int32_t size, ThumbnailOut& out);
