// SPDX-License-Identifier: MIT
// Turning the current page into a packed bitmap, whole or row by row.
#include <cstdlib>
#include <cstring>
#include <new>

#include "decoder/eps_decoder.h"

namespace {

void* AllocateZeroed(uint64_t bytes) { return calloc(1, bytes ? size_t(bytes) : 1); }

// The packed bitmap: header, palette and rows.
uint64_t BlockBytes(uint32_t paletteEntries, int32_t height, uint64_t stride) {
    return 40 + 4 * uint64_t(paletteEntries) + uint64_t(uint32_t(height)) * stride;
}

// Rows of one sample of 1, 4 or 8 bits, not mirrored, are stored as the
// bitmap holds them: ConvertRow would copy them, and the call costs more
// than the copy of the smallest rows.
inline bool StoredAsBitmapRows(const EpsDecoder& decoder) {
    const int bits = decoder.page.bitsPerSample;
    return decoder.page.samplesPerPixel == 1 && decoder.layout.samplesPerPixel == 1 &&
           (bits == 1 || bits == 4 || bits == 8) && !decoder.mirror;
}

// The padding after a row's pixels comes out the same every time. It is
// under 4 bytes, too few to pay for a call to memset on every row.
inline void ClearPadding(uint8_t* row, uint32_t rowBytes, uint32_t stride) {
    uint8_t* padding = row + rowBytes;
    switch (stride - rowBytes) {
        case 0:
            break;
        case 1:
            padding[0] = 0;
            break;
        case 2:
            padding[0] = padding[1] = 0;
            break;
        case 3:
            padding[0] = padding[1] = padding[2] = 0;
            break;
        default:
            memset(padding, 0, stride - rowBytes);
            break;
    }
}

// jbigkit allocates the picture that a JBIG strip's header declares before
// it decodes a byte, and ends the process when that allocation fails. libtiff
// fails the decode anyway when the picture is bigger than what it asks the
// codec for, so such a strip is refused before the codec sees it; so is one
// whose header cannot be read now, since the host may supply it later.
bool JbigHeaderFits(TIFF* tiff) {
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetField(tiff, TIFFTAG_COMPRESSION, &compression);
    if (compression != COMPRESSION_JBIG) return true;
    const bool tiled = TIFFIsTiled(tiff) != 0;
    // libtiff's codec reverses the bits when the page's fill order is the stream's.
    uint16_t fillOrder = FILLORDER_MSB2LSB;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_FILLORDER, &fillOrder);
    const bool reversed = (fillOrder == FILLORDER_MSB2LSB) == (TIFFIsMSB2LSB(tiff) != 0);
    const uint64_t asked = tiled ? TIFFTileSize64(tiff) : TIFFStripSize64(tiff);
    // Every strip is decoded by itself, so every strip's header is checked.
    const uint32_t pieces = tiled ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    for (uint32_t piece = 0; piece < pieces; ++piece) {
        uint8_t header[20];
        const tmsize_t got = tiled ? TIFFReadRawTile(tiff, piece, header, sizeof header)
                                   : TIFFReadRawStrip(tiff, piece, header, sizeof header);
        if (got != tmsize_t(sizeof header)) return false;
        if (reversed) TIFFReverseBits(header, sizeof header);
        auto big32 = [&header](int at) {
            return uint64_t(header[at]) << 24 | uint64_t(header[at + 1]) << 16 |
                   uint64_t(header[at + 2]) << 8 | uint64_t(header[at + 3]);
        };
        const uint64_t planeBytes = (big32(4) + 7) / 8 * big32(8);  // XD, YD
        if (header[2] != 1 || planeBytes > asked) return false;     // one plane
    }
    return true;
}

