#include "decoder/eps_decoder.h"

int32_t EpsDecoder::SetupDecode() { return QXR_ERR_FAILED; }
int32_t EpsDecoder::FillPalette(RGBQUAD*) const { return QXR_ERR_FAILED; }
int32_t EpsDecoder::NextRow(uint8_t*) { return QXR_ERR_STATE; }
int32_t EpsDecoder::PageDecode(DecodeProgress*, DecodedPage*) { return QXR_ERR_FAILED; }
int32_t EpsDecoder::PageDecodeStart(uint32_t, DecodeStartInfo*) { return QXR_ERR_FAILED; }
int32_t EpsDecoder::PageDecodeStep(DecodeStepInfo*) { return QXR_ERR_STATE; }
int32_t EpsDecoder::PageDecodeStop() { return QXR_OK; }
