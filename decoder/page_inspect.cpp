// SPDX-License-Identifier: MIT
// Reading a page's tags and settling how it is decoded.
#include <cmath>
#include <cstring>

#include "decoder/eps_decoder.h"

namespace {

enum class Treatment { Refused, Accepted, AcceptedRgba };

Treatment CompressionTreatment(uint16_t compression) {
    switch (compression) {
        case COMPRESSION_NONE:
        case COMPRESSION_CCITTRLE:
        case COMPRESSION_CCITTFAX3:
        case COMPRESSION_CCITTFAX4:
        case COMPRESSION_LZW:
        case COMPRESSION_JPEG:
        case COMPRESSION_NEXT:
        case COMPRESSION_CCITTRLEW:
        case COMPRESSION_PACKBITS:
        case COMPRESSION_THUNDERSCAN:
        case COMPRESSION_IT8CTPAD:
        case COMPRESSION_IT8LW:
        case COMPRESSION_IT8MP:
        case COMPRESSION_IT8BL:
        case COMPRESSION_PIXARFILM:
        case COMPRESSION_PIXARLOG:
        // Deflate under the code Technical Note 2 registered and under the
        // older one: libtiff decodes both with the same codec.
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE:
        case COMPRESSION_DCS:
            return Treatment::Accepted;
        // libtiff's JBIG codec decodes whole strips only, never one scanline.
        case COMPRESSION_JBIG:
        case COMPRESSION_SGILOG:
        case COMPRESSION_SGILOG24:
            return Treatment::AcceptedRgba;
        default:  // old-style JPEG (6) among them
            return Treatment::Refused;
    }
}

enum class PhotometricClass { Refused, OneChannel, ThreeChannels, ThreeChannelsRgba };

PhotometricClass ClassOf(uint16_t photometric) {
    switch (photometric) {
        case PHOTOMETRIC_MINISWHITE:
        case PHOTOMETRIC_MINISBLACK:
        case PHOTOMETRIC_PALETTE:
            return PhotometricClass::OneChannel;
        case PHOTOMETRIC_RGB:
        case PHOTOMETRIC_SEPARATED:
            return PhotometricClass::ThreeChannels;
        case PHOTOMETRIC_MASK:
        case PHOTOMETRIC_YCBCR:
        case PHOTOMETRIC_CIELAB:
        case PHOTOMETRIC_LOGL:
        case PHOTOMETRIC_LOGLUV:
            return PhotometricClass::ThreeChannelsRgba;
        default:
            return PhotometricClass::Refused;
    }
}

}  // namespace

// The arrays belong to the library's current directory: read again after
// every selection.
void EpsDecoder::ReadColorMap() {
    uint16_t *red, *green, *blue;
    if (TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue)) {
        colorMap[0] = red;
        colorMap[1] = green;
        colorMap[2] = blue;
    } else {
        colorMap[0] = colorMap[1] = colorMap[2] = nullptr;
    }
}

