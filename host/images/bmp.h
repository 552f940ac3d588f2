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
