// SPDX-License-Identifier: MIT
// Transparency masks: a 1-bit directory after a page that marks where the
// page is (Acrobat writes one with its previews). It is part of that page,
// not a page of its own; the page is shown over white outside it, as a
// page with alpha is.
#include <cstdlib>
#include <cstring>

#include "decoder/eps_decoder.h"

namespace {

bool IsMask(TIFF* tiff) {
    uint32_t subfile = 0;
    uint16_t photometric = 0;
    return TIFFGetField(tiff, TIFFTAG_SUBFILETYPE, &subfile) && (subfile & FILETYPE_MASK) &&
           TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) && photometric == PHOTOMETRIC_MASK;
}

}  // namespace

int32_t EpsDecoder::MapPages(uint16_t directories) {
    pageCount_ = directories;
    if (directories < 2) return QXR_OK;
    pageDirectories_ = static_cast<uint16_t*>(calloc(directories, sizeof(uint16_t)));
    maskDirectories_ = static_cast<uint16_t*>(calloc(directories, sizeof(uint16_t)));
    if (!pageDirectories_ || !maskDirectories_) return QXR_ERR_FAILED;
    uint32_t pages = 1;  // directory 0 is a page whatever it holds
    bool readable = true;
    for (uint32_t d = 1; d < directories; ++d) {
        // A directory that cannot be read stays a page, failing when chosen.
        readable = readable && TIFFReadDirectory(tiff_);
        if (LibraryCall(true) != QXR_OK) return QXR_ERR_CORRUPT;
        if (readable && IsMask(tiff_)) {
            // The mask of the page just before it; a second one is nothing.
            if (pageDirectories_[pages - 1] == d - 1) maskDirectories_[pages - 1] = uint16_t(d);
            continue;
        }
        pageDirectories_[pages++] = uint16_t(d);
    }
    pageCount_ = uint16_t(pages);
    return LibraryCall(TIFFSetDirectory(tiff_, 0) != 0);
}

tdir_t EpsDecoder::DirectoryOf(int32_t page) const {
    return pageDirectories_ ? tdir_t(pageDirectories_[page]) : tdir_t(page);
}

int32_t EpsDecoder::ReadMask() {
    const uint16_t directory = maskDirectories_ ? maskDirectories_[currentPage_] : 0;
    if (!directory) return QXR_OK;
    // White in the bitmap's own terms: an index of the palette, or 255 in
    // each of three channels. A palette without white shows no mask.
    const BitmapShape& shape = plan_.shape;
    maskWhite_ = -1;
    if (shape.channels == 3) {
        maskWhite_ = 255;
    } else {
        RGBQUAD palette[256];
        if (shape.paletteEntries > 256 || FillPalette(palette) != QXR_OK) return QXR_OK;
        for (int32_t i = 0; i < int32_t(shape.paletteEntries) && maskWhite_ < 0; ++i) {
            const RGBQUAD& entry = palette[i];
            if (entry.rgbRed == 255 && entry.rgbGreen == 255 && entry.rgbBlue == 255)
                maskWhite_ = i;
        }
        if (maskWhite_ < 0) return QXR_OK;
    }
    const int32_t chosen = LibraryCall(TIFFSetDirectory(tiff_, directory) != 0);
    if (chosen != QXR_OK) return chosen;
    uint32_t width = 0, length = 0;
    uint16_t bits = 1, samples = 1;
    TIFFGetField(tiff_, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff_, TIFFTAG_IMAGELENGTH, &length);
    TIFFGetFieldDefaulted(tiff_, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff_, TIFFTAG_SAMPLESPERPIXEL, &samples);
    // Only a mask of the page's own samples, pixel for pixel, is applied.
    const bool fits = width == uint32_t(shape.width) && length == uint32_t(page_.StoredHeight()) &&
                      bits == 1 && samples == 1 && !TIFFIsTiled(tiff_) &&
                      TIFFScanlineSize64(tiff_) == (uint64_t(width) + 7) / 8;
    int32_t result = QXR_OK;
    if (fits) {
        maskStride_ = (width + 7) / 8;
        mask_ = static_cast<uint8_t*>(malloc(size_t(maskStride_) * length));
        if (!mask_) result = QXR_ERR_FAILED;
        for (uint32_t row = 0; result == QXR_OK && row < length; ++row) {
            result = LibraryCall(
                TIFFReadScanline(tiff_, mask_ + size_t(maskStride_) * row, row, 0) >= 0);
        }
        if (result != QXR_OK) {
            free(mask_);
            mask_ = nullptr;
        }
    }
    // Back on the page, its colour map read again.
    const int32_t back = Reselect();
    return result != QXR_OK ? result : back;
}

void EpsDecoder::ApplyMask(uint8_t* out, int32_t row) const {
    const int32_t height = page_.StoredHeight();
    const int32_t stored = page_.rgba && !page_.topDown ? height - 1 - row : row;
    const uint8_t* mask = mask_ + size_t(maskStride_) * size_t(stored);
    const BitmapShape& shape = plan_.shape;
    const int32_t width = shape.width;
    const int bits = shape.BitsPerPixel();
    for (int32_t x = 0; x < width; ++x) {
        const int32_t column = page_.mirror ? width - 1 - x : x;
        if (mask[column / 8] & (0x80 >> (column % 8))) continue;
        if (bits == 24) {
            memset(out + size_t(x) * 3, 255, 3);
        } else {
            const size_t bit = size_t(x) * size_t(bits);
            const int shift = 8 - bits - int(bit % 8);
            const uint8_t ones = uint8_t(((1u << bits) - 1) << shift);
            out[bit / 8] = uint8_t((out[bit / 8] & ~ones) | ((maskWhite_ << shift) & ones));
        }
    }
}
