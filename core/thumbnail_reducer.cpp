// SPDX-License-Identifier: MIT
// Images: the area-averaging reducer, fed a row at a time.

#include "core/thumbnail_reducer.h"

#include <algorithm>
#include <cstring>

void ThumbnailSize(int32_t width, int32_t height, int32_t size, int32_t* thumbWidth,
                   int32_t* thumbHeight) {
    const int64_t longest = width > height ? width : height;
    if (longest <= size) {
        *thumbWidth = width;
        *thumbHeight = height;
        return;
    }
    auto scaled = [&](int64_t side) {
        const int64_t value = (side * size * 2 + longest) / (longest * 2);
        return int32_t(value < 1 ? 1 : value);
    };
    *thumbWidth = scaled(width);
    *thumbHeight = scaled(height);
}

namespace {

// Whole rows summed down in 16 bits: 257 rows of 255 make 65535.
constexpr int32_t kColumnRows = 257;

}  // namespace

// Positions are counted in units where a source column is `width_` wide and
// an output column `sourceWidth_`, so both have integer edges (likewise for
// rows); an output pixel's weights then sum to sourceWidth_ * sourceHeight_.
ThumbnailReducer::ThumbnailReducer(int32_t sourceWidth, int32_t sourceHeight, int32_t width,
                                   int32_t height, int channels, SampleOrder order)
    : sourceWidth_(sourceWidth),
      sourceHeight_(sourceHeight),
      width_(width),
      height_(height),
      channels_(channels),
      order_(order),
      fullStart_(size_t(width)),
      fullEnd_(size_t(width)),
      split_(size_t(width)),
      sums_(size_t(width + 1) * size_t(channels)),
      columns_(size_t(sourceWidth) * size_t(channels)),
      folded_(size_t(width + 1) * size_t(channels)),
      accumulated_(size_t(width) * size_t(channels)),
      out_(size_t(width) * size_t(channels)) {
    const uint64_t W = uint64_t(sourceWidth), w = uint64_t(width);
    for (uint64_t i = 0; i < w; ++i) {
        const uint64_t start = (i * W + w - 1) / w;  // first source column wholly inside
        const uint64_t end = (i + 1) * W / w;        // one past the last
        fullStart_[i] = uint32_t(start);
        fullEnd_[i] = uint32_t(end);
        split_[i] = uint32_t(end < W ? (i + 1) * W - end * w : 0);
    }
}

const uint8_t* ThumbnailReducer::AddRow(const uint8_t* samples) {
    const uint8_t* completed = nullptr;
    AddRows(samples, 1, [&](const uint8_t* row) {
        completed = row;
        return true;
    });
    return completed;
}

template <typename Value>
void ThumbnailReducer::SumAcross(const Value* values, std::vector<uint64_t>* sums) const {
    // Across: the source columns wholly inside an output column are summed
    // plainly and weighted once; a column on an edge is shared by weight.
    // The spare column past the end takes the last one's zero share.
    std::fill(sums->begin(), sums->end(), 0);
    const uint64_t full = uint64_t(width_);
    const size_t ch = size_t(channels_);
    for (size_t i = 0; i < size_t(width_); ++i) {
        const Value* run = values + size_t(fullStart_[i]) * ch;
        const size_t count = size_t(fullEnd_[i] - fullStart_[i]) * ch;
        uint64_t* sum = &(*sums)[i * ch];
        if (ch == 1) {
            uint64_t total = 0;
            for (size_t k = 0; k < count; ++k) total += run[k];
            sum[0] += total * full;
        } else {
            uint64_t total[3] = {0, 0, 0};
            for (size_t k = 0; k < count; k += 3) {
                total[0] += run[k];
                total[1] += run[k + 1];
                total[2] += run[k + 2];
            }
            for (size_t c = 0; c < 3; ++c) sum[c] += total[c] * full;
        }
        if (const uint64_t share = split_[i]) {
            const Value* pixel = values + size_t(fullEnd_[i]) * ch;
            for (size_t c = 0; c < ch; ++c) {
                sum[c] += pixel[c] * share;
                sum[ch + c] += pixel[c] * (full - share);
            }
        }
    }
}

// A row wholly inside one output row, summed down: one plain pass, where
// reducing each row across would cost more. Sixteen samples at a time,
// widened into a block of their own first: the compiler then sees that the
// sums cannot overwrite them, and makes the loop wide at -O2 and -O3 alike.
void ThumbnailReducer::AddDown(const uint8_t* samples) {
    uint16_t* columns = columns_.data();
    const size_t values = columns_.size();
    size_t k = 0;
    for (; k + 16 <= values; k += 16) {
        uint16_t block[16];
        for (size_t j = 0; j < 16; ++j) block[j] = samples[k + j];
        for (size_t j = 0; j < 16; ++j) columns[k + j] = uint16_t(columns[k + j] + block[j]);
    }
    for (; k < values; ++k) columns[k] = uint16_t(columns[k] + samples[k]);
    if (++columnRows_ == kColumnRows) FoldColumns();
}

