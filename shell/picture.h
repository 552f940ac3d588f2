// SPDX-License-Identifier: MIT
// The shell's thumbnail of a file: page 0 of its preview, reduced as
// `vellum thumbnail` reduces it, as 32-bit top-down pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// The most the provider reads of a file, so that none takes the shell's
// memory; the pages it decodes are held to the host's work limit.
constexpr uint64_t kMaxPreviewBytes = uint64_t(256) << 20;

// Reads `count` bytes at `offset` of the file; false when it cannot.
using ReadAt = std::function<bool(uint64_t offset, uint8_t* destination, size_t count)>;

// What the provider keeps of a file: of a DOS-EPS file with a TIFF section
// its header and that section, laid out as a file (the PostScript, often
// most of it, left out); of any other file all of it, for the previews in
// its PostScript.
struct ShellFile {
    std::vector<uint8_t> bytes;
    bool tiffSection = false;
};

// Reads what the provider keeps of a file of `fileSize` bytes. False when
// the file cannot be read or is past the limit.
bool LoadShellFile(const ReadAt& read, uint64_t fileSize, ShellFile* out);

struct ShellPicture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;  // blue, green, red, 255 a pixel; top row first
};

// A result of MakeShellPicture beside the decoder's codes.
constexpr int32_t kPictureTooLarge = 1;

// The picture `vellum thumbnail` makes of the file, longest side at most
// `size`: the TIFF preview's page 0, or else an EPSI or Photoshop preview
// that is not blank. Answers QXR_OK, the decoder's result code, or
// kPictureTooLarge; QXR_ERR_FORMAT for a preview the host's readers refuse.
// May throw std::bad_alloc.
int32_t MakeShellPicture(const ShellFile& file, int32_t size, ShellPicture* out);
