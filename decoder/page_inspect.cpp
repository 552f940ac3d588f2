#include "decoder/eps_decoder.h"

int32_t EpsDecoder::InspectPage() { return QXR_ERR_CORRUPT; }
// Opens the preview and inspects page 0 on the first call.
int32_t EpsDecoder::GetImageInfo(ImageInfo*) { return OpenPreview(); }
int32_t EpsDecoder::GetPageInfo(int32_t, PageInfo*) { return QXR_ERR_STATE; }
