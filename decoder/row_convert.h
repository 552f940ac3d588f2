// SPDX-License-Identifier: MIT
// Row kernels: stored TIFF rows and RGBA raster rows into bitmap rows.
#pragma once

#include <cstddef>
#include <cstdint>

void Unpack2Bit(const uint8_t* source, uint8_t* destination, uint32_t width);
void Reduce12To8(const uint8_t* source, uint8_t* destination, uint32_t samples, bool invert);
void Reduce16To8(const uint8_t* source, uint8_t* destination, uint32_t samples, bool invert);
void Expand4BitRgb(const uint8_t* source, uint8_t* destination, uint32_t width);
void RgbxToBgr(const uint8_t* source, uint8_t* destination, uint32_t width);
void SwapRedBlue(uint8_t* row, uint32_t width);
void InvertBytes(uint8_t* row, size_t count);

// Whether ConvertRow has a conversion for stored rows of this layout.
bool HasRowConversion(int samples, int bits);

// Mirrors work in place on one row of `width` pixels. Mirror1 can only fail
// for rows wider than its fixed scratch, when the heap has no room.
bool Mirror1(uint8_t* row, uint32_t width);
void Mirror4(uint8_t* row, uint32_t width);
void Mirror8(uint8_t* row, uint32_t width);
void Mirror24(uint8_t* row, uint32_t width);

// Blends CMYK into BGR with an integer rule and a clamp table.
class CmykConverter {
public:
    CmykConverter();
    ~CmykConverter();
    CmykConverter(const CmykConverter&) = delete;
    CmykConverter& operator=(const CmykConverter&) = delete;

    bool ok() const { return clampTable != nullptr; }
    void Convert(const uint8_t* source, uint8_t* destination, uint32_t width) const;
    // Four inks of 4 bits a pixel, two bytes.
    void Convert4(const uint8_t* source, uint8_t* destination, uint32_t width) const;

    // Entry 256 + s is s clamped to 0..255, for s in -256..255.
    uint8_t* clampTable;
};
