// SPDX-License-Identifier: MIT

#include "host/error_line.h"

#include "host/file_system.h"
#include "vellum/qxr.h"

// Joins the parts into one line; Printable escapes control characters, so a file name cannot break
// it.
std::string CodeLine(const std::string& file, const char* operation, int32_t code) {
    return Printable(file) + ": " + operation + ": " + QxrResultName(code) + " (" +
           std::to_string(code) + ")";
}
