// SPDX-License-Identifier: MIT
// What the provider keeps of PostScript that has no TIFF section: read a
// chunk at a time, never held whole, it keeps the first lines (the header
// and its bounding box), the preview's block from its first line to its
// end line, and the last lines (a bounding box "(atend)" is in the
// trailer), each part starting on a line of its own. The previews' reader
// finds in that what it finds in the whole file.
#pragma once

#include <cstdint>
#include <vector>

#include "shell/picture.h"

// The PostScript at [offset, offset + length) of the file; false when a
// read fails.
bool LoadPreviewText(const ReadAt& read, uint64_t offset, uint64_t length,
                     std::vector<uint8_t>* out);
