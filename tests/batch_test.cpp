// SPDX-License-Identifier: MIT
// The line that ends a batch: the files written and failed, and the failed
// ones' names when they are few.
#include "host/batches/batch.h"

#include <gtest/gtest.h>

namespace {

TEST(Batch, SummaryNamesFewFailures) {
    EXPECT_EQ(BatchSummary(201, 200, {"bad.eps"}), "201 files: 200 written, 1 failed (bad.eps)");
    EXPECT_EQ(BatchSummary(3, 3, {}), "3 files: 3 written, 0 failed");
    EXPECT_EQ(BatchSummary(9, 2, {"1", "2", "3", "4", "5", "6"}),
              "9 files: 2 written, 6 failed, 1 not started");
    EXPECT_EQ(BatchSummary(2, 1, {"a\nb"}), "2 files: 1 written, 1 failed (a\\x0ab)");
}

}  // namespace
