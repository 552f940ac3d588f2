// SPDX-License-Identifier: MIT
// Session: the lines that report a file's failure.

#include "host/session/error_line.h"

#include "host/files/file_system.h"
#include "vellum/qxr.h"

// Builds one-line failure reports. File names go through Printable first, while operation names,
// reasons and words are joined exactly as given. WriteErrorLine ends its own line; callers of the
// other two add the newline.
std::string CodeLine(const std::string& file, const char* operation, int32_t code) {
    return Printable(file) + ": " + operation + ": " + QxrResultName(code) + " (" +
           std::to_string(code) + ")";
}

std::string WriteErrorLine(const std::string& input, const std::string& output,
                           const std::string& why) {
    return Printable(input) + ": write " + Printable(output) + ": " + why + "\n";
}

// Puts the words first and the bare code last, the reverse emphasis of CodeLine.
std::string WordsLine(const std::string& file, const std::string& words, const char* operation,
                      int32_t code) {
    return Printable(file) + ": " + words + " (" + operation + ": " + QxrResultName(code) + ", " +
           std::to_string(code) + ")";
}
