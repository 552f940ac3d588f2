// SPDX-License-Identifier: MIT
// Batches of files on worker threads, each file's messages printed in the
// files' order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/batches/progress_bar.h"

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
// interrupted. Answers the statuses or'ed together. With `name`, a batch
// of more than one file ends with a line on standard error that counts the
// files written and failed, and names the failed ones when they are few.
int RunBatch(size_t count, unsigned jobs, const std::string& single,
             const std::function<Outcome(size_t, ProgressBar*)>& work,
             const std::function<std::string(size_t)>& name = nullptr);

// "201 files: 200 written, 1 failed (bad.eps)"; `failed` in the files' order.
std::string BatchSummary(size_t count, size_t written, const std::vector<std::string>& failed);
