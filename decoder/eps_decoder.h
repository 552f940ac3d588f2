// SPDX-License-Identifier: MIT
// The decoder for DOS-EPS files with a TIFF preview.
#pragma once

#include <tiffio.h>

#include <cstdarg>
#include <cstdint>

#include "decoder/image_decoder.h"
#include "decoder/row_convert.h"

// The biggest single block of a decode, the plug-in's or libtiff's: one
// addressed in 32 bits, and in a 32-bit process at most a quarter of the
// address space, which leaves the viewer room to go on.
constexpr uint64_t kDecodeBufferLimit =
    uint64_t(SIZE_MAX / 4) < uint64_t(UINT32_MAX) ? uint64_t(SIZE_MAX / 4) : uint64_t(UINT32_MAX);

class EpsDecoder : public ImageDecoder {
public:
    explicit EpsDecoder(const ImageSource* host);
    ~EpsDecoder() override;
    EpsDecoder(const EpsDecoder&) = delete;
    EpsDecoder& operator=(const EpsDecoder&) = delete;

    int32_t GetImageInfo(ImageInfo* info) override;
    int32_t GetPageInfo(int32_t index, PageInfo* info) override;
    int32_t PageDecode(DecodeProgress* progress, DecodedPage* out) override;
    int32_t PageDecodeStart(uint32_t unused, DecodeStartInfo* info) override;
    int32_t PageDecodeStep(DecodeStepInfo* info) override;
    int32_t PageDecodeStop() override;

    // Preview stream
    int32_t OpenPreview();
    static tmsize_t StreamRead(thandle_t decoder, void* destination, tmsize_t count);
    static tmsize_t StreamWrite(thandle_t decoder, void* source, tmsize_t count);
    static toff_t StreamSeek(thandle_t decoder, toff_t offset, int whence);
    static int StreamClose(thandle_t decoder);
    static toff_t StreamSize(thandle_t decoder);
    static int StreamMap(thandle_t decoder, void** base, toff_t* size);
    static void StreamUnmap(thandle_t decoder, void* base, toff_t size);

    // Inspection, decode driver and row conversion
    int32_t InspectPage();
    int32_t SetupDecode();
    int32_t FillPalette(RGBQUAD* destination) const;
    int32_t NextRow(uint8_t* destination);
    int32_t ConvertRow(uint8_t* destination) const;
    void ExtractRgbaRow(int32_t storedRow, uint8_t* destination) const;

    ImageSource source;
    uint32_t sectionOffset;
    uint32_t sectionSize;
    uint32_t position;
    uint32_t available;
    PageInfo page;
    PageInfo layout;
    TIFF* tiff;
    int32_t rowRepeat;
    uint16_t photometric;
    // EXTRASAMPLE_ASSOCALPHA or EXTRASAMPLE_UNASSALPHA when the sample after
    // the colour is alpha, which is composited over white; 0 otherwise.
    uint16_t alpha;
    // On the RGBA path, the raster's colour of an alpha page is as stored,
    // not premultiplied.
    bool rasterStraight;
    uint8_t* readRow;
    uint8_t* outRow;
    uint32_t* raster;
    uint16_t paletteCount;
    const uint16_t* colorMap[3];
    int32_t outputRow;
    int32_t storedRow;
    int32_t repeatCounter;
    bool topDown;
    bool mirror;
    bool useRgba;
    int32_t currentPage;
    uint16_t pageCount;
    bool infoRead;
    uint32_t stride;
    CmykConverter* cmykConverter;

    // Set when the library's directory no longer matches the page
    // description (a selection failed and the old page could not be restored).
    bool pageLost;
    // Set by a decode start, cleared when another page is selected: rows are
    // only produced for the directory the buffers were sized for.
    bool decodeLive;
    // Bytes of a bitmap row that carry pixels; the rest up to stride is zeroed.
    uint32_t rowBytes;
    // Stored rows are already bitmap rows: copied, not converted.
    bool copyRows;
    // Set when the stream answered short because the host had not yet
    // supplied bytes inside the file (not at its end). Every operation clears
    // it first and fails when it is set afterwards: libtiff carries on after
    // failed reads, dropping tags or keeping a half-read strip.
    bool starved;
    // A decode failed in libtiff (starved or not) and left its strip and
    // codec state behind: the next decode call selects the directory afresh
    // before it reads a row, so that it reads as the first decode did.
    bool reselect;

    // The shape of a decode of the current page, worked out before anything
    // is allocated.
    struct Plan {
        int32_t result;
        PageInfo layout;
        uint16_t paletteEntries;
        uint32_t stride;
        uint32_t rowBytes;
        uint32_t readRowBytes;
        uint32_t rasterPixels;
    };
    Plan PlanDecode() const;

private:
    void ReleaseDecodeBuffers();
    void ReadColorMap();
    int32_t Reselect();
    int32_t ResumeRows();
    bool RowsTopFirst() const { return topDown || useRgba; }
    // An index and an alpha a pixel: colours, not palette entries.
    bool PaletteOverWhite() const {
        return page.colorType == PAGE_PALETTE && alpha && page.samplesPerPixel == 2;
    }
};

// Formats a diagnostic as "module: message", cut to 255 characters.
// `out` has room for 256 characters.
void FormatDiagnostic(char* out, const char* module, const char* format, va_list args);
void DiagnosticHandler(const char* module, const char* format, va_list args);
// libtiff's process-wide handlers: installed by the first decoder, and
// taken back when the library that installed them is unloaded, so that
// libtiff never calls into unloaded code.
void InstallDiagnosticHandlers();
void RemoveDiagnosticHandlers();
// The same for one TIFF handle; answers 1 so the message is not repeated
// through the process-wide handlers.
int HandleDiagnostic(TIFF* tiff, void* context, const char* module, const char* format,
                     va_list args);
