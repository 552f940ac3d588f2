// SPDX-License-Identifier: MIT
// The previews an EPS file may carry besides a DOS-EPS TIFF section, read
// by the host (the plug-in shows TIFF only): the interchange preview (EPSI,
// hex rows of grey in PostScript comments) and Photoshop's thumbnail (a
// JPEG in the image resources of a %BeginPhotoshop block). Bytes in, grey
// or RGB rows out; the file is untrusted, so every count is checked against
// the bytes that are there. Nothing here touches the system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// More samples than any preview a writer makes; a file claiming more is
// refused before anything is allocated for it.
constexpr uint64_t kMaxPreviewPixels = uint64_t(1) << 27;

enum class PreviewKind {
    kNone,       // no preview at all
    kTiff,       // a DOS-EPS TIFF section, the plug-in's
    kEpsi,       // %%BeginPreview
    kPhotoshop,  // %BeginPhotoshop, resource 1036 or 1033
    kMetafile,   // a DOS-EPS whose only preview is a Windows Metafile
};

// "none", "tiff", "epsi", "photoshop", "metafile".
const char* PreviewKindName(PreviewKind kind);

// The preview a file shows: its TIFF section when the DOS-EPS header names
// one, else an EPSI preview, else Photoshop's thumbnail, else a metafile.
PreviewKind FindPreview(const uint8_t* data, size_t size);

struct PreviewPicture {
    PreviewKind kind = PreviewKind::kNone;
    int32_t width = 0;   // samples across
    int32_t height = 0;  // rows
    int channels = 1;    // 1 grey, 3 red-green-blue
    int storedBits = 8;  // bits a sample has in the file (EPSI: 1, 2, 4 or 8)
    // The shape the page has: EPSI takes the proportions of the bounding
    // box, whatever its sample counts. The side too long for them is cut
    // to the length they give it, rounded to the nearest sample (halves
    // up), when it is more than one sample longer; within one sample the
    // samples stand, as writers round the box to whole samples (92 x 119
    // under a 66 x 86 box stays 92 wide, the box giving 91.33). Never
    // larger than width x height.
    int32_t shownWidth = 0;
    int32_t shownHeight = 0;
    std::vector<uint8_t> samples;  // rows top first, width * channels each
};

// Reads the preview FindPreview found (kEpsi or kPhotoshop). A picture of
// more than `maxPixels` samples is refused. False with the reason in
// `error` ("the EPSI preview ends early"). Without `samples`, a Photoshop
// thumbnail's size is read from its header and nothing is decoded.
bool ReadPreview(const uint8_t* data, size_t size, PreviewKind kind, uint64_t maxPixels,
                 PreviewPicture* picture, std::string* error, bool samples = true);

// True when every sample has one value: such a preview shows nothing of
// the page (ImageMagick 6 writes EPSI previews of all ones, whatever the
// page), so a thumbnail takes it for none.
bool IsBlank(const PreviewPicture& picture);

// The picture brought to its shown size by area averaging (unchanged when
// it has it already).
void ShowPicture(PreviewPicture* picture);
