#include "decoder/eps_decoder.h"
#include "decoder/row_convert.h"

CmykConverter::CmykConverter() : clampTable(nullptr) {}
CmykConverter::~CmykConverter() {}
void CmykConverter::Convert(const uint8_t*, uint8_t*, uint32_t) const {}
int32_t EpsDecoder::ConvertRow(uint8_t*) const { return QXR_ERR_UNSUPPORTED; }
void EpsDecoder::ExtractRgbaRow(int32_t, uint8_t*) const {}
