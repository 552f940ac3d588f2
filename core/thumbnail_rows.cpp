// SPDX-License-Identifier: MIT
// A thumbnail's rows, reduced as they come.

#include "core/thumbnail_rows.h"

#include "core/dib_rows.h"
#include "core/work_limit.h"

// Shrinks a decoded page or an in-memory picture to a thumbnail, handing finished rows to a
// ThumbnailOut. Begin must succeed before Put, since it builds the converter and reducer that Put
// passes each source row through. PictureThumbnail runs the same reduction in one loop, with no
// conversion or pixel limit.
int32_t PageThumbnail::Begin(const DecodeStartInfo& start) {
    const int32_t bits = start.bitsPerPixel;
    if (start.width <= 0 || (bits != 1 && bits != 4 && bits != 8 && bits != 24))
        return QXR_ERR_FAILED;
    refusal_ = PageOverLimit(start.width, start.height, maxPixels_);
    if (!refusal_.empty()) return kThumbnailRefused;
    rowOrder_ = start.rowOrder;
    int32_t width = 0;
    ThumbnailSize(start.width, start.height, size_, &width, &height_);
    samples_.reset(
        new BitmapRowSamples(start.width, start.bitsPerPixel, start.palette, start.paletteEntries));
    reducer_.reset(new ThumbnailReducer(start.width, start.height, width, height_,
                                        samples_->channels(), samples_->order()));
    return out_.Start(width, height_, samples_->channels());
}

int32_t PageThumbnail::Put(const DecodeStepInfo& step, int32_t) {
    const uint8_t* row = reducer_->AddRow(samples_->Convert(step.row));
    // Null means the output row still needs source rows: reducing 1000 rows to 100, one call in
    // ten gives a row.
    if (!row) return QXR_OK;
    // Rows that come bottom first make the thumbnail bottom first.
    return out_.Row(PictureRow(rowOrder_, height_, reducer_->rowsDone() - 1), row);
}

int32_t PictureThumbnail(const PreviewPicture& picture, int32_t size, ThumbnailOut& out) {
    int32_t width = 0, height = 0;
    ThumbnailSize(picture.width, picture.height, size, &width, &height);
    ThumbnailReducer reducer(picture.width, picture.height, width, height, picture.channels);
    int32_t result = out.Start(width, height, picture.channels);
    if (result != QXR_OK) return result;
    const size_t stride = size_t(picture.width) * size_t(picture.channels);
    for (int32_t y = 0; y < picture.height; ++y) {
        const uint8_t* row = reducer.AddRow(&picture.samples[stride * size_t(y)]);
        if (!row) continue;
        // AddRow has already counted this row, so the first, with rowsDone() at 1, goes out as row
        // 0.
        result = out.Row(reducer.rowsDone() - 1, row);
        if (result != QXR_OK) return result;
    }
    // A failing Start or Row returns its code above, so Finish is called only after every row was
    // accepted.
    return out.Finish();
}
