#include "host/bmp.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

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

uint64_t PackedDibSize(const uint8_t* dib) {
    const int32_t width = int32_t(Read32(dib + 4));
    const int32_t height = int32_t(Read32(dib + 8));
    const uint32_t bitCount = uint32_t(dib[14]) | uint32_t(dib[15]) << 8;
    const uint32_t colours = Read32(dib + 32);
    const uint64_t rows = uint64_t(height < 0 ? -int64_t(height) : height);
    return Read32(dib) + 4ull * colours + rows * BitmapStride(width, int32_t(bitCount));
}

bool WriteBmp(FILE* file, const uint8_t* dib, uint64_t dibSize) {
    const uint32_t colours = Read32(dib + 32);
    uint8_t header[14] = {'B', 'M'};
    Put32(header + 2, uint32_t(14 + dibSize));
    Put32(header + 10, 14 + Read32(dib) + 4 * colours);
    return fwrite(header, 1, sizeof header, file) == sizeof header &&
           fwrite(dib, 1, size_t(dibSize), file) == size_t(dibSize);
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) {
        *error = strerror(errno);
        return false;
    }
    bytes->clear();
    // One read into a buffer of the file's size; pipes and the like, which
    // have no size, are read block by block.
#if defined(_WIN32)
    const int64_t size = _fseeki64(file, 0, SEEK_END) == 0 ? _ftelli64(file) : -1;
    _fseeki64(file, 0, SEEK_SET);
#else
    const int64_t size = fseeko(file, 0, SEEK_END) == 0 ? int64_t(ftello(file)) : -1;
    fseeko(file, 0, SEEK_SET);
#endif
    bool tooLarge = size > int64_t(UINT32_MAX);
    if (size >= 0 && !tooLarge) {
        bytes->resize(size_t(size));
        bytes->resize(fread(bytes->data(), 1, bytes->size(), file));
    }
    uint8_t block[1 << 16];
    size_t got;
    while (!tooLarge && (got = fread(block, 1, sizeof block, file)) > 0) {
        bytes->insert(bytes->end(), block, block + got);
        tooLarge = bytes->size() > UINT32_MAX;
    }
    const bool failed = ferror(file) != 0;
    fclose(file);
    if (tooLarge) *error = "file larger than 4 GiB";
    if (failed) *error = "read error";
    return !failed && !tooLarge;
}

RowDib::RowDib(const DecodeStartInfo& start)
    : rowsAt_(40 + 4 * size_t(start.paletteEntries)),
      stride_(BitmapStride(start.width, start.bitsPerPixel)),
      height_(start.height),
      topFirst_(start.rowOrder == ROWS_TOP_FIRST) {
    bytes_.assign(rowsAt_ + size_t(start.height) * stride_, 0);
    BITMAPINFOHEADER header = {};
    header.biSize = 40;
    header.biWidth = start.width;
    header.biHeight = start.height;
    header.biPlanes = 1;
    header.biBitCount = WORD(start.bitsPerPixel);
    header.biCompression = BI_RGB;
    header.biClrUsed = DWORD(start.paletteEntries);
    memcpy(bytes_.data(), &header, 40);
    memcpy(bytes_.data() + 40, start.palette, rowsAt_ - 40);
}

void RowDib::Place(int32_t delivered, const uint8_t* row) {
    // The bitmap's first row is the bottom of the picture.
    const int32_t place = topFirst_ ? height_ - 1 - delivered : delivered;
    memcpy(bytes_.data() + rowsAt_ + size_t(place) * stride_, row, stride_);
}
