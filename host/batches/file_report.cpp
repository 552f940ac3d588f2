// SPDX-License-Identifier: MIT
// Batches: a file's outcome as one JSON object.
#include "host/batches/file_report.h"

#include <cstdio>
#include <cstdlib>

#include "host/files/file_system.h"
#include "vellum/qxr.h"

// Turns the outcome of a file's work into a JSON line by reading back the message written for
// people. RunFileBatch wraps the work given to RunBatch, and with json set OutcomeJson replaces
// both texts of the outcome. For a failure it has ParseFailureLine split the message into
// operation, words and code, which JsonError puts together again. The wording of the messages is
// therefore a format that the parser depends on.
std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

std::string JsonError(const std::string& operation, int32_t code, const std::string& words) {
    std::string json = "{\"operation\": " + JsonString(operation);
    if (code) {
        json += std::string(", \"name\": \"") + QxrResultName(code) +
                "\", \"code\": " + std::to_string(code);
    }
    if (!words.empty()) json += ", \"message\": " + JsonString(words);
    return json + "}";
}

// Tries the forms from the most specific to the loosest: a result code in brackets, a failed write
// to this output, then "operation: words". What fits none of them is kept whole as words, so no
// text of the chosen line is lost.
FailureParts ParseFailureLine(const std::string& file, const std::string& output,
                              const std::string& line) {
    FailureParts parts;
    // The file's own line, whatever another program said before it.
    const std::string prefix = Printable(file) + ": ";
    size_t start = 0;
    for (size_t at = 0; at < line.size(); at = line.find('\n', at) + 1) {
        if (line.compare(at, prefix.size(), prefix) == 0) {
            start = at;
            break;
        }
        // Without this stop, npos + 1 would wrap to 0 and the search would start over for ever.
        if (line.find('\n', at) == std::string::npos) break;
    }
    std::string rest = line.substr(start, line.find('\n', start) - start);
    // No line began with the file's name, so start is still 0 and the first line serves as the
    // words.
    if (rest.compare(0, prefix.size(), prefix) != 0) {
        parts.words = rest;
        return parts;
    }
    rest.erase(0, prefix.size());
    // "WORDS (OPERATION: NAME, CODE)"
    const size_t open = rest.rfind(" (");
    if (!rest.empty() && rest.back() == ')' && open != std::string::npos) {
        const std::string inside = rest.substr(open + 2, rest.size() - open - 3);
        // For "open: QXR_ERR_FORMAT, -6" the colon is at 4 and the comma at 20, so the number is
        // read from 22.
        const size_t colon = inside.find(": QXR_"), comma = inside.rfind(", ");
        if (colon != std::string::npos && comma != std::string::npos && comma > colon) {
            char* end = nullptr;
            const long code = strtol(inside.c_str() + comma + 2, &end, 10);
            // Only a negative number up to the closing bracket counts as a code; other brackets
            // remain part of the words.
            if (*end == '\0' && code < 0) {
                parts.operation = inside.substr(0, colon);
                parts.words = rest.substr(0, open);
                parts.code = int32_t(code);
                return parts;
            }
        }
    }
    // Tested before the general split, which would refuse it for the space after "write".
    const std::string write = "write " + Printable(output) + ": ";
    if (rest.compare(0, write.size(), write) == 0) {
        parts.operation = "write";
        parts.words = rest.substr(write.size());
        return parts;
    }
    const size_t colon = rest.find(": ");
    // An operation is a single word: "read: Is a directory" is split, while a space before the
    // colon means a plain sentence.
    if (colon == std::string::npos || rest.find(' ') < colon) {
        parts.words = rest;
        return parts;
    }
    parts.operation = rest.substr(0, colon);
    parts.words = rest.substr(colon + 2);
    return parts;
}

std::string OutcomeJson(const std::string& file, const std::string& output,
                        const Outcome& outcome) {
    std::string json = "{\"file\": " + JsonString(file) + ", \"output\": " + JsonString(output) +
                       ", \"written\": " + (outcome.status == 0 ? "true" : "false");
    if (outcome.status != 0) {
        const FailureParts parts = ParseFailureLine(file, output, outcome.err);
        json += ", \"error\": " + JsonError(parts.operation, parts.code, parts.words);
    }
    return json + "}";
}

int RunFileBatch(size_t count, unsigned jobs, bool json,
                 const std::function<std::string(size_t)>& input,
                 const std::function<std::string(size_t)>& output,
                 const std::function<Outcome(size_t, ProgressBar*)>& work) {
    return RunBatch(
        count, jobs, input(0),
        [&](size_t i, ProgressBar* bar) {
            // Runs on the worker threads, so input, output and work may be called from several at
            // once.
            Outcome outcome = work(i, bar);
            if (json) {
                outcome.out = OutcomeJson(input(i), output(i), outcome) + "\n";
                // Cleared only now, because OutcomeJson reads the failure from err.
                outcome.err.clear();
            }
            return outcome;
        },
        input);
}