// The block libtiff's RGBA reader decodes a strip or tile into, one per
// plane it uses. A tile may be far bigger than its page.
uint64_t LibraryBlockBytes(TIFF* tiff, bool rgba, int samples) {
    if (!rgba || !tiff) return 0;
    const uint64_t piece = TIFFIsTiled(tiff) ? TIFFTileSize64(tiff) : TIFFStripSize64(tiff);
    uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    const uint64_t planes = planar == PLANARCONFIG_SEPARATE ? (samples < 4 ? 3 : 4) : 1;
    return piece * planes;
}

}  // namespace

EpsDecoder::Plan EpsDecoder::PlanDecode() const {
    Plan plan = {};
    plan.result = QXR_OK;
    plan.layout = page;
    PageInfo& shape = plan.layout;
    const int bits = page.bitsPerSample, samples = page.samplesPerPixel;
    if (useRgba) {
        const bool gray = page.colorType == PAGE_GRAY;
        shape.bitsPerSample = 8;
        shape.samplesPerPixel = gray ? 1 : 3;
        plan.paletteEntries = gray ? 256 : 0;
    } else {
        // Pixels of several samples become bytes, 1-bit inks among them.
        shape.bitsPerSample = samples == 1 && (bits == 1 || bits == 4) ? bits : 8;
        // Palette colours composited over white are no palette entries.
        const bool colour = page.colorType == PAGE_RGB || PaletteOverWhite();
        shape.samplesPerPixel = colour ? 3 : 1;
        plan.paletteEntries = colour ? 0 : paletteCount;
        // Samples that do not fit the colour type have no bitmap row shape.
        // Nor do layouts without a row conversion (1-bit RGB among them),
        // and indexes beyond 8 bits would lose their high bits.
        if ((samples >= 3 || PaletteOverWhite()) != colour ||
            !HasRowConversion(samples, bits, photometric) ||
            (page.colorType == PAGE_PALETTE && bits > 8)) {
            plan.result = QXR_ERR_UNSUPPORTED;
            return plan;
        }
    }

    const uint64_t width = uint32_t(page.width);
    const uint64_t bitsPerPixel = uint64_t(shape.bitsPerSample) * uint64_t(shape.samplesPerPixel);
    const uint64_t stride = (width * bitsPerPixel + 31) / 32 * 4;
    const uint64_t storedHeight = uint32_t(page.height / rowRepeat);
    const uint64_t rasterBytes = useRgba ? width * storedHeight * 4 : 0;
    const uint64_t blockSize = BlockBytes(plan.paletteEntries, page.height, stride);
    if (width * 8 > kDecodeBufferLimit || rasterBytes > kDecodeBufferLimit ||
        blockSize > kDecodeBufferLimit ||
        LibraryBlockBytes(tiff, useRgba, page.samplesPerPixel) > kDecodeBufferLimit) {
        plan.result = QXR_ERR_FAILED;
        return plan;
    }
    plan.stride = uint32_t(stride);
    plan.rowBytes = uint32_t((width * bitsPerPixel + 7) / 8);
    plan.readRowBytes = uint32_t(width * 8);
    plan.rasterPixels = uint32_t(rasterBytes / 4);
    return plan;
}

int32_t EpsDecoder::Reselect() {
    starved = false;
    if (!TIFFSetDirectory(tiff, tdir_t(currentPage)) || starved) return QXR_ERR_CORRUPT;
    // The directory's colour map is a new allocation.
    ReadColorMap();
    reselect = false;
    return QXR_OK;
}

int32_t EpsDecoder::ResumeRows() {
    const int32_t result = Reselect();
    if (result != QXR_OK) return result;
    // Most codecs decode a strip from its start only.
    uint32_t rowsPerStrip = UINT32_MAX;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    const uint32_t next = uint32_t(storedRow);
    for (uint32_t row = rowsPerStrip ? next - next % rowsPerStrip : 0; row < next; ++row) {
        if (TIFFReadScanline(tiff, readRow, row, 0) < 0 || starved) {
            reselect = true;
            return QXR_ERR_CORRUPT;
        }
    }
    return QXR_OK;
}

