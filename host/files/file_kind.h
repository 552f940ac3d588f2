// SPDX-License-Identifier: MIT
// Files: what a file is by its first bytes, for the lines that name it.
#pragma once

#include <cstddef>
#include <cstdint>

// "a PDF document", "a PNG picture", "an EPS or PostScript file"; null when
// the bytes start no kind of file people commonly mistake for another.
const char* KindOfContent(const uint8_t* data, size_t size);

// The most bytes KindOfContent looks at.
constexpr size_t kKindBytes = 8;

// A DOS-EPS file, or text that starts "%!PS": KindOfContent's "an EPS or
// PostScript file".
bool IsEpsOrPostScript(const uint8_t* data, size_t size);
