// SPDX-License-Identifier: MIT
// Area-averaging reduction fed one source row at a time: every source pixel
// counts, with its exact share of each output pixel it overlaps, so 1-bit
// line art turns grey where it is thin instead of vanishing or aliasing.
// Memory: a row of sums per source column, and per output column a row of
// sums and one of accumulators.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "vellum/qxr.h"

// The size of a thumbnail whose longest side is `size` (never larger than
// the source), the other side in proportion, rounded, at least 1.
void ThumbnailSize(int32_t width, int32_t height, int32_t size, int32_t* thumbWidth,
                   int32_t* thumbHeight);

// The order of a source pixel's samples: as the output's, or the reverse
// (a bitmap's blue, green, red for red, green, blue out).
enum class SampleOrder { kAsOutput, kReversed };

class ThumbnailReducer {
public:
    // `channels` 8-bit samples a pixel; the output is no larger than the
    // source on either side.
    ThumbnailReducer(int32_t sourceWidth, int32_t sourceHeight, int32_t width, int32_t height,
                     int channels, SampleOrder order = SampleOrder::kAsOutput);
    // The next source row (sourceWidth * channels samples), in the order the
    // rows come; answers the output row this one completed, or null. Output
    // rows come in the same order as the source rows.
    const uint8_t* AddRow(const uint8_t* samples);
    // The next `count` source rows, each the same `samples`, for the cost of
    // one: `completed` gets every output row they complete, in order, and
    // stops the work by answering false (then so does this).
    bool AddRows(const uint8_t* samples, int32_t count,
                 const std::function<bool(const uint8_t*)>& completed);
    int32_t rowsDone() const { return rowsDone_; }

private:
    template <typename Value>
    void SumAcross(const Value* values, std::vector<uint64_t>* sums) const;
    void AddDown(const uint8_t* samples);
    void FoldColumns();

    int32_t sourceWidth_, sourceHeight_, width_, height_;
    int channels_;
    SampleOrder order_;
    int32_t sourceRow_ = 0;
    int32_t rowsDone_ = 0;
    // Output column i takes source columns [fullStart_[i], fullEnd_[i])
    // whole, then column fullEnd_[i] with weight split_[i] (0: none), the
    // rest of that one going to column i + 1.
    std::vector<uint32_t> fullStart_;
    std::vector<uint32_t> fullEnd_;
    std::vector<uint32_t> split_;
    std::vector<uint64_t> sums_;  // this source row, reduced across
    // The rows wholly inside the current output row, summed down per source
    // column and reduced across only once they are folded in.
    std::vector<uint16_t> columns_;
    int32_t columnRows_ = 0;
    std::vector<uint64_t> folded_;  // columns_, reduced across
    std::vector<uint64_t> accumulated_;
    std::vector<uint8_t> out_;
};

// Bitmap rows as the reducer's samples: 24-bit rows and rows of the plain
// grey ramp as they are (24-bit ones blue, green, red: see order()), other
// palette rows through their colours (one grey sample where every entry is
// grey).
class BitmapRowSamples {
public:
    BitmapRowSamples(int32_t width, int32_t bitsPerPixel, const RGBQUAD* palette,
                     int32_t paletteEntries);
    int channels() const { return channels_; }
    SampleOrder order() const {
        return bits_ == 24 ? SampleOrder::kReversed : SampleOrder::kAsOutput;
    }
    // The row's samples, good while `row` is and until the next call. A row
    // equal to the one before (repeated for the page's resolution, or plain
    // white space) costs no conversion.
    const uint8_t* Convert(const uint8_t* row);

private:
    int32_t width_;
    int32_t bits_;
    int channels_;
    bool asTheyAre_ = false;
    uint8_t colours_[256][4] = {};      // red, green, blue and a spare byte
    std::vector<uint8_t> byteSamples_;  // 1- and 4-bit rows: the samples of each byte value
    std::vector<uint8_t> row_;          // the row last converted, as it came
    bool converted_ = false;
    std::vector<uint8_t> samples_;  // and its samples
};
