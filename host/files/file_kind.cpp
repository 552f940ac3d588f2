// SPDX-License-Identifier: MIT
// Files: what a file is by its first bytes.
#include "host/files/file_kind.h"

#include <cstring>

namespace {

// Matches the start of a file's content against a table of signatures and gives back the
// description of the first row that fits. IsEpsOrPostScript asks the same table and recognises its
// answer by this shared array.
constexpr char kPostScript[] = "an EPS or PostScript file";

}  // namespace

const char* KindOfContent(const uint8_t* data, size_t size) {
    static const struct {
        const char* start;
        // Stored because strlen would stop at the NUL inside a TIFF signature, giving 2 for
        // "MM\0*".
        size_t length;
        const char* kind;
    } kKinds[] = {
        {"\xc5\xd0\xd3\xc6", 4, kPostScript},
        {"%!PS", 4, kPostScript},
        {"%PDF-", 5, "a PDF document"},
        {"\x89PNG\r\n\x1a\n", 8, "a PNG picture"},
        {"\xff\xd8\xff", 3, "a JPEG picture"},
        {"GIF8", 4, "a GIF picture"},
        {"II*\0", 4, "a TIFF picture"},
        {"MM\0*", 4, "a TIFF picture"},
        {"BM", 2, "a BMP picture"},
        {"PK\x03\x04", 4, "a ZIP archive"},
        {"\x1f\x8b", 2, "gzip-compressed"},
        {"<svg", 4, "an SVG drawing"},
    };
    for (const auto& kind : kKinds)
        if (size >= kind.length && memcmp(data, kind.start, kind.length) == 0) return kind.kind;
    return nullptr;
}

bool IsEpsOrPostScript(const uint8_t* data, size_t size) {
    // Compares addresses, not text, so both PostScript rows must hold kPostScript itself.
    return KindOfContent(data, size) == kPostScript;
}