// The rows summed down join the output row, each weighted as a whole row.
void ThumbnailReducer::FoldColumns() {
    if (columnRows_ == 0) return;
    SumAcross(columns_.data(), &folded_);
    const uint64_t whole = uint64_t(height_);
    const size_t values = accumulated_.size();
    for (size_t i = 0; i < values; ++i) accumulated_[i] += folded_[i] * whole;
    std::fill(columns_.begin(), columns_.end(), 0);
    columnRows_ = 0;
}

bool ThumbnailReducer::AddRows(const uint8_t* samples, int32_t count,
                               const std::function<bool(const uint8_t*)>& completed) {
    if (count > sourceHeight_ - sourceRow_) count = sourceHeight_ - sourceRow_;
    if (count <= 0) return true;

    // Down: the rows' share of each output row they lie in, an output row
    // given out as soon as its last share is in. Rows that are all alike
    // are reduced across once and weighted together, however many output
    // rows they span; so is a row split between two output rows.
    uint64_t position = uint64_t(sourceRow_) * uint64_t(height_);
    const uint64_t end = position + uint64_t(count) * uint64_t(height_);
    sourceRow_ += count;
    const size_t values = size_t(width_) * size_t(channels_);
    const uint64_t total = uint64_t(sourceWidth_) * uint64_t(sourceHeight_);
    bool summed = false;
    while (position < end) {
        const uint64_t edge = (uint64_t(rowsDone_) + 1) * uint64_t(sourceHeight_);
        const uint64_t inside = (end < edge ? end : edge) - position;
        if (count == 1 && inside == uint64_t(height_)) {
            AddDown(samples);
        } else {
            if (!summed) SumAcross(samples, &sums_);
            summed = true;
            for (size_t i = 0; i < values; ++i) accumulated_[i] += sums_[i] * inside;
        }
        position += inside;
        if (position < edge) break;
        FoldColumns();
        const size_t ch = size_t(channels_);
        const bool reversed = order_ == SampleOrder::kReversed;
        for (size_t i = 0; i < values; i += ch) {
            for (size_t c = 0; c < ch; ++c) {
                const uint64_t value = accumulated_[i + (reversed ? ch - 1 - c : c)];
                out_[i + c] = uint8_t((value + total / 2) / total);
            }
        }
        std::fill(accumulated_.begin(), accumulated_.end(), 0);
        ++rowsDone_;
        if (!completed(out_.data())) return false;
    }
    return true;
}

BitmapRowSamples::BitmapRowSamples(int32_t width, int32_t bitsPerPixel, const RGBQUAD* palette,
                                   int32_t paletteEntries)
    : width_(width), bits_(bitsPerPixel), channels_(3) {
    if (bits_ == 24) {
        asTheyAre_ = true;
        return;
    }
    const int32_t entries = paletteEntries < 256 ? paletteEntries : 256;
    bool grey = true, ramp = bits_ == 8 && entries == 256;
    for (int32_t i = 0; i < entries; ++i) {
        colours_[i][0] = palette[i].rgbRed;
        colours_[i][1] = palette[i].rgbGreen;
        colours_[i][2] = palette[i].rgbBlue;
        grey = grey && palette[i].rgbRed == palette[i].rgbGreen &&
               palette[i].rgbGreen == palette[i].rgbBlue;
        ramp = ramp && palette[i].rgbRed == i;
    }
    channels_ = grey ? 1 : 3;
    asTheyAre_ = grey && ramp;
    if (asTheyAre_) return;
    if (bits_ == 1 || bits_ == 4) {
        const int perByte = 8 / bits_;
        const unsigned mask = (1u << bits_) - 1;
        byteSamples_.resize(size_t(256) * perByte * channels_);
        uint8_t* out = byteSamples_.data();
        for (unsigned byte = 0; byte < 256; ++byte) {
            for (int k = 0; k < perByte; ++k) {
                const uint8_t* colour = colours_[(byte >> (8 - bits_ * (k + 1))) & mask];
                for (int c = 0; c < channels_; ++c) *out++ = colour[c];
            }
        }
    }
    row_.resize((size_t(width) * size_t(bits_) + 7) / 8);
    samples_.resize(size_t(width) * size_t(channels_) + 8 * 3);
}

const uint8_t* BitmapRowSamples::Convert(const uint8_t* row) {
    if (asTheyAre_) return row;
    uint8_t* out = samples_.data();
    const size_t bytes = row_.size();
    if (converted_ && memcmp(row, row_.data(), bytes) == 0) return out;
    memcpy(row_.data(), row, bytes);
    converted_ = true;
    const size_t width = size_t(width_);
    if (!byteSamples_.empty()) {
        // Whole bytes at a time; the samples of the last byte's padding
        // land in the spare room at the end.
        const size_t perByte = size_t(8 / bits_) * size_t(channels_);
        for (size_t i = 0; i < bytes; ++i)
            memcpy(out + i * perByte, &byteSamples_[size_t(row[i]) * perByte], perByte);
    } else if (channels_ == 1) {
        for (size_t x = 0; x < width; ++x) out[x] = colours_[row[x]][0];
    } else {
        // Four bytes a pixel, the fourth overwritten by the next pixel's
        // red or landing in the spare room.
        for (size_t x = 0; x < width; ++x) memcpy(out + x * 3, colours_[row[x]], 4);
    }
    return out;
}
