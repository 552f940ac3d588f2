// SPDX-License-Identifier: MIT
// Batches of files on worker threads, each file's messages printed in the
// files' order, and the progress bar a person watching sees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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

// What one file's work has to say, printed in the order of the files
// whatever order the workers finish in.
struct Outcome {
    std::string out;
    std::string err;
    int status = 0;
};

// One thread for each processor.
unsigned DefaultJobs();
// Reads the value of -j; false unless it is a count from 1.
bool ParseJobs(const std::string& value, unsigned* jobs);

// Runs work(i, bar) for i below `count` on up to `jobs` threads and prints
// each outcome once every file before it has been printed, so the output
// reads as with one thread. One file gets a bar over its work (labelled
// `single`), a batch a bar over the files. Stops taking files once
// interrupted. Answers the statuses or'ed together.
int RunBatch(size_t count, unsigned jobs, const std::string& single,
             const std::function<Outcome(size_t, ProgressBar*)>& work);
