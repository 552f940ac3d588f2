// SPDX-License-Identifier: MIT
// BMP files: a packed device-independent bitmap behind a 14-byte file
// header, written whole or row by row.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/images/dib.h"
#include "vellum/qxr.h"

// The 14-byte file header in front of a packed DIB.
void BmpFileHeader(const uint8_t* dib, uint64_t dibSize, uint8_t header[14]);

// Writes the 14-byte file header and the packed DIB in one pass. Answers
// false when a write failed.
bool WriteBmp(FILE* file, const uint8_t* dib, uint64_t dibSize);

// Writes a BMP file as the row-by-row operations deliver the rows, each
// block of the file at its place once its rows are in (the file keeps the
// bottom row first whatever the order of delivery), so that only one block
// is ever held. The descriptor must allow writes at any position.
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
    bool Place(uint64_t offset, const uint8_t* bytes, size_t size);

    int fd_;
    std::vector<uint8_t> header_;
    uint32_t stride_;
    int32_t height_;
    bool topFirst_;
    uint64_t fileSize_ = 0;
    std::vector<uint8_t> block_;
    uint64_t blockAt_;  // the offset of the block being filled
    size_t blockSize_ = 0;
    size_t filled_ = 0;
    int32_t delivered_ = 0;
};
