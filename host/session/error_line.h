// SPDX-License-Identifier: MIT
// The lines that report a file's failure: an operation of the plug-in's, or
// its output that could not be written.
#pragma once

#include <cstdint>
#include <string>

// "a.eps: open: QXR_ERR_FORMAT (-6)"
std::string CodeLine(const std::string& file, const char* operation, int32_t code);

// "a.eps: write a.png: No space left on device", with its newline.
std::string WriteErrorLine(const std::string& input, const std::string& output,
                           const std::string& why);

// "a.pdf: not an EPS file (open: QXR_ERR_FORMAT, -6)": what happened in
// words, then the operation that failed and its result code.
std::string WordsLine(const std::string& file, const std::string& words, const char* operation,
                      int32_t code);
