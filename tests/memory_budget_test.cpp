// SPDX-License-Identifier: MIT
#include "host/batches/memory_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Two threads share one budget: a reservation blocks in its constructor until its bytes fit beside
// those held, and its destructor gives them back.
TEST(MemoryBudget, DecodesWaitWhileOthersHoldTheRest) {
    const uint64_t budget = BatchMemoryBudget();
    std::atomic<bool> second{false};
    std::thread other;
    {
        // One alone goes ahead, whatever it asks.
        const MemoryReservation first(budget + 1);
        EXPECT_EQ(MemoryReservation::Held(), budget + 1);
        other = std::thread([&] {
            const MemoryReservation waits(budget / 2);
            second = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_FALSE(second) << "the second went ahead past the budget";
    }
    // The join has to follow the brace above: the waiting thread gets on only once the first
    // reservation is gone.
    other.join();
    EXPECT_TRUE(second);
    EXPECT_EQ(MemoryReservation::Held(), 0u);
    // Those that fit together run together.
    const MemoryReservation a(budget / 2), b(budget / 2);
    EXPECT_EQ(MemoryReservation::Held(), budget);
}

TEST(MemoryBudget, APageCostsItsRasterAndItsWholeBitmap) {
    EXPECT_EQ(DecodeMemory(16384, 16384, false), uint64_t(1) << 30);
    // 100 * 10 pixels at 4 raster and 3 bitmap bytes each make 7000; without the bitmap, 16384 *
    // 16384 * 4 is 1 << 30.
    EXPECT_EQ(DecodeMemory(100, 10, true), 7000u);
    EXPECT_EQ(DecodeMemory(-1, 10, true), 0u);
}

}  // namespace
