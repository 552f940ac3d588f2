// SPDX-License-Identifier: MIT
// The progress bar a person watching sees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A bar on stderr, only when a person is watching it: over one file's rows,
// or over the files of a batch.
class ProgressBar {
public:
    explicit ProgressBar(std::string label);
    // `unit` names what is counted ("files"); without it the bar shows a
    // percentage after the label.
    void Update(int64_t done, int64_t total, const char* unit);
    // Takes the bar off the line, so that other lines can be printed.
    void Clear();

private:
    std::string label_;
    bool shown_;
    int lastPercent_ = -1;
    size_t drawnLength_ = 0;  // the longest line drawn, without its '\r'
};
