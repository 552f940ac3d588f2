// SPDX-License-Identifier: MIT
// How much work one page may ask of the host. A preview is a picture for a
// screen; a page of hundreds of megapixels is a file built to make a decode
// run for minutes (a short strip repeated, or a few bytes of fax code that
// expand to gigapixels), so such pages are refused before any row is read.
#pragma once

#include <cstdint>
#include <string>

// 2^28 pixels: 16384 x 16384, or 20000 x 13421.
constexpr uint64_t kDefaultMaxPixels = uint64_t(1) << 28;
// Rows narrower than this count as this wide.
constexpr int32_t kNarrowestRow = 64;

// Reads the value of --max-pixels: a count of pixels, 0 for no limit.
bool ParseMaxPixels(const std::string& text, uint64_t* maxPixels);

// Why a page of width x height pixels (rows repeated for the page's
// resolution counted, rows narrower than kNarrowestRow as that wide) is
// refused when it has more than `maxPixels` (0: no limit), for a line
// "FILE: OPERATION: REASON"; empty when it may be decoded.
std::string PageOverLimit(int32_t width, int32_t height, uint64_t maxPixels);
