// SPDX-License-Identifier: MIT
// Session: how much work one page may ask of the host.

#include "core/work_limit.h"

#include <cerrno>
#include <cstdlib>

bool ParseMaxPixels(const std::string& text, uint64_t* maxPixels) {
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = strtoull(text.c_str(), &end, 10);
    if (*end || errno == ERANGE) return false;
    *maxPixels = value;
    return true;
}

std::string PageOverLimit(int32_t width, int32_t height, uint64_t maxPixels) {
    // Each row costs a call and a write of its own, as much as some 64
    // pixels do: a page one pixel wide is no cheaper per row.
    const uint64_t counted = uint64_t(width > kNarrowestRow ? width : kNarrowestRow);
    const uint64_t work = counted * uint64_t(height > 0 ? height : 0);
    if (!maxPixels || work <= maxPixels) return std::string();
    return "the page has " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels, more than the limit of " + std::to_string(maxPixels) +
           (width < kNarrowestRow ? " (rows count as at least 64 pixels wide)" : "") +
           "; --max-pixels N raises it";
}
