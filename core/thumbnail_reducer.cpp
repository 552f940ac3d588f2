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

// Below 2^24, a sum of at most 255 * total_ plus the half fits in 32 bits.
// With 2^shift_ >= 2^30 * total_ the product falls short of the quotient by
// less than 2^-22: it is right or one too small, which the remainder shows.
RoundedMean::RoundedMean(uint64_t total) : total_(total) {
    if (total == 0 || total >= (uint64_t(1) << 24)) return;
    shift_ = 31;
    while ((uint64_t(2) << (shift_ - 31)) <= total) ++shift_;
    reciprocal_ = uint32_t((uint64_t(1) << shift_) / total);
}

namespace {

// Whole rows summed down in 16 bits: 257 rows of 255 make 65535.
constexpr int32_t kColumnRows = 257;

}  // namespace

// Positions are counted in units where a source column is the output's width
// wide and an output column the source's, so both have integer edges
// (likewise for rows); an output pixel's weights then sum to the source's
// area.
ThumbnailReducer::ThumbnailReducer(int32_t sourceWidth, int32_t sourceHeight, int32_t width,
                                   int32_t height, int channels, SampleOrder order)
    : sourceHeight_(sourceHeight),
      width_(width),
      height_(height),
      channels_(channels),
      order_(order),
      spans_(size_t(width)),
      mean_(uint64_t(sourceWidth) * uint64_t(sourceHeight)),
      columns_(size_t(sourceWidth) * size_t(channels)),
      accumulated_(size_t(width) * size_t(channels)),
      carry_(size_t(width) * size_t(channels)),
      out_(size_t(width) * size_t(channels)) {
    const uint64_t W = uint64_t(sourceWidth), w = uint64_t(width);
    for (uint64_t i = 0; i < w; ++i) {
        const uint64_t start = (i * W + w - 1) / w;  // first source column wholly inside
        const uint64_t end = (i + 1) * W / w;        // one past the last
        Span& span = spans_[size_t(i)];
        span.first = uint32_t(start);
        span.count = uint32_t(end - start);
        span.leftShare = uint32_t(start * w - i * W);
        span.rightShare = uint32_t(end < W ? (i + 1) * W - end * w : 0);
        span.right = uint32_t(end < W ? end : W - 1);
    }
}

const uint8_t* ThumbnailReducer::AddRow(const uint8_t* samples) {
    const uint8_t* completed = nullptr;
    Add(samples, 1, [&](const uint8_t* row) {
        completed = row;
        return true;
    });
    return completed;
}

bool ThumbnailReducer::AddRows(const uint8_t* samples, int32_t count,
                               const std::function<bool(const uint8_t*)>& completed) {
    return Add(samples, count, completed);
}

// Across: the source columns wholly inside an output column are summed
// plainly and weighted once; a column on an edge is shared by weight. Each
// output column's sum times `scale` is added to its own in `sums`, and with
// `Split` its sum times `restScale` written to `rest` (the next output row's).
template <size_t Channels, bool Split, typename Value>
void ThumbnailReducer::SumAcrossOf(const Value* values, uint64_t scale, uint64_t restScale,
                                   uint64_t* sums, uint64_t* rest) const {
    const uint64_t full = uint64_t(width_);
    for (const Span& span : spans_) {
        // Where there is no share, the weight 0 goes to a column that
        // exists, so the sums need no test.
        const Value* run = values + size_t(span.first) * Channels;
        const Value* left = run - (span.leftShare ? Channels : 0);
        const Value* right = values + size_t(span.right) * Channels;
        // Written out, not a loop over the channels: at -O2 that stays a
        // loop, its sums in memory.
        uint64_t total[3] = {0, 0, 0};
        for (const Value* pixel = run; pixel != run + size_t(span.count) * Channels;
             pixel += Channels) {
            total[0] += pixel[0];
            if (Channels == 3) {
                total[1] += pixel[1];
                total[2] += pixel[2];
            }
        }
        for (size_t c = 0; c < Channels; ++c) {
            const uint64_t sum = total[c] * full + uint64_t(left[c]) * span.leftShare +
                                 uint64_t(right[c]) * span.rightShare;
            sums[c] += sum * scale;
            if (Split) rest[c] = sum * restScale;
        }
        sums += Channels;
        if (Split) rest += Channels;
    }
}

