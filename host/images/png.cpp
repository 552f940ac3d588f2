// SPDX-License-Identifier: MIT
// Images: PNG files written row by row with libpng.

#include "host/images/png.h"

#include <png.h>
#include <zlib.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <new>

#include "host/files/file_system.h"
#include "host/images/dib.h"

namespace {

// Fast settings, measured on letter and 4000 x 2667 pages: 8-bit grey and
// RGB rows take the Up filter with run-length deflate (the fastest and
// smallest of the quick choices); palette and bilevel rows, line art that
// filters do not help, take none with level 1.
constexpr int kCompressionLevel = 1;

// What the libpng callbacks work with: the file to write to and the first reason for a failure.
// libpng holds a pointer to it, so it has to stay at one address for as long as the write struct
// lives.
struct Sink {
    FILE* file = nullptr;
    std::string message;
};

// libpng requires that an error handler does not return, so this jumps back to the setjmp of
// whichever wrapper made the call. A message already there is kept, since it is the more exact
// one: OnWrite stores the system's reason before it raises the general error.
void OnError(png_structp png, png_const_charp message) {
    Sink* sink = static_cast<Sink*>(png_get_error_ptr(png));
    if (sink->message.empty()) sink->message = message;
    png_longjmp(png, 1);
}

// Warnings are dropped: they do not stop the writing, and this replaces libpng's default of
// printing them.
void OnWarning(png_structp, png_const_charp) {}

void OnWrite(png_structp png, png_bytep data, png_size_t length) {
    Sink* sink = static_cast<Sink*>(png_get_io_ptr(png));
    if (fwrite(data, 1, length, sink->file) != length) {
        // Set before png_error, which does not come back here. Without an errno there is no system
        // reason to give, so a plain text stands in.
        sink->message = errno ? WriteError() : "write failed";
        png_error(png, "write failed");
    }
}

void OnFlush(png_structp png) { fflush(static_cast<Sink*>(png_get_io_ptr(png))->file); }

// The libpng calls, each behind its own setjmp, in frames that own no C++
// objects the jump would skip.
bool WriteHeader(png_structp png, png_infop info, const PngFormat& format) {
    // A jump may only land in a frame that is still active, so each wrapper sets its own target
    // before it calls libpng. Coming back here a second time means that OnError has run and the
    // sink holds the message.
    if (setjmp(png_jmpbuf(png))) return false;
    static const int kColourTypes[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_RGB,
                                       PNG_COLOR_TYPE_PALETTE};
    // The default limit of a million pixels a side is a reader's guard;
    // any page the plug-in decodes can be written.
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    // `colour` indexes the table above, whose order must follow the Colour enum: grey, RGB,
    // palette.
    png_set_IHDR(png, info, png_uint_32(format.width), png_uint_32(format.height), format.bitDepth,
                 kColourTypes[format.colour], PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (format.colour == PngFormat::kPalette) {
        // libpng counts palette entries, not bytes: 48 bytes are 16 entries.
        png_set_PLTE(png, info, reinterpret_cast<png_const_colorp>(format.palette.data()),
                     int(format.palette.size() / 3));
    }
    png_set_compression_level(png, kCompressionLevel);
    if (format.colour != PngFormat::kPalette && format.bitDepth == 8) {
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
        png_set_compression_strategy(png, Z_RLE);
    } else {
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    }
    // The filter and compression choices come before this call, the sample order after it:
    // png_set_bgr changes how later rows are read, not what the header says.
    png_write_info(png, info);
    if (format.bgr) png_set_bgr(png);
    return true;
}

bool WriteRow(png_structp png, const uint8_t* row) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_write_row(png, row);
    return true;
}

bool WriteEnd(png_structp png, png_infop info) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_write_end(png, info);
    return true;
}

}  // namespace

// Expects 24 bits or a palette depth of 1, 2, 4 or 8. The palette is not looked at for 24-bit
// rows, so it may be absent there.
PngFormat BitmapPngFormat(int32_t width, int32_t height, int32_t bitsPerPixel,
                          const RGBQUAD* palette, int32_t paletteEntries) {
    PngFormat format;
    format.width = width;
    format.height = height;
    if (bitsPerPixel == 24) {
        format.colour = PngFormat::kRgb;
        format.bitDepth = 8;
        format.bgr = true;
        return format;
    }
    format.bitDepth = bitsPerPixel;
    const int32_t levels = 1 << bitsPerPixel;
    const int32_t entries = paletteEntries < levels ? paletteEntries : levels;
    // A palette shorter than the depth allows cannot be the full ramp, so it stays a palette even
    // when its entries are grey.
    bool ramp = entries == levels;
    for (int32_t i = 0; ramp && i < entries; ++i) {
        // Spreads the indexes evenly over 0 to 255, as PNG reads grey samples of that depth. At 4
        // bits the step is 255 / 15 = 17, so index 5 must be 85; at 1 bit the two entries must be
        // 0 and 255.
        const int value = i * 255 / (levels - 1);
        ramp = palette[i].rgbRed == value && palette[i].rgbGreen == value &&
               palette[i].rgbBlue == value;
    }
    if (ramp) {
        format.colour = PngFormat::kGrey;
        return format;
    }
    format.colour = PngFormat::kPalette;
    // Every index the depth can hold has an entry, so no reader meets an
    // index past the palette's end.
    format.palette.assign(size_t(levels) * 3, 0);
    for (int32_t i = 0; i < entries; ++i) {
        format.palette[3 * i] = palette[i].rgbRed;
        format.palette[3 * i + 1] = palette[i].rgbGreen;
        format.palette[3 * i + 2] = palette[i].rgbBlue;
    }
    return format;
}

