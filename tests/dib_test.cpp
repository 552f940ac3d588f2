// SPDX-License-Identifier: MIT
// The header of a packed DIB read back as it was written, for the shapes of
// bitmap the plug-in hands out and in both orders of rows.
#include "host/images/dib.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(DibLayout, ReadsBackTheHeaderThatTheDecodeStartDescribes) {
    struct Case {
        int32_t width, height, bits, entries;
        uint32_t stride;
    };
    const Case cases[] = {
        {1, 1, 1, 2, 4}, {33, 5, 1, 2, 8}, {7, -3, 4, 16, 4}, {5, 2, 8, 256, 8}, {3, -4, 24, 0, 12},
    };
    for (const Case& c : cases) {
        DecodeStartInfo start;
        memset(&start, 0, sizeof start);
        start.width = c.width;
        start.height = c.height;
        start.bitsPerPixel = c.bits;
        start.paletteEntries = c.entries;
        std::vector<uint8_t> dib = DibHeader(start);
        const uint32_t rows = uint32_t(c.height < 0 ? -c.height : c.height);
        dib.resize(dib.size() + rows * c.stride);

        const DibLayout layout = ReadDibLayout(dib.data());
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", " << c.bits);
        EXPECT_EQ(layout.width, c.width);
        EXPECT_EQ(layout.rows, int32_t(rows));
        EXPECT_EQ(layout.bottomUp, c.height > 0);
        EXPECT_EQ(layout.bitsPerPixel, c.bits);
        EXPECT_EQ(layout.paletteEntries, c.entries);
        EXPECT_EQ(layout.paletteAt, 40u);
        EXPECT_EQ(layout.pixelsAt, 40u + 4u * uint32_t(c.entries));
        EXPECT_EQ(layout.stride, c.stride);
        EXPECT_EQ(PackedDibSize(dib.data()), dib.size());
        // The top row is the last one stored when the bitmap is bottom-up.
        EXPECT_EQ(layout.StoredRow(0), c.height > 0 ? int32_t(rows) - 1 : 0);
        EXPECT_EQ(layout.StoredRow(int32_t(rows) - 1), c.height > 0 ? 0 : int32_t(rows) - 1);
    }
}

}  // namespace
