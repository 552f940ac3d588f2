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

// A sum of samples' weights divided by the weights' total and rounded half
// up, for sums up to 255 * total: as a multiply where the sums fit in 32 bits,
// the reducer's commonest work.
class RoundedMean {
public:
    explicit RoundedMean(uint64_t total);
    uint8_t operator()(uint64_t sum) const {
        if (!reciprocal_) return uint8_t((sum + total_ / 2) / total_);
        const uint32_t n = uint32_t(sum + total_ / 2), total = uint32_t(total_);
        const uint32_t q = uint32_t((uint64_t(n) * reciprocal_) >> shift_);
        return uint8_t(q + (n - q * total >= total));
    }

private:
    uint64_t total_;
    uint32_t reciprocal_ = 0;  // 0: the sums may not fit, divide
    int shift_ = 0;
};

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
    // An output column: `count` source columns from `first` whole, then the
    // column before them and `right` by their shares (0 where there is none).
    struct Span {
        uint32_t first, count, right, leftShare, rightShare;
    };
    template <typename Completed>
    bool Add(const uint8_t* samples, int32_t count, Completed&& completed);
    template <bool Split, typename Value>
    void SumAcross(const Value* values, uint64_t scale, uint64_t restScale, uint64_t* sums,
                   uint64_t* rest) const;
    template <size_t Channels, bool Split, typename Value>
    void SumAcrossOf(const Value* values, uint64_t scale, uint64_t restScale, uint64_t* sums,
                     uint64_t* rest) const;
    void AddDown(const uint8_t* samples);
    void FoldColumns();
    void Finish(bool carried);

    int32_t sourceHeight_, width_, height_;
    int channels_;
    SampleOrder order_;
    int32_t sourceRow_ = 0;
    int32_t rowsDone_ = 0;
    std::vector<Span> spans_;
    RoundedMean mean_;
    // The rows wholly inside the current output row, summed down per source
    // column and reduced across only once they are folded in.
    std::vector<uint16_t> columns_;
    int32_t columnRows_ = 0;
    std::vector<uint64_t> accumulated_;
    // The next output row's sums from a row split with it; else a run of
    // equal rows, reduced across.
    std::vector<uint64_t> carry_;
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
