// SPDX-License-Identifier: MIT
#include "shell/picture.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "core/preview_reader.h"
#include "core/thumbnail_reducer.h"
#include "core/work_limit.h"
#include "decoder/eps_decoder.h"
#include "host/previews/preview_host.h"
#include "shell/preview_text.h"

namespace {

// The DOS-EPS header up to and including the preview's offset field.
constexpr uint32_t kHeaderBytes = 24;
constexpr uint32_t kOffsetField = 20;
constexpr uint32_t kDosEpsHeader = 30;
constexpr uint8_t kDosEpsMark[4] = {0xC5, 0xD0, 0xD3, 0xC6};

uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool ReadRange(const ReadAt& read, uint64_t offset, uint64_t length, std::vector<uint8_t>* out) {
    if (length > kMaxPreviewBytes) return false;
    const size_t at = out->size();
    out->resize(at + size_t(length));
    return length == 0 || read(offset, out->data() + at, size_t(length));
}

// The header and the TIFF section of a DOS-EPS file.
bool LoadTiffSection(const ReadAt& read, uint64_t fileSize, std::vector<uint8_t>* out) {
    if (!ReadRange(read, 0, kHeaderBytes, out)) return false;
    const uint32_t offset = Le32(out->data() + kOffsetField);
    // A section that starts inside the header: the decoder reads what the
    // file has there, and fails as it would on the file. Past the end: it
    // finds none.
    if (offset < kHeaderBytes) return ReadRange(read, kHeaderBytes, fileSize - kHeaderBytes, out);
    if (offset >= fileSize) return true;
    const uint8_t moved[4] = {kHeaderBytes, 0, 0, 0};
    memcpy(out->data() + kOffsetField, moved, sizeof moved);
    return ReadRange(read, offset, fileSize - offset, out);
}

// The whole buffer is there from the start.
int32_t QXR_CDECL Everything(void* userData, uint32_t count, uint32_t* available) {
    const uint32_t size = *static_cast<const uint32_t*>(userData);
    if (available) *available = size;
    return count <= size ? 1 : 0;
}

// Reduced rows of `channels` samples into the picture's pixels at `row`.
void PutRow(const uint8_t* samples, int channels, int32_t row, ShellPicture* out) {
    uint8_t* pixel = &out->pixels[size_t(row) * size_t(out->width) * 4];
    for (int32_t x = 0; x < out->width; ++x, pixel += 4) {
        const uint8_t* sample = samples + size_t(x) * size_t(channels);
        pixel[0] = sample[channels == 1 ? 0 : 2];
        pixel[1] = sample[channels == 1 ? 0 : 1];
        pixel[2] = sample[0];
    }
}

void StartPicture(int32_t width, int32_t height, ShellPicture* out) {
    out->width = width;
    out->height = height;
    out->pixels.assign(size_t(width) * size_t(height) * 4, 255);
}

// Page 0 of the TIFF preview, reduced as it is decoded, as the host does
// through the plug-in's row operations.
int32_t TiffPicture(const std::vector<uint8_t>& file, int32_t size, ShellPicture* out) {
    if (file.size() > UINT32_MAX) return kPictureTooLarge;
    uint32_t fileSize = uint32_t(file.size());
    ImageSource source = {};
    source.name = "";
    source.data = file.data();
    source.size = fileSize;
    source.dataCallback = Everything;
    source.userData = &fileSize;
    // The host's open: a file without its first bytes is not one.
    if (fileSize < 2) return QXR_ERR_FORMAT;
    std::unique_ptr<EpsDecoder> decoder(new EpsDecoder(&source));
    ImageInfo info = {};
    if (decoder->GetImageInfo(&info) != QXR_OK) return QXR_ERR_FORMAT;
    // The host's work limit, on page 0's size with its repeated rows,
    // before any decode buffer is sized for it.
    if (!PageOverLimit(info.width, info.height, kDefaultMaxPixels).empty()) return kPictureTooLarge;

    DecodeStartInfo start;
    memset(&start, 0, sizeof start);
    int32_t result = decoder->PageDecodeStart(0, &start);
    if (result != QXR_OK) return result;
    const int32_t bits = start.bitsPerPixel;
    if (start.width <= 0 || start.height <= 0 ||
        (bits != 1 && bits != 4 && bits != 8 && bits != 24)) {
        decoder->PageDecodeStop();
        return QXR_ERR_FAILED;
    }

    int32_t width = 0, height = 0;
    ThumbnailSize(start.width, start.height, size, &width, &height);
    BitmapRowSamples samples(start.width, start.bitsPerPixel, start.palette, start.paletteEntries);
    ThumbnailReducer reducer(start.width, start.height, width, height, samples.channels(),
                             samples.order());
    StartPicture(width, height, out);
    const bool topFirst = start.rowOrder == ROWS_TOP_FIRST;
    const int channels = samples.channels();
    for (int32_t r = 0; r < start.height; ++r) {
        DecodeStepInfo step = {};
        result = decoder->PageDecodeStep(&step);
        if (result != QXR_OK) break;
        const uint8_t* row = reducer.AddRow(samples.Convert(step.row));
        if (!row) continue;
        // Rows that come bottom first fill the picture from the bottom.
        const int32_t done = reducer.rowsDone() - 1;
        PutRow(row, channels, topFirst ? done : height - 1 - done, out);
    }
    decoder->PageDecodeStop();
    return result;
}

// An EPSI or Photoshop preview, read and shown as the host does.
int32_t HostPreviewPicture(const std::vector<uint8_t>& file, PreviewKind kind, int32_t size,
                           ShellPicture* out) {
    PreviewPicture picture;
    std::string error;
    if (!ReadPreview(file.data(), file.size(), kind, kMaxPreviewPixels, &picture, &error))
        return QXR_ERR_FORMAT;
    ShowPicture(&picture);
    // A blank one shows nothing of the page.
    if (IsBlank(picture)) return QXR_ERR_FORMAT;
    int32_t width = 0, height = 0;
    ThumbnailSize(picture.width, picture.height, size, &width, &height);
    ThumbnailReducer reducer(picture.width, picture.height, width, height, picture.channels);
    StartPicture(width, height, out);
    const size_t stride = size_t(picture.width) * size_t(picture.channels);
    for (int32_t y = 0; y < picture.height; ++y) {
        if (const uint8_t* row = reducer.AddRow(&picture.samples[stride * size_t(y)]))
            PutRow(row, picture.channels, reducer.rowsDone() - 1, out);
    }
    return QXR_OK;
}

}  // namespace

