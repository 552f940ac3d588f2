// SPDX-License-Identifier: MIT
// The shell's thumbnail of a file: page 0 of its preview, reduced as
// `vellum thumbnail` reduces it, as 32-bit top-down pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// Work limits, so that no file keeps the shell waiting or takes its memory:
// the bytes read of a file, and the pixels of the page decoded (repeated
// rows counted). Real previews stay far below both.
constexpr uint64_t kMaxPreviewBytes = uint64_t(256) << 20;
constexpr uint64_t kMaxPagePixels = uint64_t(1) << 28;

// Reads `count` bytes at `offset` of the file; false when it cannot.
using ReadAt = std::function<bool(uint64_t offset, uint8_t* destination, size_t count)>;

// The bytes of a file of `fileSize` bytes that the decoder reads, laid out
// as a file: its DOS-EPS header and its preview section, the PostScript in
// between left out. False when the file cannot be read or the preview is
// past the limit.
bool LoadPreview(const ReadAt& read, uint64_t fileSize, std::vector<uint8_t>* out);

struct ShellPicture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;  // blue, green, red, 255 a pixel; top row first
};

// A result of MakeShellPicture beside the decoder's codes.
constexpr int32_t kPictureTooLarge = 1;

// Decodes page 0 of `file` (as LoadPreview lays it out, or a whole file)
// and reduces it so its longest side is at most `size`. Answers QXR_OK,
// the decoder's result code, or kPictureTooLarge. May throw std::bad_alloc.
int32_t MakeShellPicture(const std::vector<uint8_t>& file, int32_t size, ShellPicture* out);
