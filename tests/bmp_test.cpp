// SPDX-License-Identifier: MIT
// BMP files written row by row as the decoder delivers them: the same bytes
// as the packed DIB put together whole, across blocks of rows and in both
// orders of delivery.
#include "host/images/bmp.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

#include "host/files/input_file.h"
#include "tests/support/scratch.h"

namespace {

TEST(BmpRowWriter, WritesTheBytesOfTheWholeBitmapInEitherRowOrder) {
    const std::string path = fixture::ScratchPath("bmp-rows.bmp").string();
    // Rows of 60000 bytes cross blocks of the file here and there, so pages
    // of these heights end on a part block or fit in one; rows of 300000
    // bytes are wider than a block.
    for (const int32_t order : {ROWS_TOP_FIRST, ROWS_BOTTOM_FIRST}) {
        for (const int32_t height : {1, 4, 9, 13}) {
            for (const auto& [bits, width] :
                 {std::pair<int32_t, int32_t>{24, 20000}, {8, 60000}, {24, 100000}}) {
                DecodeStartInfo start;
                memset(&start, 0, sizeof start);
                start.rowOrder = order;
                start.width = width;
                start.height = height;
                start.bitsPerPixel = bits;
                start.paletteEntries = bits == 8 ? 256 : 0;
                for (int i = 0; i < start.paletteEntries; ++i)
                    start.palette[i] = RGBQUAD{BYTE(i), BYTE(255 - i), BYTE(i / 2), 0};
                const uint32_t stride = BitmapStride(start.width, bits);
                RowDib whole(start);
                const int fd = fixture::OpenForWriting(path);
                ASSERT_GE(fd, 0) << strerror(errno);
                BmpRowWriter writer(start, fd);
                ASSERT_TRUE(writer.Begin());
                std::vector<uint8_t> row(stride);
                for (int32_t r = 0; r < height; ++r) {
                    for (uint32_t x = 0; x < stride; ++x) row[x] = uint8_t(r * 31 + x);
                    whole.Place(r, row.data());
                    ASSERT_TRUE(writer.Put(row.data()));
                }
                EXPECT_TRUE(writer.Finish());
                CloseDescriptor(fd);

                uint8_t header[14];
                BmpFileHeader(whole.bytes().data(), whole.bytes().size(), header);
                std::vector<uint8_t> expected(header, header + 14);
                expected.insert(expected.end(), whole.bytes().begin(), whole.bytes().end());
                InputFile file;
                std::string error;
                ASSERT_TRUE(file.Open(path, &error)) << error;
                const std::vector<uint8_t> got(file.data(), file.data() + file.size());
                EXPECT_TRUE(got == expected) << "order " << order << ", height " << height
                                             << ", width " << width << ", bits " << bits;
            }
        }
    }
}

TEST(BmpRowWriter, APageCutShortIsNotFinished) {
    const std::string path = fixture::ScratchPath("bmp-short.bmp").string();
    DecodeStartInfo start;
    memset(&start, 0, sizeof start);
    start.rowOrder = ROWS_TOP_FIRST;
    start.width = 8;
    start.height = 3;
    start.bitsPerPixel = 24;
    const int fd = fixture::OpenForWriting(path);
    ASSERT_GE(fd, 0);
    BmpRowWriter writer(start, fd);
    ASSERT_TRUE(writer.Begin());
    const uint8_t row[24] = {};
    ASSERT_TRUE(writer.Put(row));
    ASSERT_TRUE(writer.Put(row));
    EXPECT_FALSE(writer.Finish());
    CloseDescriptor(fd);
    std::filesystem::remove(path);
}

}  // namespace
