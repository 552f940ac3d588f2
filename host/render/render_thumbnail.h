// SPDX-License-Identifier: MIT
// A thumbnail of the page itself, for a file with no preview Vellum can
// show: rendered confined a few times larger than asked, then area-averaged
// as every other thumbnail is (Linux).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// The rendering's longest side for a thumbnail of `size`: four pixels a
// pixel, fewer for large thumbnails.
int32_t RenderedSide(int32_t size);

// Writes the PNG to `file`. Answers 0 when written; 1 when the rendering
// failed or was refused (it must not be tried unconfined elsewhere);
// kNoPreviewStatus when nothing ran, because there is no Ghostscript or no
// confinement, no page size to crop to or no PostScript at all. `line`
// gets the reason, "FILE: render: ...", but for a file of no PostScript.
int RenderThumbnail(const std::string& input, const uint8_t* data, size_t size, int32_t thumbSize,
                    uint64_t maxPixels, FILE* file, std::string* line);