int32_t EpsDecoder::SetupDecode() {
    ReleaseDecodeBuffers();
    decodeLive = false;
    // The library's directory is not the page described: read nothing.
    if (pageLost) return QXR_ERR_STATE;
    starved = false;
    if (reselect) {
        const int32_t result = Reselect();
        if (result != QXR_OK) return result;
    }

    const Plan plan = PlanDecode();
    if (plan.result != QXR_OK) return plan.result;
    if (!useRgba) {
        // A stored row must fit readRow, whatever the tags claimed.
        const uint64_t scanline = TIFFScanlineSize64(tiff);
        if (scanline == 0 || scanline > plan.readRowBytes) return QXR_ERR_CORRUPT;
    }

    layout = plan.layout;
    stride = plan.stride;
    rowBytes = plan.rowBytes;
    paletteCount = plan.paletteEntries;
    readRow = static_cast<uint8_t*>(AllocateZeroed(plan.readRowBytes));
    outRow = static_cast<uint8_t*>(AllocateZeroed(plan.stride));
    if (!readRow || !outRow) {
        ReleaseDecodeBuffers();
        return QXR_ERR_FAILED;
    }
    outputRow = 0;
    storedRow = 0;
    repeatCounter = 0;

    if (photometric == PHOTOMETRIC_SEPARATED) {
        cmykConverter = new (std::nothrow) CmykConverter();
        if (!cmykConverter || !cmykConverter->ok()) {
            ReleaseDecodeBuffers();
            return QXR_ERR_FAILED;
        }
    }

    if (useRgba) {
        if (!JbigHeaderFits(tiff)) {
            reselect = true;
            return QXR_ERR_CORRUPT;
        }
        raster = static_cast<uint32_t*>(AllocateZeroed(uint64_t(plan.rasterPixels) * 4));
        if (!raster) {
            ReleaseDecodeBuffers();
            return QXR_ERR_FAILED;
        }
        HCURSOR previous = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
        const int ok = TIFFReadRGBAImage(tiff, uint32_t(page.width),
                                         uint32_t(page.height / rowRepeat), raster, 0);
        SetCursor(previous);
        // Told not to stop on errors, the reader fills in what it could not
        // read: short of bytes still to come, it fails all the same.
        if (!ok || starved) {
            reselect = true;
            return QXR_ERR_CORRUPT;
        }
    }
    copyRows = !useRgba && StoredAsBitmapRows(*this);
    decodeLive = true;
    return QXR_OK;
}

int32_t EpsDecoder::FillPalette(RGBQUAD* destination) const {
    const uint32_t entries = paletteCount;
    if (page.colorType == PAGE_PALETTE && colorMap[0]) {
        for (uint32_t i = 0; i < entries; ++i) {
            destination[i].rgbBlue = uint8_t(colorMap[2][i] >> 8);
            destination[i].rgbGreen = uint8_t(colorMap[1][i] >> 8);
            destination[i].rgbRed = uint8_t(colorMap[0][i] >> 8);
            destination[i].rgbReserved = 0;
        }
        return QXR_OK;
    }
    if (layout.colorType == PAGE_GRAY && entries > 1) {
        const bool descending = !useRgba && photometric == PHOTOMETRIC_MINISWHITE;
        for (uint32_t k = 0; k < entries; ++k) {
            const uint8_t level = uint8_t((255 * k + (entries - 1) / 2) / (entries - 1));
            RGBQUAD& entry = destination[descending ? entries - 1 - k : k];
            entry.rgbBlue = entry.rgbGreen = entry.rgbRed = level;
            entry.rgbReserved = 0;
        }
        return QXR_OK;
    }
    return QXR_ERR_FAILED;
}

