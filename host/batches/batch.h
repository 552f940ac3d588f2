// SPDX-License-Identifier: MIT
// Batches of files on worker threads, each file's messages printed in the
// files' order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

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
// interrupted. Answers the statuses or'ed together.
int RunBatch(size_t count, unsigned jobs, const std::string& single,
             const std::function<Outcome(size_t, ProgressBar*)>& work);
