// SPDX-License-Identifier: MIT
// The host's own previews (EPSI, Photoshop's thumbnail) for the commands:
// read from the untrusted file in a confined child on Linux, as the TIFF
// decode is, and turned into a thumbnail, a decode's rows or a description.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/preview_reader.h"

// The exit status of a confined thumbnail decode that found no preview the
// host can show; the unconfined parent then hands the file on.
constexpr int kNoPreviewStatus = 3;

// The preview of a file as the host sees it. `kind` is always set; for
// kEpsi and kPhotoshop, `read` tells whether `picture` (at its shown size)
// came out, and `error` why not. An `error` with kNone: the confined reader
// itself failed, so what the file holds is not known.
struct HostPreview {
    // The host shows this file itself, or says why it cannot.
    bool hostRead() const {
        return kind == PreviewKind::kEpsi || kind == PreviewKind::kPhotoshop || !error.empty();
    }
    PreviewKind kind = PreviewKind::kNone;
    bool read = false;
    PreviewPicture picture;
    std::string error;
};

// How a preview is read: a picture of more stored pixels than `maxPixels`
// (--max-pixels, 0 for no limit) is refused as a page of the plug-in's is;
// without `samples` only its size is read, where that needs no decode.
struct PreviewReading {
    uint64_t maxPixels = 0;
    bool samples = true;
};

// Reads the file's preview kind and, for the host's kinds, the picture,
// all of it inside the confinement on Linux. A file with a TIFF section is
// only named: it is the plug-in's.
// `fd`, when not -1, is the file's descriptor, which the reader maps
// itself: only a file read into memory (a pipe) is copied to it.
HostPreview ReadHostPreview(const uint8_t* data, size_t size, PreviewReading reading, int fd = -1);

#if !defined(_WIN32)
// The first argument that starts this program as the confined reader of
// ReadHostPreview, with the parent's pid after it.
constexpr const char* kPreviewReaderMode = "--confined-preview-reader";
// That reader: the bytes on descriptor 3, its report to descriptor 4;
// answers the exit status. Its words: the parent's pid, the pixel limit,
// 1 or 0 for samples, and the bytes to read at most.
int RunPreviewReader(const char* parent, const char* maxPixels, const char* samples,
                     const char* bytes);
#endif

// The same, in the calling process, for a caller that is confined already.
void ReadPreviewHere(const uint8_t* data, size_t size, PreviewReading reading,
                     HostPreview* preview);

// A PNG thumbnail of the picture, longest side `size` of its shown shape,
// grey when every pixel is; answers 0, or 1 with the reason in `error`.
int WritePictureThumbnail(const PreviewPicture& picture, int32_t size, FILE* file,
                          std::string* error);