int32_t EpsDecoder::NextRow(uint8_t* destination) {
    if (!decodeLive || outputRow >= layout.height) return QXR_ERR_STATE;
    if (useRgba) {
        ExtractRgbaRow(outputRow / rowRepeat, destination);
    } else {
        if (repeatCounter == 0) {
            if (TIFFReadScanline(tiff, readRow, uint32_t(storedRow), 0) < 0 || starved) {
                reselect = true;
                return QXR_ERR_CORRUPT;
            }
            ++storedRow;
        }
        if (++repeatCounter == rowRepeat) repeatCounter = 0;
        if (copyRows) {
            memcpy(destination, readRow, rowBytes);
        } else {
            const int32_t result = ConvertRow(destination);
            if (result != QXR_OK) return result;
        }
    }
    ClearPadding(destination, rowBytes, stride);
    ++outputRow;
    return QXR_OK;
}

int32_t EpsDecoder::PageDecode(DecodeProgress* progress, DecodedPage* out) {
    int32_t result = SetupDecode();
    if (result != QXR_OK) return result;

    // SetupDecode has made sure the size fits in 32 bits.
    HGLOBAL block =
        GlobalAlloc(GMEM_FIXED, SIZE_T(BlockBytes(paletteCount, layout.height, stride)));
    if (!block) {
        ReleaseDecodeBuffers();
        decodeLive = false;
        return QXR_ERR_FAILED;
    }
    out->handle = block;
    out->extra = 0;

    uint8_t* bytes = static_cast<uint8_t*>(GlobalLock(block));
    BITMAPINFOHEADER header;
    memset(&header, 0, sizeof header);
    header.biSize = sizeof header;
    header.biWidth = layout.width;
    header.biHeight = layout.height;
    header.biPlanes = 1;
    header.biBitCount = WORD(layout.bitsPerSample * layout.samplesPerPixel);
    header.biCompression = BI_RGB;
    header.biClrUsed = paletteCount;
    memcpy(bytes, &header, sizeof header);
    FillPalette(reinterpret_cast<RGBQUAD*>(bytes + sizeof header));
    uint8_t* rows = bytes + sizeof header + 4 * size_t(paletteCount);

    const QxrProgressCallback callback = progress->progressCallback;
    const int32_t height = layout.height;
    const bool topFirst = RowsTopFirst();
    result = QXR_ERR_FAILED;
    while (outputRow < height) {
        if (callback && callback(progress->userData, outputRow + 1, height) == 0) {
            result = QXR_ERR_ABORTED;
            break;
        }
        const int32_t bitmapRow = topFirst ? height - 1 - outputRow : outputRow;
        result = NextRow(rows + size_t(bitmapRow) * stride);
        if (result != QXR_OK) break;
    }
    GlobalUnlock(block);
    return result;
}

int32_t EpsDecoder::PageDecodeStart(uint32_t, DecodeStartInfo* info) {
    const int32_t result = SetupDecode();
    if (result != QXR_OK) return result;
    FillPalette(info->palette);
    info->paletteEntries = paletteCount;
    info->bitsPerPixel = layout.bitsPerSample * layout.samplesPerPixel;
    info->width = layout.width;
    info->height = layout.height;
    info->rowOrder = RowsTopFirst() ? ROWS_TOP_FIRST : ROWS_BOTTOM_FIRST;
    return QXR_OK;
}

int32_t EpsDecoder::PageDecodeStep(DecodeStepInfo* info) {
    info->rowRect.left = 0;
    info->rowRect.top = outputRow;
    info->rowRect.right = layout.width;
    info->rowRect.bottom = outputRow + 1;
    info->row = outRow;
    info->rowNumber = outputRow + 1;
    info->progressDone = outputRow + 1;
    info->rowCount = layout.height;
    info->progressTotal = layout.height;
    starved = false;
    if (reselect && decodeLive && !useRgba) {
        const int32_t result = ResumeRows();
        if (result != QXR_OK) return result;
    }
    return NextRow(outRow);
}

int32_t EpsDecoder::PageDecodeStop() { return QXR_OK; }