template <bool Split, typename Value>
void ThumbnailReducer::SumAcross(const Value* values, uint64_t scale, uint64_t restScale,
                                 uint64_t* sums, uint64_t* rest) const {
    if (channels_ == 1)
        SumAcrossOf<1, Split>(values, scale, restScale, sums, rest);
    else
        SumAcrossOf<3, Split>(values, scale, restScale, sums, rest);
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
    SumAcross<false>(columns_.data(), uint64_t(height_), 0, accumulated_.data(), nullptr);
    std::fill(columns_.begin(), columns_.end(), 0);
    columnRows_ = 0;
}

// The output row, each sum divided by total_ and rounded half up; the next
// one starts from carry_ where a row was split between the two, else from 0.
void ThumbnailReducer::Finish(bool carried) {
    FoldColumns();
    const size_t ch = size_t(channels_), values = accumulated_.size();
    // A copy the compiler knows no store of a sample can change.
    const RoundedMean mean = mean_;
    const uint64_t* sums = accumulated_.data();
    uint8_t* out = out_.data();
    if (order_ == SampleOrder::kAsOutput || ch == 1) {
        for (size_t i = 0; i < values; ++i) out[i] = mean(sums[i]);
    } else {
        for (size_t i = 0; i < values; i += ch)
            for (size_t c = 0; c < ch; ++c) out[i + c] = mean(sums[i + ch - 1 - c]);
    }
    if (carried)
        accumulated_.swap(carry_);
    else
        std::fill(accumulated_.begin(), accumulated_.end(), 0);
    ++rowsDone_;
}

template <typename Completed>
bool ThumbnailReducer::Add(const uint8_t* samples, int32_t count, Completed&& completed) {
    if (count > sourceHeight_ - sourceRow_) count = sourceHeight_ - sourceRow_;
    if (count <= 0) return true;

    // Down: the rows' share of each output row they lie in, an output row
    // given out as soon as its last share is in. Rows that are all alike
    // are reduced across once and weighted together, however many output
    // rows they span.
    uint64_t position = uint64_t(sourceRow_) * uint64_t(height_);
    const uint64_t end = position + uint64_t(count) * uint64_t(height_);
    sourceRow_ += count;
    if (count == 1) {
        // One row lies inside an output row or crosses one edge, its rest
        // inside the next output row.
        const uint64_t edge = (uint64_t(rowsDone_) + 1) * uint64_t(sourceHeight_);
        const uint64_t inside = end < edge ? end - position : edge - position;
        if (inside == uint64_t(height_)) {
            AddDown(samples);
            if (end < edge) return true;
            Finish(false);
        } else {
            SumAcross<true>(samples, inside, uint64_t(height_) - inside, accumulated_.data(),
                            carry_.data());
            Finish(true);
        }
        return completed(out_.data());
    }
    // carry_ is free: only a single row split in two fills it, for Finish.
    std::vector<uint64_t>& sums = carry_;
    std::fill(sums.begin(), sums.end(), 0);
    SumAcross<false>(samples, 1, 0, sums.data(), nullptr);
    while (position < end) {
        const uint64_t edge = (uint64_t(rowsDone_) + 1) * uint64_t(sourceHeight_);
        const uint64_t inside = (end < edge ? end : edge) - position;
        for (size_t i = 0; i < sums.size(); ++i) accumulated_[i] += sums[i] * inside;
        position += inside;
        if (position < edge) break;
        Finish(false);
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
        if (perByte == 8)  // 1-bit grey, the commonest: a copy of known size, not a call
            for (size_t i = 0; i < bytes; ++i)
                memcpy(out + i * 8, &byteSamples_[size_t(row[i]) * 8], 8);
        else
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
