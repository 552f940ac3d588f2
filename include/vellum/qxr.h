// SPDX-License-Identifier: MIT
// The interface between a host viewer and the plug-in: result codes, the
// records both sides exchange, and the eleven exported functions. The plug-in,
// the decoder, the hosts and the tests all include this one header.
//
// How a host drives the plug-in:
//   1. Load the library and call QXR_Init once (again is harmless).
//   2. QXR_GetPlugInInfo for the description records; QXR_ShowPlugInDialog
//      whenever the user asks for the About box.
//   3. For each image: QXR_OpenImage with an ImageSource whose data callback
//      reports how much of the file has arrived; QXR_GetImageInfo;
//      QXR_GetPageInfo for any page; then either QXR_PageDecode for the whole
//      bitmap, or QXR_PageDecodeStart, QXR_PageDecodeStep once per row and
//      QXR_PageDecodeStop; as many pages and decodes as wanted; QXR_CloseImage.
//   4. Unload the library.
// Bitmaps handed out belong to the host, which frees them with GlobalFree.
//
// What each result code means for the host:
//   QXR_OK               done.
//   QXR_ERR_FAILED       could not be done: no QXR_Init before the open, a page
//                        the RGBA reader refuses, an empty page, a block over
//                        the allocation limit.
//   QXR_ERR_STATE        called out of order (no open preview, no decode
//                        running, no row left).
//   QXR_ERR_UNSUPPORTED  the decoder does not offer this, or the page's sample
//                        layout has no conversion: show the icon.
//   QXR_ERR_FORMAT       the file is not one the plug-in reads; every failed
//                        QXR_OpenImage answers this.
//   QXR_ERR_CORRUPT      the preview is missing, damaged or not (yet) readable;
//                        a host still receiving the file may try again later.
//   QXR_ERR_PAGE         the page index is out of range.
//   QXR_ERR_ABORTED      the progress callback asked to stop.
#pragma once

#include <cstdint>

#include "platform/platform.h"

#if defined(_WIN32) && !defined(_WIN64)
#define QXR_STDCALL __stdcall
#define QXR_CDECL __cdecl
#else
#define QXR_STDCALL
#define QXR_CDECL
#endif

#if defined(_WIN32)
#define QXR_EXPORT extern "C"
#else
#define QXR_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// Result codes
enum : int32_t {
    QXR_OK = 0,
    QXR_ERR_FAILED = -1,
    QXR_ERR_STATE = -2,
    QXR_ERR_UNSUPPORTED = -4,
    QXR_ERR_FORMAT = -6,
    QXR_ERR_CORRUPT = -7,
    QXR_ERR_PAGE = -9,
    QXR_ERR_ABORTED = -11,
};

// Printable name of a result code ("QXR_ERR_CORRUPT"); "QXR_UNKNOWN" for
// values outside the table.
inline const char* QxrResultName(int32_t code) {
    switch (code) {
        case QXR_OK:
            return "QXR_OK";
        case QXR_ERR_FAILED:
            return "QXR_ERR_FAILED";
        case QXR_ERR_STATE:
            return "QXR_ERR_STATE";
        case QXR_ERR_UNSUPPORTED:
            return "QXR_ERR_UNSUPPORTED";
        case QXR_ERR_FORMAT:
            return "QXR_ERR_FORMAT";
        case QXR_ERR_CORRUPT:
            return "QXR_ERR_CORRUPT";
        case QXR_ERR_PAGE:
            return "QXR_ERR_PAGE";
        case QXR_ERR_ABORTED:
            return "QXR_ERR_ABORTED";
        default:
            return "QXR_UNKNOWN";
    }
}

// "EPS" and a zero byte, read as a little-endian 32-bit value.
constexpr uint32_t QXR_FORMAT_EPS = 0x00535045u;

// Colour types
constexpr int32_t PAGE_RGB = 1;
constexpr int32_t PAGE_GRAY = 2;
constexpr int32_t PAGE_PALETTE = 4;

