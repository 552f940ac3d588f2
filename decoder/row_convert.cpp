// Stored rows and raster rows into bitmap rows. Each kernel makes one pass,
// allocates nothing and uses integer arithmetic only.
#include "decoder/row_convert.h"

#include <cstdlib>
#include <cstring>

#include "decoder/eps_decoder.h"

void Unpack2Bit(const uint8_t* source, uint8_t* destination, uint32_t width) {
    // Backwards, so that the kernel also works in place.
    uint32_t i = width;
    while (i > 0) {
        --i;
        destination[i] = uint8_t((source[i >> 2] >> (6 - 2 * (i & 3))) & 3);
    }
}

void Reduce12To8(const uint8_t* source, uint8_t* destination, uint32_t samples, bool invert) {
    const uint8_t flip = invert ? 0xFF : 0x00;
    auto reduce = [flip](uint32_t v) {
        uint32_t r = (v + 7) >> 4;
        return uint8_t((r > 255 ? 255 : r) ^ flip);
    };
    uint32_t i = 0;
    for (; i + 1 < samples; i += 2, source += 3) {
        const uint32_t first = uint32_t(source[0]) << 4 | source[1] >> 4;
        const uint32_t second = uint32_t(source[1] & 0x0F) << 8 | source[2];
        destination[i] = reduce(first);
        destination[i + 1] = reduce(second);
    }
    if (i < samples) destination[i] = reduce(uint32_t(source[0]) << 4 | source[1] >> 4);
}

void Reduce16To8(const uint8_t* source, uint8_t* destination, uint32_t samples, bool invert) {
    const uint8_t flip = invert ? 0xFF : 0x00;
    for (uint32_t i = 0; i < samples; ++i) {
        uint16_t v;
        memcpy(&v, source + 2 * i, 2);  // host byte order, possibly unaligned
        destination[i] = uint8_t((v >> 8) ^ flip);
    }
}

void Expand4BitRgb(const uint8_t* source, uint8_t* destination, uint32_t width) {
    for (uint32_t i = 0; i < width; ++i, source += 2, destination += 3) {
        const uint8_t b0 = source[0], b1 = source[1];
        destination[0] = uint8_t(b1 & 0xF0);
        destination[1] = uint8_t((b0 & 0x0F) << 4);
        destination[2] = uint8_t(b0 & 0xF0);
    }
}

void RgbxToBgr(const uint8_t* source, uint8_t* destination, uint32_t width) {
    for (uint32_t i = 0; i < width; ++i, source += 4, destination += 3) {
        destination[0] = source[2];
        destination[1] = source[1];
        destination[2] = source[0];
    }
}

void SwapRedBlue(uint8_t* row, uint32_t width) {
    for (uint32_t i = 0; i < width; ++i, row += 3) {
        const uint8_t red = row[0];
        row[0] = row[2];
        row[2] = red;
    }
}

bool Mirror1(uint8_t* row, uint32_t width) {
    const size_t bytes = (size_t(width) + 7) / 8;
    uint8_t fixed[1024];
    uint8_t* scratch = fixed;
    if (bytes > sizeof fixed) {
        scratch = static_cast<uint8_t*>(malloc(bytes));
        if (!scratch) return false;
    }
    memset(scratch, 0, bytes);
    for (uint32_t p = 0; p < width; ++p) {
        if (row[p >> 3] & (0x80 >> (p & 7))) {
            const uint32_t q = width - 1 - p;
            scratch[q >> 3] = uint8_t(scratch[q >> 3] | (0x80 >> (q & 7)));
        }
    }
    memcpy(row, scratch, bytes);
    if (scratch != fixed) free(scratch);
    return true;
}

void Mirror4(uint8_t* row, uint32_t width) {
    auto get = [row](uint32_t p) { return (p & 1) ? row[p >> 1] & 0x0F : row[p >> 1] >> 4; };
    auto put = [row](uint32_t p, int v) {
        row[p >> 1] = (p & 1) ? uint8_t((row[p >> 1] & 0xF0) | v)
                              : uint8_t((row[p >> 1] & 0x0F) | (v << 4));
    };
    for (uint32_t i = 0, j = width - 1; width > 0 && i < j; ++i, --j) {
        const int a = get(i), b = get(j);
        put(i, b);
        put(j, a);
    }
}

void Mirror8(uint8_t* row, uint32_t width) {
    for (uint32_t i = 0; i < width / 2; ++i) {
        const uint8_t t = row[i];
        row[i] = row[width - 1 - i];
        row[width - 1 - i] = t;
    }
}

