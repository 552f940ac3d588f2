// SPDX-License-Identifier: MIT
// The eleven entry points. They are thin: the records, the dialog, and
// forwarding to the decoder behind each image handle.
#include <atomic>
#include <new>

#include "decoder/eps_decoder.h"
#include "plugin/about.h"
#include "plugin/module.h"

namespace {

// Keeps the module handle and the initialised flag, and turns an image source into a decoder
// handle that the later calls work on. The handle must be stored before QXR_Init, which loads the
// records' texts through it, and QXR_OpenImage refuses until QXR_Init has run. A handle from a
// successful open belongs to the caller until QXR_CloseImage deletes it.
HMODULE moduleHandle;
std::atomic<bool> initialised{false};

}  // namespace

HMODULE VellumModule() { return moduleHandle; }
void SetVellumModule(HMODULE module) { moduleHandle = module; }

QXR_EXPORT int32_t QXR_STDCALL QXR_Init(void*) {
    // Filled once, so that threads that call Init again never see the
    // records change under them.
    static const bool filled = [] {
        FillDescriptionRecords();
        return true;
    }();
    (void)filled;
    // Set after the fill, so a thread that reads true also sees the finished records.
    initialised = true;
    return QXR_OK;
}

// Hands out the static records themselves, so the caller must not free them; before QXR_Init they
// are still zero.
QXR_EXPORT int32_t QXR_STDCALL QXR_GetPlugInInfo(PlugInInfo** info) {
    *info = DescriptionRecords();
    return QXR_OK;
}

QXR_EXPORT int32_t QXR_STDCALL QXR_ShowPlugInDialog(HWND parent) {
    ShowAboutDialog(parent);
    return QXR_OK;
}

QXR_EXPORT int32_t QXR_STDCALL QXR_OpenImage(const ImageSource* source, QxrDecoder* out) {
    if (!initialised) return QXR_ERR_FAILED;
    *out = nullptr;
    // Asks for two bytes before allocating anything: a callback that compares the count with its
    // size answers 0 for a 1-byte source, and the open ends here.
    if (source->dataCallback(source->userData, 2, nullptr) == 0) return QXR_ERR_FORMAT;
    ImageDecoder* decoder = new (std::nothrow) EpsDecoder(source);
    if (!decoder) return QXR_ERR_FORMAT;
    ImageInfo scratch = {};
    // A trial read, its result dropped: a source whose image info cannot be read fails at open,
    // and the caller's handle stays null.
    if (decoder->GetImageInfo(&scratch) != QXR_OK) {
        delete decoder;
        return QXR_ERR_FORMAT;
    }
    *out = decoder;
    return QXR_OK;
}

QXR_EXPORT int32_t QXR_STDCALL QXR_CloseImage(QxrDecoder decoder) {
    delete decoder;
    return QXR_OK;
}

QXR_EXPORT int32_t QXR_STDCALL QXR_GetImageInfo(QxrDecoder decoder, ImageInfo* info) {
    return decoder->GetImageInfo(info);
}

QXR_EXPORT int32_t QXR_STDCALL QXR_GetPageInfo(QxrDecoder decoder, int32_t page, PageInfo* info) {
    return decoder->GetPageInfo(page, info);
}

QXR_EXPORT int32_t QXR_STDCALL QXR_PageDecode(QxrDecoder decoder, DecodeProgress* progress,
                                              DecodedPage* out) {
    return decoder->PageDecode(progress, out);
}

QXR_EXPORT int32_t QXR_STDCALL QXR_PageDecodeStart(QxrDecoder decoder, uint32_t unused,
                                                   DecodeStartInfo* info) {
    return decoder->PageDecodeStart(unused, info);
}

QXR_EXPORT int32_t QXR_STDCALL QXR_PageDecodeStep(QxrDecoder decoder, DecodeStepInfo* info) {
    return decoder->PageDecodeStep(info);
}

QXR_EXPORT int32_t QXR_STDCALL QXR_PageDecodeStop(QxrDecoder decoder) {
    return decoder->PageDecodeStop();
}
