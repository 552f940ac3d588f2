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

// The file is written in blocks of this many bytes, each at an offset that
// is a multiple of it: few system calls, little memory whatever the page
// size, and whole pages of the page cache, which the kernel fills fastest.
constexpr uint64_t kBlockBytes = 256 * 1024;
constexpr uint64_t kNoBlock = UINT64_MAX;

}  // namespace

BmpRowWriter::BmpRowWriter(const DecodeStartInfo& start, int fd)
    : fd_(fd),
      stride_(BitmapStride(start.width, start.bitsPerPixel)),
      height_(start.height),
      topFirst_(start.rowOrder == ROWS_TOP_FIRST),
      blockAt_(kNoBlock) {
    const std::vector<uint8_t> dib = DibHeader(start);
    const uint64_t rowBytes = uint64_t(stride_) * uint32_t(height_ > 0 ? height_ : 0);
    header_.resize(14);
    BmpFileHeader(dib.data(), dib.size() + rowBytes, header_.data());
    header_.insert(header_.end(), dib.begin(), dib.end());
    fileSize_ = header_.size() + rowBytes;
    block_.resize(size_t(std::min(kBlockBytes, fileSize_)));
}

bool BmpRowWriter::Begin() { return WriteAt(fd_, 0, header_.data(), header_.size()); }

bool BmpRowWriter::Put(const uint8_t* row) {
    if (delivered_ >= height_) return true;
    // The file keeps the bottom row first: rows delivered top first go
    // from the end of the file towards its start, and so do their pieces.
    const int32_t fileRow = topFirst_ ? height_ - 1 - delivered_ : delivered_;
    ++delivered_;
    const uint64_t first = header_.size() + uint64_t(fileRow) * stride_;
    const uint64_t end = first + stride_;
    if (topFirst_) {
        for (uint64_t at = end; at > first;) {
            const uint64_t from = std::max(first, (at - 1) / kBlockBytes * kBlockBytes);
            if (!Place(from, row + (from - first), size_t(at - from))) return false;
            at = from;
        }
    } else {
        for (uint64_t at = first; at < end;) {
            const uint64_t to = std::min(end, (at / kBlockBytes + 1) * kBlockBytes);
            if (!Place(at, row + (at - first), size_t(to - at))) return false;
            at = to;
        }
    }
    return true;
}

// Bytes of one block; the block is written once all of its bytes are in.
bool BmpRowWriter::Place(uint64_t offset, const uint8_t* bytes, size_t size) {
    const uint64_t at = offset / kBlockBytes * kBlockBytes;
    if (blockAt_ != at) {
        blockAt_ = at;
        blockSize_ = size_t(std::min(kBlockBytes, fileSize_ - at));
        filled_ = 0;
        if (at < header_.size()) {
            memcpy(block_.data(), header_.data(), header_.size());
            filled_ = header_.size();
        }
    }
    memcpy(block_.data() + (offset - at), bytes, size);
    filled_ += size;
    if (filled_ < blockSize_) return true;
    blockAt_ = kNoBlock;
    return WriteAt(fd_, at, block_.data(), blockSize_);
}

bool BmpRowWriter::Finish() { return height_ > 0 && delivered_ == height_ && blockAt_ == kNoBlock; }
