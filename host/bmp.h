// SPDX-License-Identifier: MIT
// The host's files: EPS files read whole, packed device-independent bitmaps
// put together from rows and written as BMP files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "vellum/qxr.h"

// The whole file in one buffer. Answers false and says why in `error`.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error);

// Bytes per row of a bitmap: whole 32-bit words.
inline uint32_t BitmapStride(int32_t width, int32_t bitsPerPixel) {
    return uint32_t((uint64_t(uint32_t(width)) * uint32_t(bitsPerPixel) + 31) / 32 * 4);
}

// Size of a packed DIB (header, palette and rows) as its header describes it.
uint64_t PackedDibSize(const uint8_t* dib);

// The 14-byte file header in front of a packed DIB.
void BmpFileHeader(const uint8_t* dib, uint64_t dibSize, uint8_t header[14]);

// Writes the 14-byte file header and the packed DIB in one pass. Answers
// false when a write failed.
bool WriteBmp(FILE* file, const uint8_t* dib, uint64_t dibSize);

// The start of the packed DIB that the row-by-row operations describe: the
// 40-byte header and the palette.
std::vector<uint8_t> DibHeader(const DecodeStartInfo& start);

// Writes a BMP file as the row-by-row operations deliver the rows, each
// block of rows at its place in the file (the file keeps the bottom row
// first whatever the order of delivery), so that only one block of rows is
// ever held. The descriptor must allow writes at any position.
class BmpRowWriter {
public:
    BmpRowWriter(const DecodeStartInfo& start, int fd);
    // The headers and palette. Each call answers false with errno set when
    // a write failed.
    bool Begin();
    // The next delivered row.
    bool Put(const uint8_t* row);
    // Answers false unless every row was put and written.
    bool Finish();

private:
    bool WriteBlock();

    int fd_;
    std::vector<uint8_t> header_;
    uint32_t stride_;
    int32_t height_;
    bool topFirst_;
    std::vector<uint8_t> block_;
    int32_t blockRows_;
    int32_t delivered_ = 0;
    int32_t inBlock_ = 0;
    int32_t groupRows_ = 0;
};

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
