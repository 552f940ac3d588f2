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

// The most a decode may hold in one strip or tile that libtiff decodes,
// and in the band of a page's tiles: the page's own stored bytes, or this
// much for small pages, whatever size the file's tags claim for a tile.
constexpr uint64_t kSmallPageBlockBytes = uint64_t(64) << 20;
uint64_t PageBlockBound(uint64_t storedPageBytes);

// The TIFF section of the host's file, served to libtiff from the host's
// buffer. libtiff's handle is the stream; the callbacks are its procedures.
struct PreviewStream {
    ImageSource source = {};
    uint32_t sectionOffset = 0;
    uint32_t sectionSize = 0;
    uint32_t position = 0;   // within the section
    uint32_t available = 0;  // bytes from the file's start the host has reported
    // Set when a read stopped short of bytes the host had not yet supplied
    // inside the file (not at its end). Every operation clears it first and
    // fails when it is set afterwards (EpsDecoder::LibraryCall): libtiff
    // carries on after failed reads, dropping tags or keeping a half-read
    // strip.
    bool starved = false;

    // Asks the host for the first `wanted` bytes unless it already reported
    // them; answers whether they are there now.
    bool Ensure(uint32_t wanted);

    static tmsize_t Read(thandle_t stream, void* destination, tmsize_t count);
    static tmsize_t Write(thandle_t stream, void* source, tmsize_t count);
    static toff_t Seek(thandle_t stream, toff_t offset, int whence);
    static int Close(thandle_t stream);
    static toff_t Size(thandle_t stream);
    static int Map(thandle_t stream, void** base, toff_t* size);
    static void Unmap(thandle_t stream, void* base, toff_t size);
};

// What a decoder is doing. The decoder answers QXR_ERR_STATE to what its
// state does not allow.
enum class DecoderState : uint8_t {
    Unopened,  // the preview not yet found and its first page not described
    Ready,     // a page described, and the library on its directory
    Decoding,  // rows of a decode start being delivered
    // Every row of the decode delivered: a step answers QXR_ERR_STATE, and
    // choosing the page reads its directory again.
    Delivered,
    // A row's read failed in libtiff and left its strip and codec state
    // behind: before the next row the directory is selected afresh and the
    // strip read again up to that row, so that it reads as the first did.
    Stalled,
    // A decode start's read failed in libtiff: the next start selects the
    // directory afresh.
    Spoiled,
    // A selection failed and the page described could not be put back: the
    // library's directory is not the page, and nothing is decoded until
    // another selection succeeds.
    Lost,
};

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

    DecoderState State() const { return state_; }
    // The page described last, the current one.
    const StoredPage& Page() const { return page_; }
    int32_t CurrentPage() const { return currentPage_; }
    const PreviewStream& Stream() const { return stream_; }
    TIFF* Library() const { return tiff_; }

private:
    // Tests put a decoder into states that no file reaches.
    friend struct EpsDecoderProbe;

    // Each operation starts with the stream's flag down. Every libtiff
    // call's outcome then goes through LibraryCall: QXR_OK when it succeeded
    // with every byte it read there; else QXR_ERR_CORRUPT, which tells the
    // host that more bytes may help (the file may still be arriving, or a
    // retry cannot tell), with the decoder put in `failed` when given: the
    // state that says what the failure left behind.
    void StartOperation() { stream_.starved = false; }
    int32_t LibraryCall(bool succeeded) const {
        return succeeded && !stream_.starved ? QXR_OK : QXR_ERR_CORRUPT;
    }
    int32_t LibraryCall(bool succeeded, DecoderState failed) {
        const int32_t result = LibraryCall(succeeded);
        if (result != QXR_OK) state_ = failed;
        return result;
    }

    int32_t OpenPreview();
    // Pages are the directories but for transparency masks, each the mask
    // of the page before it (decoder/page_masks.cpp).
    int32_t MapPages(uint16_t directories);
    tdir_t DirectoryOf(int32_t page) const;
    // The current page's mask, read at a decode's start when it has one.
    int32_t ReadMask();
    // White where the mask is clear: `row` is the stored row on the
    // scanline path, the picture's row on the RGBA path.
    void ApplyMask(uint8_t* destination, int32_t row) const;
    // Describes the library's current directory into `page`, which is
    // written only when the answer is QXR_OK.
    int32_t InspectPage(StoredPage* page);
    int32_t SetupDecode();
    int32_t FillPalette(RGBQUAD* destination) const;
    int32_t NextRow(uint8_t* destination);
    void ReleaseDecodeBuffers();
    void ReadColorMap(StoredPage* page) const;
    int32_t Reselect();
    int32_t ResumeRows();
    // A tiled page's tiles and rows, in bytes.
    struct TileGrid {
        uint32_t width = 0;
        uint32_t length = 0;
        uint64_t tileBytes = 0;
        uint64_t tileRowBytes = 0;
        uint64_t scanlineBytes = 0;
        uint32_t across = 0;
    };
    // A tiled page's grid, read once at the decode's start; its band of
    // stored rows, set up for the plan; and the row `stored` read, loading
    // the band of tiles it lies in when needed.
    bool ReadTileGrid();
    int32_t SetupTileBand();
    const uint8_t* StoredRowAt(int32_t stored);
    bool RowsTopFirst() const { return page_.topDown || page_.rgba; }
    bool Delivering() const {
        return state_ == DecoderState::Decoding || state_ == DecoderState::Stalled;
    }

    PreviewStream stream_;
    TIFF* tiff_ = nullptr;
    DecoderState state_ = DecoderState::Unopened;
    uint16_t pageCount_ = 0;
    int32_t currentPage_ = 0;
    StoredPage page_;
    // Page to directory, and to its mask's directory (0: none); null when
    // there is a single directory.
    uint16_t* pageDirectories_ = nullptr;
    uint16_t* maskDirectories_ = nullptr;

    // The decode started last: its plan and buffers, which live until the
    // next start or the decoder's end.
    DecodePlan plan_;
    uint8_t* readRow_ = nullptr;
    uint8_t* outRow_ = nullptr;
    uint32_t* raster_ = nullptr;
    TileGrid tileGrid_;                       // the tiled page's, read at the decode's start
    uint8_t* tile_ = nullptr;                 // one tile as libtiff decodes it
    uint8_t* band_ = nullptr;                 // the page's rows of one row of tiles
    int32_t bandLoaded_ = -1;                 // the row of tiles in band_, -1 for none
    const uint8_t* storedRowData_ = nullptr;  // the stored row being delivered
    int32_t outputRow_ = 0;
    int32_t storedRow_ = 0;
    int32_t repeatCounter_ = 0;
    // The decode's mask, a bit a stored pixel (1 where the page is), and
    // white as the bitmap writes it.
    uint8_t* mask_ = nullptr;
    uint32_t maskStride_ = 0;
    int32_t maskWhite_ = -1;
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
