/*
 * Shrinks a picture by area averaging while its rows arrive, so only running sums and one finished
 * row are held, not the picture. BitmapRowSamples turns a bitmap row into grey or RGB bytes, the
 * interleaved layout AddRow reads when given the same channel count. The weights need an output no
 * larger than the source, which ThumbnailSize gives for sides of at least 1. Source rows go in one
 * by one in order, and AddRow hands back an output row only when one is complete.
 */
#include "host/thumbnail_reducer.h"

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
        // Rounds to nearest: 3000 x 2000 at size 256 gives a height of 1027000 / 6000 = 171. A
        // very thin side would round to 0, so it is held at 1.
        const int64_t value = (side * size * 2 + longest) / (longest * 2);
        return int32_t(value < 1 ? 1 : value);
    };
    *thumbWidth = scaled(width);
    *thumbHeight = scaled(height);
}

// Positions are counted in units where a source column is `width_` wide and
// an output column `sourceWidth_`, so both have integer edges (likewise for
// rows); an output pixel's weights then sum to sourceWidth_ * sourceHeight_.
ThumbnailReducer::ThumbnailReducer(int32_t sourceWidth, int32_t sourceHeight, int32_t width,
                                   int32_t height, int channels)
    : sourceWidth_(sourceWidth),
      sourceHeight_(sourceHeight),
      width_(width),
      height_(height),
      channels_(channels),
      column_(size_t(sourceWidth)),
      share_(size_t(sourceWidth)),
      sums_(size_t(width + 1) * size_t(channels)),
      accumulated_(size_t(width) * size_t(channels)),
      out_(size_t(width) * size_t(channels)) {
    for (int32_t x = 0; x < sourceWidth; ++x) {
        const uint64_t start = uint64_t(x) * uint64_t(width);
        const uint64_t column = start / uint64_t(sourceWidth);
        const uint64_t edge = (column + 1) * uint64_t(sourceWidth);
        column_[size_t(x)] = uint32_t(column);
        // With 5 columns going to 2, source column 2 spans 4 to 6 across the edge at 5: 1 unit
        // goes to output column 0, and AddRow gives the remaining 1 to column 1.
        share_[size_t(x)] = uint32_t(start + uint64_t(width) <= edge ? width : edge - start);
    }
}

const uint8_t* ThumbnailReducer::AddRow(const uint8_t* samples) {
    if (sourceRow_ >= sourceHeight_) return nullptr;
    // Across: each source pixel into its one or two output columns. The
    // spare column past the end takes the zero shares of the last ones.
    std::fill(sums_.begin(), sums_.end(), 0);
    const uint32_t full = uint32_t(width_);
    const size_t ch = size_t(channels_);
    for (int32_t x = 0; x < sourceWidth_; ++x) {
        const size_t at = size_t(column_[size_t(x)]) * ch;
        const uint64_t first = share_[size_t(x)];
        const uint64_t second = full - first;
        for (size_t c = 0; c < ch; ++c) {
            const uint64_t value = samples[size_t(x) * ch + c];
            sums_[at + c] += value * first;
            sums_[at + ch + c] += value * second;
        }
    }

    // Down: this row's share of the output row it lies in, and the rest of
    // it to the next output row when it straddles their edge.
    const uint64_t start = uint64_t(sourceRow_) * uint64_t(height_);
    const uint64_t end = start + uint64_t(height_);
    const uint64_t edge = (uint64_t(rowsDone_) + 1) * uint64_t(sourceHeight_);
    ++sourceRow_;
    const uint64_t inside = end <= edge ? uint64_t(height_) : edge - start;
    const size_t count = size_t(width_) * ch;
    for (size_t i = 0; i < count; ++i) accumulated_[i] += sums_[i] * inside;
    // A row ending exactly on the edge completes the output row too, and then leaves nothing for
    // the next.
    if (end < edge) return nullptr;

    const uint64_t total = uint64_t(sourceWidth_) * uint64_t(sourceHeight_);
    for (size_t i = 0; i < count; ++i) {
        // The weights sum to total, so a uniform 255 comes out as 255 and the cast loses nothing;
        // half of total rounds to nearest.
        out_[i] = uint8_t((accumulated_[i] + total / 2) / total);
        // Both clears the finished sums and starts the next output row with the part of this
        // source row beyond the edge.
        accumulated_[i] = sums_[i] * (uint64_t(height_) - inside);
    }
    ++rowsDone_;
    // The next completed row overwrites this buffer, so the caller must use it before then.
    return out_.data();
}

BitmapRowSamples::BitmapRowSamples(int32_t width, int32_t bitsPerPixel, const RGBQUAD* palette,
                                   int32_t paletteEntries)
    : width_(width), bits_(bitsPerPixel), channels_(3) {
    if (bits_ != 24) {
        const int32_t entries = paletteEntries < 256 ? paletteEntries : 256;
        bool grey = true;
        for (int32_t i = 0; i < entries; ++i) {
            colours_[i][0] = palette[i].rgbRed;
            colours_[i][1] = palette[i].rgbGreen;
            colours_[i][2] = palette[i].rgbBlue;
            grey = grey && palette[i].rgbRed == palette[i].rgbGreen &&
                   palette[i].rgbGreen == palette[i].rgbBlue;
        }
        // Settled once from the whole palette, so every row has the same layout.
        channels_ = grey ? 1 : 3;
    }
    samples_.resize(size_t(width) * size_t(channels_));
}

const uint8_t* BitmapRowSamples::Convert(const uint8_t* row) {
    uint8_t* out = samples_.data();
    if (bits_ == 24) {
        for (int32_t x = 0; x < width_; ++x, row += 3, out += 3) {
            // Bitmap pixels are stored blue first; the samples are red first.
            out[0] = row[2];
            out[1] = row[1];
            out[2] = row[0];
        }
        return samples_.data();
    }
    const int perByte = 8 / bits_;
    const unsigned mask = (1u << bits_) - 1;
    for (int32_t x = 0; x < width_; ++x) {
        // The leftmost pixel is in the high bits: at 4 bits, x = 0 shifts by 4 and x = 1 by 0.
        const int shift = 8 - bits_ * (x % perByte + 1);
        const uint8_t* colour = colours_[(row[x / perByte] >> shift) & mask];
        if (channels_ == 1) {
            *out++ = colour[0];
        } else {
            memcpy(out, colour, 3);
            out += 3;
        }
    }
    return samples_.data();
}
