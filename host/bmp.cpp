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

bool WriteBmp(const std::string& path, const uint8_t* dib, uint64_t dibSize, std::string* error) {
    const uint32_t colours = Read32(dib + 32);
    uint8_t header[14] = {'B', 'M'};
    Put32(header + 2, uint32_t(14 + dibSize));
    Put32(header + 10, 14 + Read32(dib) + 4 * colours);
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) {
        *error = strerror(errno);
        return false;
    }
    bool ok = fwrite(header, 1, sizeof header, file) == sizeof header &&
              fwrite(dib, 1, size_t(dibSize), file) == size_t(dibSize);
    if (fclose(file) != 0) ok = false;
    if (!ok) *error = "write failed";
    return ok;
}
