// SPDX-License-Identifier: MIT
#include "tests/support/tile_bombs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
// psapi.h after windows.h.
#include <psapi.h>
#endif

namespace fixture {

namespace {

void Put16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t value) {
    Put16(out, uint16_t(value));
    Put16(out, uint16_t(value >> 16));
}

void Entry(std::vector<uint8_t>& out, uint16_t tag, uint16_t type, uint32_t value) {
    Put16(out, tag);
    Put16(out, type);
    Put32(out, 1);
    Put32(out, value);  // a SHORT sits in the low half, little-endian
}

void PutLe32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(value >> (8 * i));
}

}  // namespace

const std::vector<TileBomb>& TileBombs() {
    // Where the peak is the process's, the biggest comes last.
    // 65536 x 131056 bits is just under 1 GiB, the most a 32-bit decode
    // could ever take in one block.
    static const std::vector<TileBomb> bombs = {
        {"smallPageInHugeTile", 32, 32, 65536, 131056, 0},
        {"pageInHugeTile", 16384, 16384, 65536, 131056, size_t(1) << 20},
        {"pageInOneTile", 16384, 16384, 16384, 16384, 0},
    };
    return bombs;
}

std::vector<uint8_t> BuildTileBomb(const TileBomb& bomb) {
    constexpr uint16_t kShort = 3, kLong = 4;
    constexpr uint16_t kEntries = 10;
    std::vector<uint8_t> tiff = {'I', 'I', 42, 0, 8, 0, 0, 0};
    const uint32_t dataAt = 8 + 2 + 12 * kEntries + 4;
    // V0, one bit a white row, then zeros that are never read: libtiff
    // takes a tile of more than 100 MB for damaged when its data is under a
    // thousandth of it.
    const uint64_t tileBytes = uint64_t(bomb.tileWidth) / 8 * bomb.tileHeight;
    const uint32_t rowBytes = (bomb.tileHeight + 7) / 8;
    const uint32_t dataBytes = std::max<uint32_t>(rowBytes, uint32_t(tileBytes / 1000 + 4096));
    Put16(tiff, kEntries);
    Entry(tiff, 256, kLong, bomb.width);
    Entry(tiff, 257, kLong, bomb.height);
    Entry(tiff, 258, kShort, 1);
    Entry(tiff, 259, kShort, 4);  // CCITT G4
    Entry(tiff, 262, kShort, 0);  // WhiteIsZero
    Entry(tiff, 277, kShort, 1);
    Entry(tiff, 322, kLong, bomb.tileWidth);
    Entry(tiff, 323, kLong, bomb.tileHeight);
    Entry(tiff, 324, kLong, dataAt);
    Entry(tiff, 325, kLong, dataBytes);
    Put32(tiff, 0);
    tiff.insert(tiff.end(), rowBytes, 0xFF);
    tiff.insert(tiff.end(), dataBytes - rowBytes, 0);

    const std::string postScript = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 " +
                                   std::to_string(bomb.width) + " " + std::to_string(bomb.height) +
                                   "\n%%EndComments\nshowpage\n%%EOF\n";
    std::vector<uint8_t> eps = {0xC5, 0xD0, 0xD3, 0xC6};
    eps.resize(30, 0);
    PutLe32(eps, 4, 30);
    PutLe32(eps, 8, uint32_t(postScript.size()));
    PutLe32(eps, 20, uint32_t(30 + postScript.size()));
    PutLe32(eps, 24, uint32_t(tiff.size()));
    eps[28] = eps[29] = 0xFF;
    eps.insert(eps.end(), postScript.begin(), postScript.end());
    eps.insert(eps.end(), tiff.begin(), tiff.end());
    if (eps.size() < bomb.paddedTo) eps.resize(bomb.paddedTo, 0);
    return eps;
}

uint64_t PeakResidentBytes() {
#if defined(_WIN32)
    PROCESS_MEMORY_COUNTERS counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return counters.PeakWorkingSetSize;
#else
    FILE* status = fopen("/proc/self/status", "r");
    if (!status) return 0;
    char line[256];
    unsigned long long kib = 0;
    while (fgets(line, sizeof line, status))
        if (sscanf(line, "VmHWM: %llu kB", &kib) == 1) break;
    fclose(status);
    return kib * 1024;
#endif
}

void ResetPeakResident() {
#if !defined(_WIN32)
    // 5 resets the peak to what is resident now.
    if (FILE* refs = fopen("/proc/self/clear_refs", "w")) {
        fputs("5", refs);
        fclose(refs);
    }
#endif
}

}  // namespace fixture
