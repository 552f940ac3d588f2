// SPDX-License-Identifier: MIT
// Batches: the memory decodes on a batch's threads may hold at once. Each
// decode reserves what its page may cost before it starts, and waits while
// others hold the rest; one alone always goes ahead, however large.
#pragma once

#include <cstdint>

// What a decode of a page of width x height pixels may hold at most:
// libtiff's RGBA raster, and the bitmap when it is made whole.
uint64_t DecodeMemory(int32_t width, int32_t height, bool whole);

// The budget of a process: 1 GiB where addresses have 32 bits, 2 GiB otherwise.
uint64_t BatchMemoryBudget();

// A reservation, held for its scope. Waiting ends early on an interruption.
class MemoryReservation {
public:
    explicit MemoryReservation(uint64_t bytes);
    ~MemoryReservation();
    MemoryReservation(const MemoryReservation&) = delete;
    MemoryReservation& operator=(const MemoryReservation&) = delete;

    // What the process holds now, for tests.
    static uint64_t Held();

private:
    uint64_t bytes_;
};
