// SPDX-License-Identifier: MIT
// Batches: the memory decodes on a batch's threads may hold at once.
#include "host/batches/memory_budget.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "host/files/interrupt.h"

namespace {

// Keeps a process-wide count of reserved bytes under one mutex, adding on construction and
// subtracting on destruction.
std::mutex lock;
std::condition_variable released;
uint64_t held = 0;

}  // namespace

uint64_t DecodeMemory(int32_t width, int32_t height, bool whole) {
    const uint64_t pixels = uint64_t(width > 0 ? width : 0) * uint64_t(height > 0 ? height : 0);
    // A page of 1000 x 2000 pixels counts 14,000,000 bytes when whole and 8,000,000 otherwise.
    return pixels * (whole ? 7 : 4);
}

uint64_t BatchMemoryBudget() { return sizeof(void*) < 8 ? uint64_t(1) << 30 : uint64_t(2) << 30; }

MemoryReservation::MemoryReservation(uint64_t bytes) : bytes_(bytes) {
    std::unique_lock<std::mutex> guard(lock);
    const uint64_t budget = BatchMemoryBudget();
    // With nothing held, any size goes ahead. The wait is timed so that an interruption is noticed
    // without a notification.
    while (held > 0 && held + bytes_ > budget && !Interrupted())
        released.wait_for(guard, std::chrono::milliseconds(100));
    held += bytes_;
}

MemoryReservation::~MemoryReservation() {
    {
        std::lock_guard<std::mutex> guard(lock);
        held -= bytes_;
    }
    // Wakes all, since the waiting sizes differ and more than one may now fit.
    released.notify_all();
}

uint64_t MemoryReservation::Held() {
    std::lock_guard<std::mutex> guard(lock);
    return held;
}