// Everything one PNG in progress needs. Rows below `next` are already written; a row at or past it
// is either still to come or marked in `waitingHave`. `waiting` stays empty until a row arrives
// early.
struct PngWriter::State {
    Sink sink;
    png_structp png = nullptr;
    png_infop info = nullptr;
    int32_t height = 0;
    size_t rowBytes = 0;
    int32_t next = 0;                  // the next row to go out, from the top
    std::vector<uint8_t> waiting;      // rows that came before their turn
    std::vector<uint8_t> waitingHave;  // which of them have come

    ~State() {
        // Also serves a Start that failed halfway, when `info` may still be null. The sink is a
        // member, so it outlives this call.
        if (png) png_destroy_write_struct(&png, &info);
    }
};

PngWriter::PngWriter() = default;
// Defined here because unique_ptr needs the complete State to delete it, and the header only
// declares it.
PngWriter::~PngWriter() = default;

bool PngWriter::Start(FILE* file, const PngFormat& format, std::string* error) {
    // A fresh State drops whatever an earlier Start left behind.
    state_.reset(new State);
    State& s = *state_;
    if (format.width <= 0 || format.height <= 0) {
        *error = "no pixels to write";
        return false;
    }
    s.sink.file = file;
    s.height = format.height;
    const int channels = format.colour == PngFormat::kRgb ? 3 : 1;
    // Bits rounded up to whole bytes: 10 pixels of 1 bit give (10 + 7) / 8 = 2 bytes, 5 RGB pixels
    // give 15. Bitmap padding beyond that is not counted.
    s.rowBytes = (size_t(format.width) * size_t(channels) * size_t(format.bitDepth) + 7) / 8;
    s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &s.sink, OnError, OnWarning);
    if (s.png) s.info = png_create_info_struct(s.png);
    if (!s.png || !s.info) {
        *error = "out of memory";
        return false;
    }
    png_set_write_fn(s.png, &s.sink, OnWrite, OnFlush);
    if (!WriteHeader(s.png, s.info, format)) {
        *error = s.sink.message;
        return false;
    }
    return true;
}

bool PngWriter::PutRow(int32_t y, const uint8_t* row, std::string* error) {
    State& s = *state_;
    // A row below `next` has already gone out and cannot be written again. One that is still
    // waiting may be put again, and the later copy replaces the earlier.
    if (y < s.next || y >= s.height) {
        *error = "row out of place";
        return false;
    }
    if (y > s.next) {
        if (s.waiting.empty()) {
            try {
                // Room for the whole picture at once, so that row y has a fixed place. Rows that
                // come top first never get here.
                s.waiting.resize(size_t(s.height) * s.rowBytes);
                s.waitingHave.assign(size_t(s.height), 0);
            } catch (const std::bad_alloc&) {
                // The first allocation may have succeeded and the second failed; emptying
                // `waiting` keeps "not empty" meaning that both are ready.
                s.waiting.clear();
                *error = "out of memory for rows that come bottom first";
                return false;
            }
        }
        memcpy(s.waiting.data() + size_t(y) * s.rowBytes, row, s.rowBytes);
        s.waitingHave[size_t(y)] = 1;
        return true;
    }
    if (!WriteRow(s.png, row)) {
        *error = s.sink.message;
        return false;
    }
    ++s.next;
    // Writes the rows this one was holding up. With three rows delivered as 2, 1, 0, the first two
    // wait; row 0 goes out directly and this loop follows with 1 and 2. The bound on `next` is
    // tested before it is used as an index.
    while (!s.waiting.empty() && s.next < s.height && s.waitingHave[size_t(s.next)]) {
        if (!WriteRow(s.png, s.waiting.data() + size_t(s.next) * s.rowBytes)) {
            *error = s.sink.message;
            return false;
        }
        ++s.next;
    }
    return true;
}

bool PngWriter::Finish(std::string* error) {
    State& s = *state_;
    // Waiting rows go out as soon as their turn comes, so `next` falls short of the height exactly
    // when some row never came.
    if (s.next != s.height) {
        *error = "rows missing";
        return false;
    }
    if (!WriteEnd(s.png, s.info)) {
        *error = s.sink.message;
        return false;
    }
    return true;
}

bool WritePng(FILE* file, const uint8_t* dib, std::string* error) {
    const DibLayout dibLayout = ReadDibLayout(dib);
    const uint8_t* pixels = dib + dibLayout.pixelsAt;
    PngWriter writer;
    if (!writer.Start(file,
                      BitmapPngFormat(dibLayout.width, dibLayout.rows, dibLayout.bitsPerPixel,
                                      reinterpret_cast<const RGBQUAD*>(dib + dibLayout.paletteAt),
                                      dibLayout.paletteEntries),
                      error)) {
        return false;
    }
    for (int32_t y = 0; y < dibLayout.rows; ++y) {
        // Asking for picture rows from the top keeps the writer from having to hold any: in a
        // bottom-up bitmap of 3 rows, y = 0 reads stored row 2.
        const uint8_t* row = pixels + size_t(dibLayout.StoredRow(y)) * dibLayout.stride;
        if (!writer.PutRow(y, row, error)) return false;
    }
    return writer.Finish(error);
}
