#include "decoder/eps_decoder.h"

int32_t EpsDecoder::OpenPreview() { return QXR_ERR_CORRUPT; }
tmsize_t EpsDecoder::StreamRead(thandle_t, void*, tmsize_t) { return 0; }
tmsize_t EpsDecoder::StreamWrite(thandle_t, void*, tmsize_t) { return 0; }
toff_t EpsDecoder::StreamSeek(thandle_t, toff_t, int) { return 0; }
int EpsDecoder::StreamClose(thandle_t) { return 1; }
toff_t EpsDecoder::StreamSize(thandle_t) { return 0; }
int EpsDecoder::StreamMap(thandle_t, void**, toff_t*) { return 0; }
void EpsDecoder::StreamUnmap(thandle_t, void*, toff_t) {}
void FormatDiagnostic(char* out, const char*, const char*, va_list) { out[0] = 0; }
void DiagnosticHandler(const char*, const char*, va_list) {}
