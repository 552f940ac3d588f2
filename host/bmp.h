// Writing packed device-independent bitmaps as BMP files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Bytes per row of a bitmap: whole 32-bit words.
inline uint32_t BitmapStride(int32_t width, int32_t bitsPerPixel) {
    return uint32_t((uint64_t(uint32_t(width)) * uint32_t(bitsPerPixel) + 31) / 32 * 4);
}

// Size of a packed DIB (header, palette and rows) as its header describes it.
uint64_t PackedDibSize(const uint8_t* dib);

// Writes the 14-byte file header and the packed DIB in one pass. Answers
// false and says why in `error`.
bool WriteBmp(const std::string& path, const uint8_t* dib, uint64_t dibSize, std::string* error);
