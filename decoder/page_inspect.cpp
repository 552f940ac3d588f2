// SPDX-License-Identifier: MIT
// Reading a page's tags and settling how it is decoded.
#include <cmath>
#include <cstring>

#include "decoder/eps_decoder.h"

namespace {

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
void EpsDecoder::ReadColorMap(StoredPage* page) const {
    uint16_t *red, *green, *blue;
    if (TIFFGetField(tiff_, TIFFTAG_COLORMAP, &red, &green, &blue)) {
        page->colorMap[0] = red;
        page->colorMap[1] = green;
        page->colorMap[2] = blue;
    } else {
        page->colorMap[0] = page->colorMap[1] = page->colorMap[2] = nullptr;
    }
}

int32_t EpsDecoder::InspectPage(StoredPage* described) {
    // Every page starts from the scanline path and one bitmap row a stored row.
    StoredPage page;

    uint16_t compression = 0;
    if (!TIFFGetField(tiff_, TIFFTAG_COMPRESSION, &compression)) return QXR_ERR_CORRUPT;
    const CompressionRead read = ReadOfCompression(compression);
    if (read == CompressionRead::Refused) return QXR_ERR_FORMAT;
    if (read == CompressionRead::Whole) page.rgba = true;

    uint16_t bitsPerSample = 1, samplesPerPixel = 1, planar = PLANARCONFIG_CONTIG;
    uint16_t alphaKind = 0;
    const bool fax = compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTFAX3 ||
                     compression == COMPRESSION_CCITTFAX4;
    if (fax) {
        // Fax rows are read as WhiteIsZero unless the page says BlackIsZero.
        uint16_t value;
        if (TIFFGetField(tiff_, TIFFTAG_PHOTOMETRIC, &value) && value == PHOTOMETRIC_MINISBLACK) {
            page.photometric = value;
        }
    } else {
        uint16_t value;
        if (TIFFGetField(tiff_, TIFFTAG_BITSPERSAMPLE, &value)) bitsPerSample = value;
        if (TIFFGetField(tiff_, TIFFTAG_SAMPLESPERPIXEL, &value)) samplesPerPixel = value;
        if (TIFFGetField(tiff_, TIFFTAG_PHOTOMETRIC, &value)) page.photometric = value;
        if (TIFFGetField(tiff_, TIFFTAG_PLANARCONFIG, &value)) planar = value;
        uint16_t extraCount = 0;
        const uint16_t* extraKinds = nullptr;
        if (TIFFGetField(tiff_, TIFFTAG_EXTRASAMPLES, &extraCount, &extraKinds) && extraCount > 0 &&
            extraKinds && extraCount < samplesPerPixel) {
            alphaKind = extraKinds[0];
        }
        // Depths and sample counts without a row conversion go to the RGBA reader.
        if (!HasRowDepth(bitsPerSample)) page.rgba = true;
        if (!HasRowSampleCount(samplesPerPixel)) page.rgba = true;
        if (planar != PLANARCONFIG_CONTIG) page.rgba = true;
    }

    const PhotometricClass photometricClass = ClassOf(page.photometric);
    if (photometricClass == PhotometricClass::Refused) return QXR_ERR_FORMAT;
    if (photometricClass == PhotometricClass::ThreeChannelsRgba) page.rgba = true;
    const bool oneChannel = photometricClass == PhotometricClass::OneChannel;

    // The first extra sample is alpha when it says so and follows the colour
    // samples of the page's kind: one, or red, green and blue. Other extra
    // samples, and those of CMYK pages, are not shown.
    const int colourSamples = oneChannel ? 1 : page.photometric == PHOTOMETRIC_RGB ? 3 : 0;
    if ((alphaKind == EXTRASAMPLE_ASSOCALPHA || alphaKind == EXTRASAMPLE_UNASSALPHA) &&
        samplesPerPixel == colourSamples + 1) {
        page.alpha = alphaKind;
    }
    // libtiff's RGBA reader premultiplies unassociated alpha everywhere but
    // in contiguous 8-bit grey, whose grey it hands over as stored.
    page.rasterStraight = page.alpha == EXTRASAMPLE_UNASSALPHA && oneChannel &&
                          bitsPerSample == 8 && planar == PLANARCONFIG_CONTIG;

    uint16_t orientation;
    if (TIFFGetField(tiff_, TIFFTAG_ORIENTATION, &orientation)) {
        switch (orientation) {
            case 1:
            case 5:
                break;
            case 2:
            case 6:
                page.mirror = true;
                break;
            case 3:
            case 7:
                page.topDown = false;
                page.mirror = true;
                break;
            case 4:
            case 8:
                page.topDown = false;
                break;
            default:
                return QXR_ERR_CORRUPT;
        }
    }

    uint32_t width, length;
    if (!TIFFGetField(tiff_, TIFFTAG_IMAGEWIDTH, &width)) return QXR_ERR_CORRUPT;
    if (!TIFFGetField(tiff_, TIFFTAG_IMAGELENGTH, &length)) return QXR_ERR_CORRUPT;
    // The host sees signed 32-bit sizes.
    if (width > uint32_t(INT32_MAX) || length > uint32_t(INT32_MAX)) return QXR_ERR_CORRUPT;

    // A page stored with a finer horizontal resolution shows each stored row
    // rowRepeat times, so that every stored row is delivered. No real page
    // has less than a dot per unit: such values are noise and count as absent.
    float x = 0, y = 0;
    TIFFGetField(tiff_, TIFFTAG_XRESOLUTION, &x);
    TIFFGetField(tiff_, TIFFTAG_YRESOLUTION, &y);
    double repeat = 1;
    if (x >= 1 && y >= 1) {
        const double ratio = double(x) / double(y);
        if (ratio >= 1.5) repeat = std::floor(ratio + 0.5);  // NaN stays at 1
    }
    if (repeat > double(INT32_MAX) || repeat * double(length) > double(INT32_MAX)) {
        return QXR_ERR_CORRUPT;
    }
    page.rowRepeat = int32_t(repeat);

    if (TIFFIsTiled(tiff_)) {
        page.tiled = true;
        // A row of tiles is joined into stored rows byte by byte: tiles whose
        // rows end inside a byte go to the RGBA reader.
        uint32_t tileWidth = 0;
        TIFFGetField(tiff_, TIFFTAG_TILEWIDTH, &tileWidth);
        if (uint64_t(tileWidth) * samplesPerPixel * bitsPerSample % 8 != 0) page.rgba = true;
    }
    if (page.rgba) {
        char message[1024];
        if (!TIFFRGBAImageOK(tiff_, message)) return QXR_ERR_FAILED;
    }

    ReadColorMap(&page);
    page.levels = oneChannel ? uint16_t(1u << (bitsPerSample < 8 ? bitsPerSample : 8)) : 0;
    page.info.colorType = !oneChannel ? PAGE_RGB : page.colorMap[0] ? PAGE_PALETTE : PAGE_GRAY;
    page.info.width = int32_t(width);
    page.info.height = int32_t(length) * page.rowRepeat;
    page.info.bitsPerSample = bitsPerSample;
    page.info.samplesPerPixel = samplesPerPixel;
    *described = page;
    return QXR_OK;
}

int32_t EpsDecoder::GetImageInfo(ImageInfo* info) {
    if (state_ == DecoderState::Unopened) {
        StartOperation();
        int32_t result = OpenPreview();
        if (result != QXR_OK) return result;
        result = InspectPage(&page_);
        if (result != QXR_OK) return result;
        result = LibraryCall(true);
        if (result != QXR_OK) return result;
        state_ = DecoderState::Ready;
    }
    info->multiPage = pageCount_ > 1 ? 1 : 0;
    info->formatCode = QXR_FORMAT_EPS;
    info->width = page_.info.width;
    info->height = page_.info.height;
    info->bitsPerSample = page_.info.bitsPerSample;
    info->samplesPerPixel = page_.info.samplesPerPixel;
    info->pageCount = pageCount_;
    return QXR_OK;
}

int32_t EpsDecoder::GetPageInfo(int32_t index, PageInfo* info) {
    if (state_ == DecoderState::Unopened) return QXR_ERR_STATE;
    if (index < 0 || index >= int32_t(pageCount_)) return QXR_ERR_PAGE;

    // The page whose rows are being delivered is already the library's
    // directory; reading it again would lose the decode's place in it.
    if (index == currentPage_ && Delivering()) {
        memcpy(info, &page_.info, sizeof page_.info);
        return QXR_OK;
    }
    // Any other selection moves the directory away from a running decode.
    StartOperation();
    int32_t result = LibraryCall(TIFFSetDirectory(tiff_, DirectoryOf(index)) != 0);
    if (result == QXR_OK) result = InspectPage(&page_);
    // A directory read while its bytes were still arriving may lack tags.
    if (result == QXR_OK) result = LibraryCall(true);
    if (result != QXR_OK) {
        // Put the library back on the page the description still speaks of,
        // so a decode never reads a directory that failed to load.
        StartOperation();
        const bool restored =
            LibraryCall(TIFFSetDirectory(tiff_, DirectoryOf(currentPage_)) != 0) == QXR_OK &&
            InspectPage(&page_) == QXR_OK && LibraryCall(true) == QXR_OK;
        state_ = restored ? DecoderState::Ready : DecoderState::Lost;
        return result;
    }
    state_ = DecoderState::Ready;
    currentPage_ = index;
    memcpy(info, &page_.info, sizeof page_.info);
    return QXR_OK;
}