bool LoadShellFile(const ReadAt& read, uint64_t fileSize, ShellFile* out) {
    out->bytes.clear();
    out->tiffSection = false;
    if (fileSize >= kDosEpsHeader) {
        uint8_t header[kHeaderBytes];
        if (!read(0, header, sizeof header)) return false;
        // The host's test for a TIFF preview: the plug-in is then the one to say.
        if (memcmp(header, kDosEpsMark, 4) == 0 && Le32(header + kOffsetField) != 0) {
            out->tiffSection = true;
            return LoadTiffSection(read, fileSize, &out->bytes);
        }
    }
    // PostScript, plain or in a DOS-EPS file's section, is scanned for its
    // preview rather than held whole.
    uint8_t header[12] = {};
    if (fileSize >= kDosEpsHeader && !read(0, header, sizeof header)) return false;
    if (fileSize >= kDosEpsHeader && memcmp(header, kDosEpsMark, 4) == 0) {
        const uint64_t start = Le32(header + 4);
        const uint64_t length =
            start < fileSize ? std::min<uint64_t>(Le32(header + 8), fileSize - start) : 0;
        return LoadPreviewText(read, start, length, &out->bytes);
    }
    return LoadPreviewText(read, 0, fileSize, &out->bytes);
}

int32_t MakeShellPicture(const ShellFile& file, int32_t size, ShellPicture* out) {
    if (!file.tiffSection) {
        const PreviewKind kind = FindPreview(file.bytes.data(), file.bytes.size());
        if (kind == PreviewKind::kEpsi || kind == PreviewKind::kPhotoshop)
            return HostPreviewPicture(file.bytes, kind, size, out);
    }
    return TiffPicture(file.bytes, size, out);
}
