// SPDX-License-Identifier: MIT

#include "host/work_limit.h"

#include <cerrno>
#include <cstdlib>

bool ParseMaxPixels(const std::string& text, uint64_t* maxPixels) {
    // strtoull would skip blanks and accept a sign, turning -1 into a huge count.
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = strtoull(text.c_str(), &end, 10);
    if (*end || errno == ERANGE) return false;
    *maxPixels = value;
    return true;
}

std::string PageOverLimit(int32_t width, int32_t height, uint64_t maxPixels) {
    // Widened before multiplying, so 32-bit sides cannot overflow; negative sides count as zero.
    const uint64_t pixels = uint64_t(width > 0 ? width : 0) * uint64_t(height > 0 ? height : 0);
    // Empty means no objection; a page exactly at the limit passes.
    if (!maxPixels || pixels <= maxPixels) return std::string();
    return "the page has " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels, more than the limit of " + std::to_string(maxPixels) +
           "; --max-pixels N raises it";
}
