// SPDX-License-Identifier: MIT

#include "tests/support/png_reader.h"

#include <gtest/gtest.h>
#include <png.h>

#include "host/images/bmp.h"
#include "tests/support/scratch.h"

namespace fixture {

// Decodes PNG bytes to RGB with libpng's simplified API, and collects what a writing callback puts
// into a file as bytes that can be decoded the same way. When either libpng step fails, ReadPng
// returns with ok still false and libpng's message in error.
PngImage ReadPng(const std::vector<uint8_t>& file) {
    PngImage out;
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) {
        out.error = image.message;
        return out;
    }
    // The header as written, before the simplified reader's conversions.
    if (file.size() >= 26) {
        // The signature takes 8 bytes, the IHDR length and type 8, width and height 4 each, so the
        // bit depth is at 24.
        out.bitDepth = file[24];
        out.colourType = file[25];
    }
    // Set before PNG_IMAGE_SIZE, which works out the buffer's size from the format.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        out.error = image.message;
        return out;
    }
    out.width = image.width;
    out.height = image.height;
    out.pixels.resize(size_t(out.width) * out.height);
    for (size_t i = 0; i < out.pixels.size(); ++i)
        out.pixels[i] = {rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]};
    out.ok = true;
    return out;
}

std::vector<uint8_t> WrittenFile(const std::function<void(FILE*)>& write) {
    // Needs a running test: current_test_info() is null outside one.
    const std::string path =
        ScratchPath(std::string("written-") +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name())
            .string();
    FILE* file = fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr) << path;
    if (!file) return {};
    write(file);
    // Closing flushes what stdio still buffers, so it has to come before the file is read back.
    fclose(file);
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(fixture::ReadWholeFile(path, &bytes, &error)) << error;
    std::filesystem::remove(path);
    return bytes;
}

}  // namespace fixture
