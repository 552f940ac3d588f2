// SPDX-License-Identifier: MIT

#include "host/bmp.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "host/file_system.h"
#include "host/input_file.h"

namespace {

// Builds bitmaps and BMP files byte by byte in little-endian order. DibHeader makes the header and
// palette that both row-by-row classes start from: RowDib collects the rows in memory, while
// BmpRowWriter sends them to a descriptor in blocks. Both turn the order of delivery into the
// bitmap's order, bottom row first. A writer needs Begin for the headers, Put for each row and
// Finish to learn whether all rows came.
uint32_t Read32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void Put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void Put32(uint8_t* p, uint32_t v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

}  // namespace

// Reads the header's fields at their fixed offsets without a length check, so dib must hold a
// complete header.
uint64_t PackedDibSize(const uint8_t* dib) {
    const int32_t width = int32_t(Read32(dib + 4));
    const int32_t height = int32_t(Read32(dib + 8));
    const uint32_t bitCount = uint32_t(dib[14]) | uint32_t(dib[15]) << 8;
    const uint32_t colours = Read32(dib + 32);
    // Widened before the sign is changed, because the lowest int32_t has no positive counterpart.
    const uint64_t rows = uint64_t(height < 0 ? -int64_t(height) : height);
    return Read32(dib) + 4ull * colours + rows * BitmapStride(width, int32_t(bitCount));
}

void BmpFileHeader(const uint8_t* dib, uint64_t dibSize, uint8_t header[14]) {
    memset(header, 0, 14);
    header[0] = 'B';
    header[1] = 'M';
    Put32(header + 2, uint32_t(14 + dibSize));
    // Where the pixels start: with a 40-byte header and 256 colours, 14 + 40 + 1024 = 1078.
    Put32(header + 10, 14 + Read32(dib) + 4 * Read32(dib + 32));
}

bool WriteBmp(FILE* file, const uint8_t* dib, uint64_t dibSize) {
    uint8_t header[14];
    BmpFileHeader(dib, dibSize, header);
    return fwrite(header, 1, sizeof header, file) == sizeof header &&
           fwrite(dib, 1, size_t(dibSize), file) == size_t(dibSize);
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
    InputFile file;
    if (!file.Open(path, error)) return false;
    bytes->assign(file.data(), file.data() + file.size());
    return true;
}

std::vector<uint8_t> DibHeader(const DecodeStartInfo& start) {
    std::vector<uint8_t> bytes(40 + 4 * size_t(start.paletteEntries));
    BITMAPINFOHEADER header = {};
    header.biSize = 40;
    header.biWidth = start.width;
    header.biHeight = start.height;
    header.biPlanes = 1;
    header.biBitCount = WORD(start.bitsPerPixel);
    header.biCompression = BI_RGB;
    header.biClrUsed = DWORD(start.paletteEntries);
    memcpy(bytes.data(), &header, 40);
    // Copies four bytes for each palette entry, so start.palette must hold paletteEntries of them.
    memcpy(bytes.data() + 40, start.palette, bytes.size() - 40);
    return bytes;
}

RowDib::RowDib(const DecodeStartInfo& start)
    : rowsAt_(40 + 4 * size_t(start.paletteEntries)),
      stride_(BitmapStride(start.width, start.bitsPerPixel)),
      height_(start.height),
      topFirst_(start.rowOrder == ROWS_TOP_FIRST) {
    bytes_ = DibHeader(start);
    // A 32-bit process cannot hold every page: its size must not wrap.
    const uint64_t size = rowsAt_ + uint64_t(start.height > 0 ? start.height : 0) * stride_;
    // Checked in 64 bits before the cast to size_t below could cut the size short.
    if (size > bytes_.max_size()) throw std::bad_alloc();
    // The header and palette stay in front; rows not yet placed are zero.
    bytes_.resize(size_t(size), 0);
}

// delivered must be from 0 to height - 1; it is not checked here. With 10 rows delivered top
// first, row 0 goes to place 9.
void RowDib::Place(int32_t delivered, const uint8_t* row) {
    // The bitmap's first row is the bottom of the picture.
    const int32_t place = topFirst_ ? height_ - 1 - delivered : delivered;
    memcpy(bytes_.data() + rowsAt_ + size_t(place) * stride_, row, stride_);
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
    header_.assign(14, 0);
    header_[0] = 'B';
    header_[1] = 'M';
    Put32(header_.data() + 2, uint32_t(14 + dib.size() + rowBytes));
    Put32(header_.data() + 10, uint32_t(14 + dib.size()));
    header_.insert(header_.end(), dib.begin(), dib.end());
    // A stride of 3000 bytes gives 262144 / 3000 = 87 rows a block; a row as large as a block gets
    // a block to itself.
    blockRows_ = int32_t(stride_ && stride_ < kBlockBytes ? kBlockBytes / stride_ : 1);
    block_.resize(size_t(blockRows_) * stride_);
}

bool BmpRowWriter::Begin() { return WriteAt(fd_, 0, header_.data(), header_.size()); }

bool BmpRowWriter::Put(const uint8_t* row) {
    // Rows beyond the height are ignored and count as success.
    if (delivered_ >= height_) return true;
    // The last block may be shorter: 200 rows in blocks of 87 make 87, 87 and 26.
    if (inBlock_ == 0) groupRows_ = std::min(blockRows_, height_ - delivered_);
    // Rows delivered top first fill the block from its end, so that the
    // block lies in the file as the bitmap stores it, bottom row first.
    const int32_t at = topFirst_ ? groupRows_ - 1 - inBlock_ : inBlock_;
    memcpy(block_.data() + size_t(at) * stride_, row, stride_);
    ++delivered_;
    return ++inBlock_ < groupRows_ || WriteBlock();
}

bool BmpRowWriter::WriteBlock() {
    // delivered_ already counts this block. Of 200 rows delivered top first, the first 87 go to
    // file rows 113 to 199; delivered bottom first, they go to rows 0 to 86.
    const int32_t firstRow = topFirst_ ? height_ - delivered_ : delivered_ - groupRows_;
    const uint64_t offset = header_.size() + uint64_t(firstRow) * stride_;
    inBlock_ = 0;
    return WriteAt(fd_, offset, block_.data(), size_t(groupRows_) * stride_);
}

// A picture without rows is never finished, so a height of zero or less answers false.
bool BmpRowWriter::Finish() { return height_ > 0 && delivered_ == height_ && inBlock_ == 0; }