// Row orders
constexpr int32_t ROWS_TOP_FIRST = 1;
constexpr int32_t ROWS_BOTTOM_FIRST = 2;

typedef int32_t(QXR_CDECL* QxrDataCallback)(void* userData, uint32_t count, uint32_t* available);
typedef int32_t(QXR_STDCALL* QxrProgressCallback)(void* userData, int32_t row, int32_t total);

struct ImageSource {
    uint32_t reserved;
    const char* name;
    const uint8_t* data;
    uint32_t size;
    QxrDataCallback dataCallback;
    void* userData;
};

struct ImageInfo {
    int32_t multiPage;
    uint32_t formatCode;
    int32_t width;
    int32_t height;
    int32_t bitsPerSample;
    int32_t samplesPerPixel;
    int32_t pageCount;
};

struct PageInfo {
    int32_t colorType;
    int32_t width;
    int32_t height;
    int32_t bitsPerSample;
    int32_t samplesPerPixel;
    uint8_t reserved[44];
};

struct DecodeProgress {
    uint8_t hostReserved[36];
    QxrProgressCallback progressCallback;
    void* userData;
};

struct DecodedPage {
    uint32_t hostReserved;
    HGLOBAL handle;
    uint32_t extra;
};

struct DecodeStartInfo {
    int32_t rowOrder;
    uint8_t hostReserved[16];
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel;
    int32_t paletteEntries;
    RGBQUAD palette[256];
};

struct DecodeStepInfo {
    uint32_t hostReserved;
    RECT rowRect;
    uint8_t* row;
    int32_t rowNumber;
    int32_t rowCount;
    int32_t progressDone;
    int32_t progressTotal;
};

// The plug-in's description records.
struct FormatInfo {
    uint32_t kind;          // 1
    uint32_t formatCode;    // QXR_FORMAT_EPS
    char description[40];   // string resource 2
    char shortName[8];      // "EPS"
    const char* extension;  // constant "EPS"
    char typeName[8];       // "EPS"
    uint32_t hostValue;     // 0x00A0C8FF
    uint32_t flags;         // 0
    uint32_t unused;        // never written
};

struct PlugInInfo {
    uint32_t unused;       // never written
    uint32_t version;      // 100
    char description[40];  // string resource 1
    uint32_t flags;        // 0
    uint32_t formatCount;  // 1
    FormatInfo* formats;
};

