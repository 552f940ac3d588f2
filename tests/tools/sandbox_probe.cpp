// SPDX-License-Identifier: MIT
// A stand-in plug-in for the sandbox test: it serves a 4 x 4 grey page, and
// at decode start does what the file's first word asks: "open" opens a
// file, "stdout" and "stderr" write there, anything else nothing more.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "vellum/qxr.h"

namespace {

constexpr int32_t kSide = 4;
char mode[8];
char decoderToken;
uint8_t row[4] = {0, 85, 170, 255};
int32_t rowsGiven = 0;

QxrDecoder Token() { return reinterpret_cast<QxrDecoder>(&decoderToken); }

}  // namespace

QXR_EXPORT int32_t QXR_STDCALL QXR_Init(void*) { return QXR_OK; }
QXR_EXPORT int32_t QXR_STDCALL QXR_GetPlugInInfo(PlugInInfo** info) {
    *info = nullptr;
    return QXR_ERR_UNSUPPORTED;
}
QXR_EXPORT int32_t QXR_STDCALL QXR_ShowPlugInDialog(HWND) { return QXR_OK; }
QXR_EXPORT int32_t QXR_STDCALL QXR_OpenImage(const ImageSource* source, QxrDecoder* out) {
    memset(mode, 0, sizeof mode);
    memcpy(mode, source->data, source->size < sizeof mode - 1 ? source->size : sizeof mode - 1);
    *out = Token();
    return QXR_OK;
}
QXR_EXPORT int32_t QXR_STDCALL QXR_CloseImage(QxrDecoder) { return QXR_OK; }
QXR_EXPORT int32_t QXR_STDCALL QXR_GetImageInfo(QxrDecoder, ImageInfo*) {
    return QXR_ERR_UNSUPPORTED;
}
QXR_EXPORT int32_t QXR_STDCALL QXR_GetPageInfo(QxrDecoder, int32_t, PageInfo*) {
    return QXR_ERR_UNSUPPORTED;
}
QXR_EXPORT int32_t QXR_STDCALL QXR_PageDecode(QxrDecoder, DecodeProgress*, DecodedPage*) {
    return QXR_ERR_UNSUPPORTED;
}
QXR_EXPORT int32_t QXR_STDCALL QXR_PageDecodeStart(QxrDecoder, uint32_t, DecodeStartInfo* info) {
    if (strncmp(mode, "open", 4) == 0) {
        const int fd = open("/etc/passwd", O_RDONLY | O_CLOEXEC);
        if (fd >= 0) close(fd);
    } else if (strncmp(mode, "stdout", 6) == 0) {
        if (write(STDOUT_FILENO, "x", 1) < 0) return QXR_ERR_FAILED;
    } else if (strncmp(mode, "stderr", 6) == 0) {
        if (write(STDERR_FILENO, "x", 1) < 0) return QXR_ERR_FAILED;
    }
    info->rowOrder = ROWS_TOP_FIRST;
    info->width = kSide;
    info->height = kSide;
    info->bitsPerPixel = 8;
    info->paletteEntries = 256;
    for (int i = 0; i < 256; ++i) info->palette[i] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};
    rowsGiven = 0;
    return QXR_OK;
}
QXR_EXPORT int32_t QXR_STDCALL QXR_PageDecodeStep(QxrDecoder, DecodeStepInfo* info) {
    if (rowsGiven >= kSide) return QXR_ERR_STATE;
    info->row = row;
    info->rowNumber = ++rowsGiven;
    info->rowCount = kSide;
    return QXR_OK;
}
QXR_EXPORT int32_t QXR_STDCALL QXR_PageDecodeStop(QxrDecoder) { return QXR_OK; }
