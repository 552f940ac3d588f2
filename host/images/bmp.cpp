// SPDX-License-Identifier: MIT
// Images: BMP files, whole or row by row.

#include "host/images/bmp.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "host/files/file_system.h"

void BmpFileHeader(const uint8_t* dib, uint64_t dibSize, uint8_t header[14]) {
    const auto put32 = [](uint8_t* p, uint64_t v) {
        for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> 8 * i);
    };
    memset(header, 0, 14);
    header[0] = 'B';
    header[1] = 'M';
    put32(header + 2, 14 + dibSize);
    put32(header + 10, 14 + ReadDibLayout(dib).pixelsAt);
}

bool WriteBmp(FILE* file, const uint8_t* dib, uint64_t dibSize) {
    uint8_t header[14];
    BmpFileHeader(dib, dibSize, header);
    return fwrite(header, 1, sizeof header, file) == sizeof header &&
           fwrite(dib, 1, size_t(dibSize), file) == size_t(dibSize);
}

namespace {

// Rows are written in blocks of about this many bytes: few system calls,
// and little memory whatever the page size.
constexpr uint32_t kBlockBytes = 256 * 1024;

}  // namespace

BmpRowWriter::BmpRowWriter(const DecodeStartInfo& start, int fd)
    : fd_(fd),
      stride_(BitmapStride(start.width, start.bitsPerPixel)),
      height_(start.height),
      topFirst_(start.rowOrder == ROWS_TOP_FIRST) {
    const std::vector<uint8_t> dib = DibHeader(start);
    const uint64_t rowBytes = uint64_t(stride_) * uint32_t(height_ > 0 ? height_ : 0);
    header_.resize(14);
    BmpFileHeader(dib.data(), dib.size() + rowBytes, header_.data());
    header_.insert(header_.end(), dib.begin(), dib.end());
    blockRows_ = int32_t(stride_ && stride_ < kBlockBytes ? kBlockBytes / stride_ : 1);
    block_.resize(size_t(blockRows_) * stride_);
}

bool BmpRowWriter::Begin() { return WriteAt(fd_, 0, header_.data(), header_.size()); }

bool BmpRowWriter::Put(const uint8_t* row) {
    if (delivered_ >= height_) return true;
    if (inBlock_ == 0) groupRows_ = std::min(blockRows_, height_ - delivered_);
    // Rows delivered top first fill the block from its end, so that the
    // block lies in the file as the bitmap stores it, bottom row first.
    const int32_t at = topFirst_ ? groupRows_ - 1 - inBlock_ : inBlock_;
    memcpy(block_.data() + size_t(at) * stride_, row, stride_);
    ++delivered_;
    return ++inBlock_ < groupRows_ || WriteBlock();
}

bool BmpRowWriter::WriteBlock() {
    const int32_t firstRow = topFirst_ ? height_ - delivered_ : delivered_ - groupRows_;
    const uint64_t offset = header_.size() + uint64_t(firstRow) * stride_;
    inBlock_ = 0;
    return WriteAt(fd_, offset, block_.data(), size_t(groupRows_) * stride_);
}

bool BmpRowWriter::Finish() { return height_ > 0 && delivered_ == height_ && inBlock_ == 0; }
