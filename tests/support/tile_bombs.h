// SPDX-License-Identifier: MIT
// DOS-EPS files whose one G4 tile claims far more than the file holds: a
// white tile is one bit a row, so a few kilobytes claim gigabytes. And the
// process's peak of resident memory, to see what a decode of one cost.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fixture {

struct TileBomb {
    const char* name;
    uint32_t width, height;          // the page
    uint32_t tileWidth, tileHeight;  // its one tile
    size_t paddedTo;                 // the file's size, 0 for as small as it is
};

// The three bombs: a 32 x 32 page in one tile of about 1 GB; a page of
// 16384 x 16384 in that tile, the file padded to 1 MB; and that page in one
// tile of its size.
const std::vector<TileBomb>& TileBombs();
std::vector<uint8_t> BuildTileBomb(const TileBomb& bomb);

// The process's peak resident memory since the last reset, in bytes (0
// where the system does not say). The reset is a no-op where the system
// keeps one peak for the process's life.
uint64_t PeakResidentBytes();
void ResetPeakResident();

}  // namespace fixture
