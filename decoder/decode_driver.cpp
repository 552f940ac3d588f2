// SPDX-License-Identifier: MIT
// Turning the current page into a packed bitmap, whole or row by row.
#include <cstdlib>
#include <cstring>

#include "core/dib_rows.h"
#include "decoder/eps_decoder.h"

namespace {

void* AllocateZeroed(uint64_t bytes) { return calloc(1, bytes ? size_t(bytes) : 1); }

// The packed bitmap: header, palette and rows.
uint64_t BlockBytes(uint32_t paletteEntries, int32_t height, uint64_t stride) {
    return 40 + 4 * uint64_t(paletteEntries) + uint64_t(uint32_t(height)) * stride;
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

// The block libtiff decodes a strip or tile into: one a plane on the RGBA
// path, and one tile for a band of tiles. The scanline path reads strips
// row by row. A tile may be far bigger than its page.
uint64_t LibraryBlockBytes(TIFF* tiff, const StoredPage& page) {
    if (!tiff || (!page.rgba && !page.tiled)) return 0;
    const uint64_t piece = TIFFIsTiled(tiff) ? TIFFTileSize64(tiff) : TIFFStripSize64(tiff);
    if (!page.rgba) return piece;
    uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    const uint64_t planes =
        planar == PLANARCONFIG_SEPARATE ? (page.info.samplesPerPixel < 4 ? 3 : 4) : 1;
    return piece * planes;
}

// The page's samples as stored, uncompressed: what its tags say of the
// page itself, not of the pieces it is cut into.
uint64_t StoredPageBytes(const StoredPage& page) {
    const uint64_t bits = uint64_t(uint32_t(page.info.width)) * page.info.samplesPerPixel *
                          (page.info.bitsPerSample ? page.info.bitsPerSample : 1);
    return (bits + 7) / 8 * uint64_t(uint32_t(page.StoredHeight()));
}

}  // namespace

uint64_t PageBlockBound(uint64_t storedPageBytes) {
    const uint64_t bound =
        storedPageBytes > kSmallPageBlockBytes ? storedPageBytes : kSmallPageBlockBytes;
    return bound < kDecodeBufferLimit ? bound : kDecodeBufferLimit;
}

DecodePlan PlanDecode(const StoredPage& page, TIFF* tiff) {
    DecodePlan plan;
    BitmapShape& shape = plan.shape;
    shape.width = page.info.width;
    shape.height = page.info.height;
    if (page.rgba) {
        const bool gray = page.info.colorType == PAGE_GRAY;
        shape.bitsPerChannel = 8;
        shape.channels = gray ? 1 : 3;
        shape.paletteEntries = gray ? 256 : 0;
    } else {
        // Layouts without a row conversion have no bitmap row shape.
        plan.rows = FindRowLayout(page);
        if (!plan.rows) {
            plan.result = QXR_ERR_UNSUPPORTED;
            return plan;
        }
        shape.bitsPerChannel = plan.rows->bitsPerChannel;
        shape.channels = plan.rows->channels;
        shape.paletteEntries = shape.channels == 3 ? 0 : page.levels;
        plan.copyRows = plan.rows->asStored && !page.mirror;
    }

    const uint64_t width = uint32_t(page.info.width);
    const uint64_t bitsPerPixel = shape.BitsPerPixel();
    const uint64_t stride = BitmapStride64(width, bitsPerPixel);
    const uint64_t storedHeight = uint32_t(page.StoredHeight());
    const uint64_t rasterBytes = page.rgba ? width * storedHeight * 4 : 0;
    const uint64_t blockSize = BlockBytes(shape.paletteEntries, page.info.height, stride);
    if (width * 8 > kDecodeBufferLimit || rasterBytes > kDecodeBufferLimit ||
        blockSize > kDecodeBufferLimit ||
        LibraryBlockBytes(tiff, page) > PageBlockBound(StoredPageBytes(page))) {
        plan.result = QXR_ERR_FAILED;
        return plan;
    }
    shape.stride = uint32_t(stride);
    shape.rowBytes = uint32_t((width * bitsPerPixel + 7) / 8);
    plan.readRowBytes = uint32_t(width * 8);
    plan.rasterPixels = uint32_t(rasterBytes / 4);
    return plan;
}

int32_t EpsDecoder::Reselect() {
    StartOperation();
    const int32_t result = LibraryCall(TIFFSetDirectory(tiff_, DirectoryOf(currentPage_)) != 0);
    if (result != QXR_OK) return result;
    // The directory's colour map is a new allocation.
    ReadColorMap(&page_);
    state_ = Delivering() ? DecoderState::Decoding : DecoderState::Ready;
    return QXR_OK;
}

int32_t EpsDecoder::ResumeRows() {
    const int32_t result = Reselect();
    if (result != QXR_OK) return result;
    // A tile is decoded from its start every time: its band is read again.
    if (page_.tiled) {
        bandLoaded_ = -1;
        return QXR_OK;
    }
    // Most codecs decode a strip from its start only.
    uint32_t rowsPerStrip = UINT32_MAX;
    TIFFGetFieldDefaulted(tiff_, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    const uint32_t next = uint32_t(storedRow_);
    for (uint32_t row = rowsPerStrip ? next - next % rowsPerStrip : 0; row < next; ++row) {
        const int32_t read =
            LibraryCall(TIFFReadScanline(tiff_, readRow_, row, 0) >= 0, DecoderState::Stalled);
        if (read != QXR_OK) return read;
    }
    return QXR_OK;
}

int32_t EpsDecoder::SetupDecode() {
    ReleaseDecodeBuffers();
    switch (state_) {
        // The library's directory is not the page described: read nothing.
        case DecoderState::Unopened:
        case DecoderState::Lost:
            return QXR_ERR_STATE;
        case DecoderState::Ready:
        case DecoderState::Spoiled:
            break;
        case DecoderState::Decoding:
        case DecoderState::Delivered:
            state_ = DecoderState::Ready;
            break;
        case DecoderState::Stalled:
            state_ = DecoderState::Spoiled;
            break;
    }
    StartOperation();
    if (state_ == DecoderState::Spoiled) {
        const int32_t result = Reselect();
        if (result != QXR_OK) return result;
    }

    const DecodePlan plan = PlanDecode(page_, tiff_);
    if (plan.result != QXR_OK) return plan.result;
    if (!page_.rgba) {
        // A stored row must fit readRow, whatever the tags claimed.
        const uint64_t scanline = TIFFScanlineSize64(tiff_);
        if (scanline == 0 || scanline > plan.readRowBytes) return QXR_ERR_CORRUPT;
    }

    plan_ = plan;
    readRow_ = static_cast<uint8_t*>(AllocateZeroed(plan.readRowBytes));
    outRow_ = static_cast<uint8_t*>(AllocateZeroed(plan.shape.stride));
    if (!readRow_ || !outRow_) {
        ReleaseDecodeBuffers();
        return QXR_ERR_FAILED;
    }
    if (page_.tiled && !page_.rgba) {
        const int32_t result = SetupTileBand();
        if (result != QXR_OK) {
            ReleaseDecodeBuffers();
            return result;
        }
    }
    outputRow_ = 0;
    storedRow_ = 0;
    repeatCounter_ = 0;
    const int32_t masked = ReadMask();
    if (masked != QXR_OK) {
        ReleaseDecodeBuffers();
        state_ = DecoderState::Spoiled;
        return masked;
    }

    if (page_.rgba) {
        if (!JbigHeaderFits(tiff_)) return LibraryCall(false, DecoderState::Spoiled);
        raster_ = static_cast<uint32_t*>(AllocateZeroed(uint64_t(plan.rasterPixels) * 4));
        if (!raster_) {
            ReleaseDecodeBuffers();
            return QXR_ERR_FAILED;
        }
        HCURSOR previous = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
        const int ok = TIFFReadRGBAImage(tiff_, uint32_t(page_.info.width),
                                         uint32_t(page_.StoredHeight()), raster_, 0);
        SetCursor(previous);
        // Told not to stop on errors, the reader fills in what it could not
        // read: short of bytes still to come, it fails all the same.
        const int32_t read = LibraryCall(ok != 0, DecoderState::Spoiled);
        if (read != QXR_OK) return read;
    }
    state_ = DecoderState::Decoding;
    return QXR_OK;
}

int32_t EpsDecoder::FillPalette(RGBQUAD* destination) const {
    const uint32_t entries = plan_.shape.paletteEntries;
    if (page_.info.colorType == PAGE_PALETTE && page_.colorMap[0]) {
        for (uint32_t i = 0; i < entries; ++i) {
            destination[i].rgbBlue = uint8_t(page_.colorMap[2][i] >> 8);
            destination[i].rgbGreen = uint8_t(page_.colorMap[1][i] >> 8);
            destination[i].rgbRed = uint8_t(page_.colorMap[0][i] >> 8);
            destination[i].rgbReserved = 0;
        }
        return QXR_OK;
    }
    if (page_.info.colorType == PAGE_GRAY && entries > 1) {
        const bool descending = !page_.rgba && page_.photometric == PHOTOMETRIC_MINISWHITE;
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
    const BitmapShape& shape = plan_.shape;
    if (!Delivering()) return QXR_ERR_STATE;
    if (page_.rgba) {
        ExtractRgbaRow(page_, raster_, outputRow_ / page_.rowRepeat, destination);
    } else {
        if (repeatCounter_ == 0) {
            storedRowData_ = StoredRowAt(storedRow_);
            const int32_t read = LibraryCall(storedRowData_ != nullptr, DecoderState::Stalled);
            if (read != QXR_OK) return read;
            ++storedRow_;
        }
        if (++repeatCounter_ == page_.rowRepeat) repeatCounter_ = 0;
        if (plan_.copyRows) {
            memcpy(destination, storedRowData_, shape.rowBytes);
        } else {
            const int32_t result = ConvertRow(plan_, page_, storedRowData_, destination);
            if (result != QXR_OK) return result;
        }
    }
    if (mask_) ApplyMask(destination, page_.rgba ? outputRow_ / page_.rowRepeat : storedRow_ - 1);
    ClearPadding(destination, shape.rowBytes, shape.stride);
    if (++outputRow_ == shape.height) state_ = DecoderState::Delivered;
    return QXR_OK;
}

int32_t EpsDecoder::PageDecode(DecodeProgress* progress, DecodedPage* out) {
    int32_t result = SetupDecode();
    if (result != QXR_OK) return result;
    const BitmapShape& shape = plan_.shape;

    // SetupDecode has made sure the size fits in 32 bits.
    HGLOBAL block = GlobalAlloc(
        GMEM_FIXED, SIZE_T(BlockBytes(shape.paletteEntries, shape.height, shape.stride)));
    if (!block) {
        ReleaseDecodeBuffers();
        state_ = DecoderState::Ready;
        return QXR_ERR_FAILED;
    }
    out->handle = block;
    out->extra = 0;

    uint8_t* bytes = static_cast<uint8_t*>(GlobalLock(block));
    BITMAPINFOHEADER header;
    memset(&header, 0, sizeof header);
    header.biSize = sizeof header;
    header.biWidth = shape.width;
    header.biHeight = shape.height;
    header.biPlanes = 1;
    header.biBitCount = WORD(shape.BitsPerPixel());
    header.biCompression = BI_RGB;
    header.biClrUsed = shape.paletteEntries;
    memcpy(bytes, &header, sizeof header);
    FillPalette(reinterpret_cast<RGBQUAD*>(bytes + sizeof header));
    uint8_t* rows = bytes + sizeof header + 4 * size_t(shape.paletteEntries);

    const QxrProgressCallback callback = progress->progressCallback;
    const int32_t height = shape.height;
    const bool topFirst = RowsTopFirst();
    result = QXR_ERR_FAILED;
    while (outputRow_ < height) {
        if (callback && callback(progress->userData, outputRow_ + 1, height) == 0) {
            result = QXR_ERR_ABORTED;
            break;
        }
        const int32_t bitmapRow = topFirst ? height - 1 - outputRow_ : outputRow_;
        result = NextRow(rows + size_t(bitmapRow) * shape.stride);
        if (result != QXR_OK) break;
    }
    GlobalUnlock(block);
    return result;
}

int32_t EpsDecoder::PageDecodeStart(uint32_t, DecodeStartInfo* info) {
    const int32_t result = SetupDecode();
    if (result != QXR_OK) return result;
    const BitmapShape& shape = plan_.shape;
    FillPalette(info->palette);
    info->paletteEntries = shape.paletteEntries;
    info->bitsPerPixel = shape.BitsPerPixel();
    info->width = shape.width;
    info->height = shape.height;
    info->rowOrder = RowsTopFirst() ? ROWS_TOP_FIRST : ROWS_BOTTOM_FIRST;
    return QXR_OK;
}

int32_t EpsDecoder::PageDecodeStep(DecodeStepInfo* info) {
    const BitmapShape& shape = plan_.shape;
    info->rowRect.left = 0;
    info->rowRect.top = outputRow_;
    info->rowRect.right = shape.width;
    info->rowRect.bottom = outputRow_ + 1;
    info->row = outRow_;
    info->rowNumber = outputRow_ + 1;
    info->progressDone = outputRow_ + 1;
    info->rowCount = shape.height;
    info->progressTotal = shape.height;
    StartOperation();
    if (state_ == DecoderState::Stalled && !page_.rgba) {
        const int32_t result = ResumeRows();
        if (result != QXR_OK) return result;
    }
    return NextRow(outRow_);
}

int32_t EpsDecoder::PageDecodeStop() { return QXR_OK; }
