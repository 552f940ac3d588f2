#include "decoder/eps_decoder.h"

#include <cstdlib>
#include <cstring>

EpsDecoder::EpsDecoder(const ImageSource* host)
    : sectionOffset(0),
      sectionSize(0),
      position(0),
      available(0),
      page(),
      layout(),
      tiff(nullptr),
      rowRepeat(1),
      photometric(0),
      readRow(nullptr),
      outRow(nullptr),
      raster(nullptr),
      paletteCount(0),
      colorMap{nullptr, nullptr, nullptr},
      outputRow(0),
      storedRow(0),
      repeatCounter(0),
      topDown(true),
      mirror(false),
      useRgba(false),
      currentPage(0),
      pageCount(0),
      infoRead(false),
      stride(0),
      cmykConverter(nullptr),
      pageLost(false),
      decodeLive(false),
      rowBytes(0),
      copyRows(false),
      starved(false),
      reselect(false) {
    memcpy(&source, host, sizeof source);
    TIFFSetWarningHandler(DiagnosticHandler);
    TIFFSetErrorHandler(DiagnosticHandler);
}

EpsDecoder::~EpsDecoder() {
    if (tiff) TIFFClose(tiff);
    ReleaseDecodeBuffers();
}

void EpsDecoder::ReleaseDecodeBuffers() {
    free(readRow);
    free(outRow);
    free(raster);
    delete cmykConverter;
    readRow = nullptr;
    outRow = nullptr;
    raster = nullptr;
    cmykConverter = nullptr;
}