#if defined(_WIN32) && !defined(_WIN64)
#include <cstddef>
#define QXR_LAYOUT(T, field, off) static_assert(offsetof(T, field) == (off), #T "." #field)
static_assert(sizeof(ImageSource) == 24, "ImageSource");
QXR_LAYOUT(ImageSource, name, 4);
QXR_LAYOUT(ImageSource, data, 8);
QXR_LAYOUT(ImageSource, size, 12);
QXR_LAYOUT(ImageSource, dataCallback, 16);
QXR_LAYOUT(ImageSource, userData, 20);
static_assert(sizeof(ImageInfo) == 28, "ImageInfo");
QXR_LAYOUT(ImageInfo, formatCode, 4);
QXR_LAYOUT(ImageInfo, width, 8);
QXR_LAYOUT(ImageInfo, height, 12);
QXR_LAYOUT(ImageInfo, bitsPerSample, 16);
QXR_LAYOUT(ImageInfo, samplesPerPixel, 20);
QXR_LAYOUT(ImageInfo, pageCount, 24);
static_assert(sizeof(PageInfo) == 64, "PageInfo");
QXR_LAYOUT(PageInfo, width, 4);
QXR_LAYOUT(PageInfo, height, 8);
QXR_LAYOUT(PageInfo, bitsPerSample, 12);
QXR_LAYOUT(PageInfo, samplesPerPixel, 16);
QXR_LAYOUT(PageInfo, reserved, 20);
static_assert(sizeof(DecodeProgress) == 44, "DecodeProgress");
QXR_LAYOUT(DecodeProgress, progressCallback, 36);
QXR_LAYOUT(DecodeProgress, userData, 40);
static_assert(sizeof(DecodedPage) == 12, "DecodedPage");
QXR_LAYOUT(DecodedPage, handle, 4);
QXR_LAYOUT(DecodedPage, extra, 8);
static_assert(sizeof(DecodeStartInfo) == 1060, "DecodeStartInfo");
QXR_LAYOUT(DecodeStartInfo, hostReserved, 4);
QXR_LAYOUT(DecodeStartInfo, width, 20);
QXR_LAYOUT(DecodeStartInfo, height, 24);
QXR_LAYOUT(DecodeStartInfo, bitsPerPixel, 28);
QXR_LAYOUT(DecodeStartInfo, paletteEntries, 32);
QXR_LAYOUT(DecodeStartInfo, palette, 36);
static_assert(sizeof(DecodeStepInfo) == 40, "DecodeStepInfo");
QXR_LAYOUT(DecodeStepInfo, rowRect, 4);
QXR_LAYOUT(DecodeStepInfo, row, 20);
QXR_LAYOUT(DecodeStepInfo, rowNumber, 24);
QXR_LAYOUT(DecodeStepInfo, rowCount, 28);
QXR_LAYOUT(DecodeStepInfo, progressDone, 32);
QXR_LAYOUT(DecodeStepInfo, progressTotal, 36);
static_assert(sizeof(FormatInfo) == 80, "FormatInfo");
QXR_LAYOUT(FormatInfo, formatCode, 4);
QXR_LAYOUT(FormatInfo, description, 8);
QXR_LAYOUT(FormatInfo, shortName, 48);
QXR_LAYOUT(FormatInfo, extension, 56);
QXR_LAYOUT(FormatInfo, typeName, 60);
QXR_LAYOUT(FormatInfo, hostValue, 68);
QXR_LAYOUT(FormatInfo, flags, 72);
QXR_LAYOUT(FormatInfo, unused, 76);
static_assert(sizeof(PlugInInfo) == 60, "PlugInInfo");
QXR_LAYOUT(PlugInInfo, version, 4);
QXR_LAYOUT(PlugInInfo, description, 8);
QXR_LAYOUT(PlugInInfo, flags, 48);
QXR_LAYOUT(PlugInInfo, formatCount, 52);
QXR_LAYOUT(PlugInInfo, formats, 56);
#undef QXR_LAYOUT
#endif

class ImageDecoder;
typedef ImageDecoder* QxrDecoder;

// The exported functions, in the order of their ordinals.
#define QXR_EXPORTS(X)                                                                    \
    X(QXR_CloseImage, (QxrDecoder decoder))                                               \
    X(QXR_GetImageInfo, (QxrDecoder decoder, ImageInfo * info))                           \
    X(QXR_GetPageInfo, (QxrDecoder decoder, int32_t page, PageInfo * info))               \
    X(QXR_GetPlugInInfo, (PlugInInfo * *info))                                            \
    X(QXR_Init, (void* hostInit))                                                         \
    X(QXR_OpenImage, (const ImageSource* source, QxrDecoder* out))                        \
    X(QXR_PageDecode, (QxrDecoder decoder, DecodeProgress * progress, DecodedPage * out)) \
    X(QXR_PageDecodeStart, (QxrDecoder decoder, uint32_t unused, DecodeStartInfo * info)) \
    X(QXR_PageDecodeStep, (QxrDecoder decoder, DecodeStepInfo * info))                    \
    X(QXR_PageDecodeStop, (QxrDecoder decoder))                                           \
    X(QXR_ShowPlugInDialog, (HWND parent))

#define QXR_DECLARE(name, params) QXR_EXPORT int32_t QXR_STDCALL name params;
QXR_EXPORTS(QXR_DECLARE)
#undef QXR_DECLARE
