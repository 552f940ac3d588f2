// SPDX-License-Identifier: MIT
// The wide loops of the row kernels. Each answers how many pixels (samples
// for the reductions) from the start of the row it converted, 0 where the
// processor has no vectors for it; the caller converts the rest. Reads stay
// inside the source row, stores inside the destination's pixels.
#pragma once

#include <cstdint>

namespace wide {

// Red and blue exchanged; source and destination may be the same row.
uint32_t CopySwapRedBlue(const uint8_t* source, uint8_t* destination, uint32_t width);
// High bytes of 16-bit samples, each XOR `flip`.
uint32_t Reduce16To8(const uint8_t* source, uint8_t* destination, uint32_t samples, uint8_t flip);
// The same for pixels of three samples, into blue, green, red.
uint32_t Reduce16To8Swap(const uint8_t* source, uint8_t* destination, uint32_t width, uint8_t flip);
// Bytes 2, 1, 0 of each 4-byte pixel.
uint32_t FourToBgr(const uint8_t* source, uint8_t* destination, uint32_t width);
// Bits 16-23 of each raster pixel.
uint32_t BlueOfRaster(const uint32_t* pixel, uint8_t* destination, uint32_t width);
// CMYK pixels into blue, green, red by the rule of CmykToBgr.
uint32_t CmykToBgr(const uint8_t* source, uint8_t* destination, uint32_t width);

}  // namespace wide
