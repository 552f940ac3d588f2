// SPDX-License-Identifier: MIT
// The few tags of a DOS-EPS file's TIFF preview that the host names in its
// messages and descriptions, read straight from the bytes: the plug-in
// describes a page by the bitmap it makes, not by what the file stores.
// The file is untrusted: every offset is checked against the bytes there.
#pragma once

#include <cstddef>
#include <cstdint>

// Where the DOS-EPS header puts the TIFF preview. `present` is false for a
// file that is no DOS-EPS file or names no TIFF section; `offset` may lie
// past the end of the file, and `offset + length` too.
struct TiffSection {
    bool present = false;
    uint32_t offset = 0;
    uint32_t length = 0;
};
TiffSection FindTiffSection(const uint8_t* data, size_t size);

struct TiffPageTags {
    uint32_t compression = 1;
    uint32_t photometric = UINT32_MAX;  // none given
    uint32_t inkSet = 1;
    uint32_t sampleFormat = 1;
};

// The tags of directory `page` (from 0) of the TIFF data at `tiff` (classic
// or BigTIFF, either byte order); false when the header or the chain of
// directories up to it is damaged, or the chain is shorter.
bool ReadTiffPageTags(const uint8_t* tiff, size_t size, int32_t page, TiffPageTags* tags);

// The stored colour model in TIFF's own words ("CMYK", "CIELab", "YCbCr",
// "BlackIsZero", ...); null when none is given.
const char* ColourModelName(const TiffPageTags& tags);

// The name of a compression the plug-in refuses ("LZMA", "Zstandard"...),
// null for any other.
const char* RefusedCompressionName(uint32_t compression);