void Mirror24(uint8_t* row, uint32_t width) {
    for (uint32_t i = 0; i < width / 2; ++i) {
        uint8_t* a = row + 3 * size_t(i);
        uint8_t* b = row + 3 * size_t(width - 1 - i);
        for (int k = 0; k < 3; ++k) {
            const uint8_t t = a[k];
            a[k] = b[k];
            b[k] = t;
        }
    }
}

CmykConverter::CmykConverter() : clampTable(static_cast<uint8_t*>(malloc(512))) {
    if (!clampTable) return;
    memset(clampTable, 0, 256);
    for (int v = 0; v < 256; ++v) clampTable[256 + v] = uint8_t(v);
}

CmykConverter::~CmykConverter() { free(clampTable); }

void CmykConverter::Convert(const uint8_t* source, uint8_t* destination, uint32_t width) const {
    const uint8_t* clamp = clampTable + 256;
    for (uint32_t i = 0; i < width; ++i, source += 4, destination += 3) {
        const uint32_t c = source[0], m = source[1], y = source[2], k = source[3];
        const uint32_t rest = 255 - k;
        const uint8_t blue = uint8_t(255 - clamp[k + rest * y / 255]);
        const uint8_t green = uint8_t(255 - clamp[k + rest * m / 255]);
        const uint8_t red = uint8_t(255 - clamp[k + rest * c / 255]);
        destination[0] = blue;
        destination[1] = green;
        destination[2] = red;
    }
}

int32_t EpsDecoder::ConvertRow(uint8_t* destination) const {
    const uint32_t width = uint32_t(page.width);
    const int bits = page.bitsPerSample;
    const int samples = page.samplesPerPixel;
    const bool threeChannels = layout.samplesPerPixel == 3;
    // Rows of three bytes a pixel never go into a one-channel row, nor the
    // other way round: nothing is written past stride.
    if ((samples >= 3) != threeChannels) return QXR_ERR_UNSUPPORTED;

    bool swap = false;
    switch (samples) {
        case 1:
            switch (bits) {
                case 1: case 4: case 8: memcpy(destination, readRow, stride); break;
                case 2: Unpack2Bit(readRow, destination, width); break;
                case 12: Reduce12To8(readRow, destination, width, false); break;
                case 16: Reduce16To8(readRow, destination, width, false); break;
                default: return QXR_ERR_UNSUPPORTED;
            }
            break;
        case 2:
            if (bits != 8) return QXR_ERR_UNSUPPORTED;
            for (uint32_t i = 0; i < width; ++i) destination[i] = readRow[2 * size_t(i)];
            break;
        case 3:
            switch (bits) {
                case 8: memcpy(destination, readRow, stride); break;
                case 12: Reduce12To8(readRow, destination, 3 * width, photometric == 0); break;
                case 16: Reduce16To8(readRow, destination, 3 * width, photometric == 0); break;
                default: return QXR_ERR_UNSUPPORTED;
            }
            swap = true;
            break;
        case 4:
            if (bits == 4) {
                Expand4BitRgb(readRow, destination, width);
            } else if (bits == 8 && photometric == PHOTOMETRIC_SEPARATED) {
                cmykConverter->Convert(readRow, destination, width);
            } else if (bits == 8) {
                RgbxToBgr(readRow, destination, width);
            } else {
                return QXR_ERR_UNSUPPORTED;
            }
            break;
        default:
            return QXR_ERR_UNSUPPORTED;
    }
    if (swap) SwapRedBlue(destination, width);

    if (mirror) {
        switch (layout.bitsPerSample * layout.samplesPerPixel) {
            case 1: if (!Mirror1(destination, width)) return QXR_ERR_FAILED; break;
            case 4: Mirror4(destination, width); break;
            case 8: Mirror8(destination, width); break;
            case 24: Mirror24(destination, width); break;
        }
    }
    return QXR_OK;
}

void EpsDecoder::ExtractRgbaRow(int32_t stored, uint8_t* destination) const {
    const uint32_t width = uint32_t(page.width);
    const int32_t storedHeight = page.height / rowRepeat;
    const uint32_t* pixel = raster + size_t(storedHeight - 1 - stored) * width;
    if (page.colorType == PAGE_GRAY) {
        for (uint32_t i = 0; i < width; ++i) destination[i] = uint8_t(pixel[i] >> 16);
    } else {
        for (uint32_t i = 0; i < width; ++i, destination += 3) {
            const uint32_t p = pixel[i];
            destination[0] = uint8_t(p >> 16);
            destination[1] = uint8_t(p >> 8);
            destination[2] = uint8_t(p);
        }
    }
}
