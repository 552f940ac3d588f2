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

EpsDecoder::EpsDecoder(const ImageSource* host) {
    memcpy(&stream_.source, host, sizeof stream_.source);
    InstallDiagnosticHandlers();
}

EpsDecoder::~EpsDecoder() {
    if (tiff_) TIFFClose(tiff_);
    ReleaseDecodeBuffers();
    free(pageDirectories_);
    free(maskDirectories_);
}

void EpsDecoder::ReleaseDecodeBuffers() {
    free(readRow_);
    free(outRow_);
    free(raster_);
    free(tile_);
    free(band_);
    tile_ = band_ = nullptr;
    bandLoaded_ = -1;
    readRow_ = nullptr;
    outRow_ = nullptr;
    raster_ = nullptr;
    free(mask_);
    mask_ = nullptr;
}
