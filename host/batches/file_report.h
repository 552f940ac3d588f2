// SPDX-License-Identifier: MIT
// A file's outcome as --json tells it: one JSON object a file, made from
// the line a person would read, whichever process wrote that line.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "host/batches/batch.h"

// The text of a JSON string, quoted and escaped.
std::string JsonString(const std::string& text);

// {"operation": ..., "name": ..., "code": ..., "message": ...}: the name
// and the code only for a result code of the plug-in's (not 0), the
// message only with words.
std::string JsonError(const std::string& operation, int32_t code, const std::string& words);

// A failure's line taken apart: "a.pdf: not an EPS file (open:
// QXR_ERR_FORMAT, -6)", "a.eps: read: Is a directory", "a.eps: write
// a.png: No space left on device".
struct FailureParts {
    std::string operation;
    std::string words;
    int32_t code = 0;
};
FailureParts ParseFailureLine(const std::string& file, const std::string& output,
                              const std::string& line);

// {"file": ..., "output": ..., "written": true} or, for a failure, with
// "written": false and "error" (JsonError of its first line); no newline.
std::string OutcomeJson(const std::string& file, const std::string& output, const Outcome& outcome);

// RunBatch over files that each make one output (`input` and `output` name
// them): with `json`, each outcome is printed as its OutcomeJson line
// instead of its lines for people; a batch ends with its summary line.
int RunFileBatch(size_t count, unsigned jobs, bool json,
                 const std::function<std::string(size_t)>& input,
                 const std::function<std::string(size_t)>& output,
                 const std::function<Outcome(size_t, ProgressBar*)>& work);
