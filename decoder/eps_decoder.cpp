// SPDX-License-Identifier: MIT

#include "decoder/eps_decoder.h"

#include <cstdlib>
#include <cstring>

namespace {

TIFFErrorHandler previousWarningHandler;
TIFFErrorHandler previousErrorHandler;
bool handlersInstalled;

}  // namespace

void InstallDiagnosticHandlers() {
    // Once for the process, whichever decoder comes first on whichever
    // thread: messages libtiff raises outside any handle take this road.
    static const bool installed = [] {
        previousWarningHandler = TIFFSetWarningHandler(DiagnosticHandler);
        previousErrorHandler = TIFFSetErrorHandler(DiagnosticHandler);
        handlersInstalled = true;
        return true;
    }();
    (void)installed;
}

void RemoveDiagnosticHandlers() {
    if (!handlersInstalled) return;
    // Only where they are still ours: someone may have set theirs since.
    const TIFFErrorHandler warning = TIFFSetWarningHandler(previousWarningHandler);
    if (warning != DiagnosticHandler) TIFFSetWarningHandler(warning);
    const TIFFErrorHandler error = TIFFSetErrorHandler(previousErrorHandler);
    if (error != DiagnosticHandler) TIFFSetErrorHandler(error);
    handlersInstalled = false;
}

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
      alpha(0),
      rasterStraight(false),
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
    InstallDiagnosticHandlers();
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
