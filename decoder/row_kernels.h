// SPDX-License-Identifier: MIT
// Row kernels: stored TIFF rows and RGBA raster rows into bitmap rows of
// blue, green, red bytes, grey levels or palette indexes. Each reads its
// source row and writes a distinct destination row.
#pragma once

#include <cstddef>
#include <cstdint>

void Unpack2Bit(const uint8_t* source, uint8_t* destination, uint32_t width);
void Reduce12To8(const uint8_t* source, uint8_t* destination, uint32_t samples, bool invert);
void Reduce16To8(const uint8_t* source, uint8_t* destination, uint32_t samples, bool invert);
void Expand4BitRgb(const uint8_t* source, uint8_t* destination, uint32_t width);
void RgbxToBgr(const uint8_t* source, uint8_t* destination, uint32_t width);
// Three 4-bit samples a pixel, each times 17 (0 to 255), into blue, green, red.
void Expand4BitRgb3(const uint8_t* source, uint8_t* destination, uint32_t width);
// The first of two 16-bit samples a pixel, its high byte.
void FirstOf2x16(const uint8_t* source, uint8_t* destination, uint32_t width);

// Alpha composited over white. Unassociated: colour c and alpha a of 8 bits
// give round(c * a / 255) + 255 - a, exactly (c * a + 127) / 255 + 255 - a;
// 16-bit samples the same with 65535, then the high byte. Associated (the
// colour already multiplied by the alpha): c + 255 - a, at most 255.
// `invert` composites grey that WhiteIsZero stores: the picture's level is
// the complement of the sample, and so is the result.
void GrayAlphaOverWhite(const uint8_t* source, uint8_t* destination, uint32_t width,
                        bool associated, bool invert);
void GrayAlpha16OverWhite(const uint8_t* source, uint8_t* destination, uint32_t width,
                          bool associated, bool invert);
// 8-bit RGBA and 4-bit RGBA (colour times 16, as Expand4BitRgb, alpha times
// 17 so that full alpha is opaque) into blue, green, red.
void RgbAlphaOverWhite(const uint8_t* source, uint8_t* destination, uint32_t width,
                       bool associated);
void Rgb4AlphaOverWhite(const uint8_t* source, uint8_t* destination, uint32_t width,
                        bool associated);
// Four 16-bit samples a pixel: red, green and blue put on white by the
// fourth when `alpha`, else by themselves; then their high bytes.
void Rgbx16ToBgr(const uint8_t* source, uint8_t* destination, uint32_t width, bool alpha,
                 bool associated);
// An 8-bit palette index and an 8-bit alpha: the entry's 16-bit colour and
// the alpha times 257 composited, then the high byte, into blue, green, red.
void PaletteAlphaOverWhite(const uint8_t* source, uint8_t* destination, uint32_t width,
                           const uint16_t* const colorMap[3], bool associated);
// Red and blue exchanged; source and destination may be the same row.
void CopySwapRedBlue(const uint8_t* source, uint8_t* destination, uint32_t width);
void SwapRedBlue(uint8_t* row, uint32_t width);
// Reduce16To8 of three-sample pixels and the red/blue exchange in one pass.
void Reduce16To8Swap(const uint8_t* source, uint8_t* destination, uint32_t width, bool invert);
void InvertBytes(uint8_t* row, size_t count);

// Mirrors work in place on one row of `width` pixels. Mirror1 can only fail
// for rows wider than its fixed scratch, when the heap has no room.
bool Mirror1(uint8_t* row, uint32_t width);
void Mirror4(uint8_t* row, uint32_t width);
void Mirror8(uint8_t* row, uint32_t width);
void Mirror24(uint8_t* row, uint32_t width);

// CMYK into blue, green, red: each channel is 255 - (K + (255 - K) * X / 255)
// for its ink X (red from C, green from M, blue from Y), with integer
// division; no ink is white, full K black.
void CmykToBgr(const uint8_t* source, uint8_t* destination, uint32_t width);
// Four inks of 4 bits a pixel, two bytes, each times 16.
void Cmyk4ToBgr(const uint8_t* source, uint8_t* destination, uint32_t width);
// Four 16-bit inks a pixel: the rule with 65535 for 255, then the high byte.
void Cmyk16ToBgr(const uint8_t* source, uint8_t* destination, uint32_t width);
// Four 1-bit inks a pixel, each 0 or 255.
void Cmyk1ToBgr(const uint8_t* source, uint8_t* destination, uint32_t width);

// Rows of libtiff's RGBA raster (red in bits 0-7, green 8-15, blue 16-23,
// alpha 24-31): the blue byte, which is the level of a grey page; blue,
// green, red; or the colour put on white by the alpha, premultiplied
// (associated) or as stored.
void RasterToBlue(const uint32_t* pixel, uint8_t* destination, uint32_t width);
void RasterToBgr(const uint32_t* pixel, uint8_t* destination, uint32_t width);
void RasterOverWhite(const uint32_t* pixel, uint8_t* destination, uint32_t width, bool gray,
                     bool premultiplied);
