// SPDX-License-Identifier: MIT
// The decoder interface behind an image handle. The defaults of the optional
// operations refuse without looking at their arguments. ReservedA and
// ReservedB are never called; they keep their places in the virtual table,
// so that the operations after them stay where the interface puts them.
#pragma once

#include <cstdint>

#include "vellum/qxr.h"

class ImageDecoder {
public:
    virtual ~ImageDecoder() {}
    virtual int32_t GetImageInfo(ImageInfo* info) = 0;
    virtual int32_t GetPageInfo(int32_t page, PageInfo* info) = 0;
    virtual int32_t PageDecode(DecodeProgress* progress, DecodedPage* out) = 0;
    virtual int32_t ReservedA(uint32_t, uint32_t) { return QXR_ERR_UNSUPPORTED; }
    virtual int32_t PageDecodeStart(uint32_t, DecodeStartInfo*) { return QXR_ERR_UNSUPPORTED; }
    virtual int32_t PageDecodeStep(DecodeStepInfo*) { return QXR_ERR_UNSUPPORTED; }
    virtual int32_t PageDecodeStop() { return QXR_ERR_UNSUPPORTED; }
    virtual int32_t ReservedB(uint32_t) { return QXR_ERR_UNSUPPORTED; }
};
