// SPDX-License-Identifier: MIT
// The page an EPS file's PostScript draws on, read from its comments: what
// Ghostscript crops the rendering to, and what the host checks the size of
// before any PostScript runs. The file is untrusted; nothing here touches
// the system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The PostScript a file holds: a DOS-EPS file's section (cut to the file),
// or the whole of any other file. Empty when a DOS-EPS header names none.
struct PostScriptSection {
    const uint8_t* data = nullptr;
    size_t size = 0;
};
PostScriptSection FindPostScript(const uint8_t* data, size_t size);

struct BoundingBox {
    bool found = false;  // false: `error` says why the page is not known
    double llx = 0, lly = 0, urx = 0, ury = 0;
    std::string error;
    double width() const { return urx - llx; }
    double height() const { return ury - lly; }
};

// The first %%BoundingBox with four numbers. One that says "(atend)" gives
// none: Ghostscript would not crop to the trailer's. An embedded
// document's comments are its own, not the page's.
BoundingBox FindBoundingBox(const PostScriptSection& text);

// The pixels Ghostscript's cropped page has at `dpi`, a little more than
// it makes, so that a rendering larger than this is none of the page's.
void PagePixels(const BoundingBox& box, int dpi, int64_t* width, int64_t* height);