int32_t EpsDecoder::InspectPage() {
    useRgba = false;
    rowRepeat = 1;

    uint16_t compression = 0;
    if (!TIFFGetField(tiff, TIFFTAG_COMPRESSION, &compression)) return QXR_ERR_CORRUPT;
    const Treatment treatment = CompressionTreatment(compression);
    if (treatment == Treatment::Refused) return QXR_ERR_FORMAT;
    if (treatment == Treatment::AcceptedRgba) useRgba = true;

    uint16_t bitsPerSample = 1, samplesPerPixel = 1, planar = PLANARCONFIG_CONTIG;
    photometric = 0;
    uint16_t alphaKind = 0;
    const bool fax = compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTFAX3 ||
                     compression == COMPRESSION_CCITTFAX4;
    if (fax) {
        // Fax rows are read as WhiteIsZero unless the page says BlackIsZero.
        uint16_t value;
        if (TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &value) && value == PHOTOMETRIC_MINISBLACK) {
            photometric = value;
        }
    } else {
        uint16_t value;
        if (TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &value)) bitsPerSample = value;
        if (TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &value)) samplesPerPixel = value;
        if (TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &value)) photometric = value;
        if (TIFFGetField(tiff, TIFFTAG_PLANARCONFIG, &value)) planar = value;
        uint16_t extraCount = 0;
        const uint16_t* extraKinds = nullptr;
        if (TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extraKinds) && extraCount > 0 &&
            extraKinds && extraCount < samplesPerPixel) {
            alphaKind = extraKinds[0];
        }
        switch (bitsPerSample) {
            case 1:
            case 2:
            case 4:
            case 8:
            case 12:
            case 16:
                break;
            default:
                useRgba = true;
        }
        if (samplesPerPixel == 0 || samplesPerPixel > 4) useRgba = true;
        if (planar != PLANARCONFIG_CONTIG) useRgba = true;
    }

    const PhotometricClass photometricClass = ClassOf(photometric);
    if (photometricClass == PhotometricClass::Refused) return QXR_ERR_FORMAT;
    if (photometricClass == PhotometricClass::ThreeChannelsRgba) useRgba = true;
    const bool oneChannel = photometricClass == PhotometricClass::OneChannel;

    // The first extra sample is alpha when it says so and follows the colour
    // samples of the page's kind: one, or red, green and blue. Other extra
    // samples, and those of CMYK pages, are not shown.
    alpha = 0;
    const int colourSamples = oneChannel ? 1 : photometric == PHOTOMETRIC_RGB ? 3 : 0;
    if ((alphaKind == EXTRASAMPLE_ASSOCALPHA || alphaKind == EXTRASAMPLE_UNASSALPHA) &&
        samplesPerPixel == colourSamples + 1) {
        alpha = alphaKind;
    }
    // libtiff's RGBA reader premultiplies unassociated alpha everywhere but
    // in contiguous 8-bit grey, whose grey it hands over as stored.
    rasterStraight = alpha == EXTRASAMPLE_UNASSALPHA && oneChannel && bitsPerSample == 8 &&
                     planar == PLANARCONFIG_CONTIG;

    topDown = true;
    mirror = false;
    uint16_t orientation;
    if (TIFFGetField(tiff, TIFFTAG_ORIENTATION, &orientation)) {
        switch (orientation) {
            case 1:
            case 5:
                break;
            case 2:
            case 6:
                mirror = true;
                break;
            case 3:
            case 7:
                topDown = false;
                mirror = true;
                break;
            case 4:
            case 8:
                topDown = false;
                break;
            default:
                return QXR_ERR_CORRUPT;
        }
    }

    uint32_t width, length;
    if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width)) return QXR_ERR_CORRUPT;
    if (!TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &length)) return QXR_ERR_CORRUPT;
    // The host sees signed 32-bit sizes.
    if (width > uint32_t(INT32_MAX) || length > uint32_t(INT32_MAX)) return QXR_ERR_CORRUPT;

    // A page stored with a finer horizontal resolution shows each stored row
    // rowRepeat times, so that every stored row is delivered. No real page
    // has less than a dot per unit: such values are noise and count as absent.
    float x = 0, y = 0;
    TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &x);
    TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &y);
    double repeat = 1;
    if (x >= 1 && y >= 1) {
        const double ratio = double(x) / double(y);
        if (ratio >= 1.5) repeat = std::floor(ratio + 0.5);  // NaN stays at 1
    }
    if (repeat > double(INT32_MAX) || repeat * double(length) > double(INT32_MAX)) {
        return QXR_ERR_CORRUPT;
    }
    const int32_t repeatRows = int32_t(repeat);
    const int32_t height = int32_t(length) * repeatRows;

    if (TIFFIsTiled(tiff)) useRgba = true;
    if (useRgba) {
        char message[1024];
        if (!TIFFRGBAImageOK(tiff, message)) return QXR_ERR_FAILED;
    }
    rowRepeat = repeatRows;

    ReadColorMap();

    paletteCount = oneChannel ? uint16_t(1u << (bitsPerSample < 8 ? bitsPerSample : 8)) : 0;

    memset(&page, 0, sizeof page);
    page.colorType = !oneChannel ? PAGE_RGB : colorMap[0] ? PAGE_PALETTE : PAGE_GRAY;
    page.width = int32_t(width);
    page.height = height;
    page.bitsPerSample = bitsPerSample;
    page.samplesPerPixel = samplesPerPixel;
    return QXR_OK;
}

int32_t EpsDecoder::GetImageInfo(ImageInfo* info) {
    if (!infoRead) {
        starved = false;
        int32_t result = OpenPreview();
        if (result != QXR_OK) return result;
        result = InspectPage();
        if (result != QXR_OK) return result;
        if (starved) return QXR_ERR_CORRUPT;
    }
    info->multiPage = pageCount > 1 ? 1 : 0;
    info->formatCode = QXR_FORMAT_EPS;
    info->width = page.width;
    info->height = page.height;
    info->bitsPerSample = page.bitsPerSample;
    info->samplesPerPixel = page.samplesPerPixel;
    info->pageCount = pageCount;
    infoRead = true;
    return QXR_OK;
}

int32_t EpsDecoder::GetPageInfo(int32_t index, PageInfo* info) {
    if (!infoRead) return QXR_ERR_STATE;
    if (index < 0 || index >= int32_t(pageCount)) return QXR_ERR_PAGE;

    // The page whose rows are being delivered is already the library's
    // directory; reading it again would lose the decode's place in it.
    if (index == currentPage && decodeLive && outputRow < layout.height) {
        memcpy(info, &page, sizeof page);
        return QXR_OK;
    }
    // Any other selection moves the directory away from a running decode.
    decodeLive = false;
    starved = false;
    int32_t result = TIFFSetDirectory(tiff, tdir_t(index)) ? InspectPage() : QXR_ERR_CORRUPT;
    // A directory read while its bytes were still arriving may lack tags.
    if (starved) result = QXR_ERR_CORRUPT;
    if (result != QXR_OK) {
        // Put the library back on the page the description still speaks of,
        // so a decode never reads a directory that failed to load.
        starved = false;
        pageLost =
            !(TIFFSetDirectory(tiff, tdir_t(currentPage)) && InspectPage() == QXR_OK) || starved;
        reselect = false;
        return result;
    }
    pageLost = false;
    reselect = false;
    currentPage = index;
    memcpy(info, &page, sizeof page);
    return QXR_OK;
}
