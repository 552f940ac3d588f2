// SPDX-License-Identifier: MIT
// Rows of a tiled page: one row of tiles at a time, joined into stored rows.
#include <cstdlib>
#include <cstring>

#include "decoder/eps_decoder.h"

// Serves a tiled page one stored row at a time, as an untiled page is read by scanline.
// SetupTileBand measures the tiles through ReadTileGrid and allocates the buffers, so it must
// succeed before StoredRowAt is asked for a row of a tiled page. StoredRowAt loads the row of
// tiles holding the wanted row, unless bandLoaded_ says it is there already, and returns a pointer
// into the shared buffer. That row's bytes hold only until another band is loaded.
bool EpsDecoder::ReadTileGrid() {
    TileGrid& grid = tileGrid_;
    if (!TIFFGetField(tiff_, TIFFTAG_TILEWIDTH, &grid.width) ||
        !TIFFGetField(tiff_, TIFFTAG_TILELENGTH, &grid.length) || !grid.width || !grid.length) {
        return false;
    }
    grid.tileBytes = TIFFTileSize64(tiff_);
    grid.tileRowBytes = TIFFTileRowSize64(tiff_);
    grid.scanlineBytes = TIFFScanlineSize64(tiff_);
    // Rounds up, so a partly used last tile counts: width 1000 with tiles of 256 gives 1255 / 256
    // = 4. The 64-bit sum cannot wrap.
    grid.across = uint32_t((uint64_t(page_.info.width) + grid.width - 1) / grid.width);
    // The product check keeps each row offset used on tile_ later inside the tileBytes allocated
    // for it.
    return grid.tileBytes && grid.tileRowBytes &&
           grid.tileRowBytes * grid.length <= grid.tileBytes && grid.scanlineBytes;
}

int32_t EpsDecoder::SetupTileBand() {
    if (!ReadTileGrid()) return QXR_ERR_CORRUPT;
    const TileGrid& grid = tileGrid_;
    // The band holds the page's rows only, never a tile's rows past its end.
    const uint64_t storedHeight = uint32_t(page_.StoredHeight());
    const uint64_t bandRows = grid.length < storedHeight ? grid.length : storedHeight;
    if (grid.scanlineBytes * bandRows > kDecodeBufferLimit) return QXR_ERR_FAILED;
    tile_ = static_cast<uint8_t*>(malloc(size_t(grid.tileBytes)));
    if (!tile_) return QXR_ERR_FAILED;
    // One tile across holds the stored rows already, each at its tile row.
    if (grid.across == 1) return QXR_OK;
    band_ = static_cast<uint8_t*>(calloc(1, size_t(grid.scanlineBytes * bandRows)));
    if (!band_) return QXR_ERR_FAILED;
    bandLoaded_ = -1;
    return QXR_OK;
}

const uint8_t* EpsDecoder::StoredRowAt(int32_t stored) {
    // Cleared before each read, so that a shortage in an earlier call does not fail this one.
    stream_.starved = false;
    if (!page_.tiled) {
        if (TIFFReadScanline(tiff_, readRow_, uint32_t(stored), 0) < 0 || stream_.starved) {
            return nullptr;
        }
        return readRow_;
    }
    const TileGrid& grid = tileGrid_;
    // With tiles 256 rows long, stored row 600 is in band 2, whose top is 512, at row 88 of the
    // band.
    const int32_t band = int32_t(uint32_t(stored) / grid.length);
    const uint32_t top = uint32_t(band) * grid.length;
    if (band != bandLoaded_) {
        // Loading overwrites the buffer, so a failure midway must leave no band marked as loaded;
        // the next call then reads it again.
        bandLoaded_ = -1;
        const uint32_t height = uint32_t(page_.StoredHeight());
        // The last band may be short: height 600 with top 512 leaves 88 rows to copy, which keeps
        // the copy inside band_.
        const uint32_t rows = height - top < grid.length ? height - top : grid.length;
        if (!band_ && (TIFFReadTile(tiff_, tile_, 0, top, 0, 0) < 0 || stream_.starved))
            return nullptr;
        for (uint32_t t = 0; band_ && t < grid.across; ++t) {
            const uint64_t at = uint64_t(t) * grid.tileRowBytes;
            if (TIFFReadTile(tiff_, tile_, t * grid.width, top, 0, 0) < 0 || stream_.starved) {
                return nullptr;
            }
            // The last tile across reaches past the page's right edge.
            const uint64_t n = grid.scanlineBytes - at < grid.tileRowBytes ? grid.scanlineBytes - at
                                                                           : grid.tileRowBytes;
            for (uint32_t r = 0; r < rows; ++r)
                memcpy(band_ + size_t(r * grid.scanlineBytes + at),
                       tile_ + size_t(r * grid.tileRowBytes), size_t(n));
        }
        bandLoaded_ = band;
    }
    const uint64_t row = uint32_t(stored) - top;
    // The two buffers differ in row stride: a joined row takes scanlineBytes, a lone tile's row
    // tileRowBytes.
    return band_ ? band_ + size_t(row * grid.scanlineBytes)
                 : tile_ + size_t(row * grid.tileRowBytes);
}
