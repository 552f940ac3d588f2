// SPDX-License-Identifier: MIT
// What went wrong with a file, in words, for the line that reports it: the
// plug-in answers a result code (every failed open is QXR_ERR_FORMAT), and
// the host, which holds the file's bytes, says which of the usual troubles
// it is. The result code stays on the line after the words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Why a file the plug-in could not open (or whose page it could not
// describe or decode) shows nothing: "not an EPS file", "the file is empty",
// "its only preview is a Windows Metafile, ...". `page` is the page the
// operation was about (page 0 for an open); `opening`: the plug-in could
// not open the file, rather than failing on a page of a file it opened.
std::string FailureWords(const uint8_t* data, size_t size, int32_t code, int32_t page = 0,
                         bool opening = true);

// "page 2 asked for; the preview has 1"
std::string MissingPageWords(int32_t page, int32_t pageCount);
