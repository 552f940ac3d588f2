// The host's files: EPS files read whole, packed device-independent bitmaps
// put together from rows and written as BMP files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "plugin/qxr.h"

// The whole file in one buffer. Answers false and says why in `error`.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error);

// Bytes per row of a bitmap: whole 32-bit words.
inline uint32_t BitmapStride(int32_t width, int32_t bitsPerPixel) {
    return uint32_t((uint64_t(uint32_t(width)) * uint32_t(bitsPerPixel) + 31) / 32 * 4);
}

// Size of a packed DIB (header, palette and rows) as its header describes it.
uint64_t PackedDibSize(const uint8_t* dib);

// Writes the 14-byte file header and the packed DIB in one pass. Answers
// false when a write failed.
bool WriteBmp(FILE* file, const uint8_t* dib, uint64_t dibSize);

// The packed DIB that PageDecode would hand out, put together from the rows
// the row-by-row operations deliver: header and palette from the decode
// start, then each row at its place by the row order.
class RowDib {
public:
    explicit RowDib(const DecodeStartInfo& start);
    // The `delivered`-th row (0-based, in the order of delivery).
    void Place(int32_t delivered, const uint8_t* row);
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    size_t rowsAt_;
    uint32_t stride_;
    int32_t height_;
    bool topFirst_;
};
