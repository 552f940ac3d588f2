// SPDX-License-Identifier: MIT
// The thumbnail's decode in the sandbox (Linux): what it may spend, its line
// carried back through a page shared with the confined child, and each
// thumbnail of a batch made by this program run again on the one file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "host/batches/batch.h"
#include "host/sandbox/sandbox.h"
#include "host/session/options.h"

SandboxLimits ThumbnailLimits(uint64_t maxPixels, uint64_t fileSize, int32_t size);

// Runs `work` confined, `outputFd` its one open descriptor. The line the work
// leaves in `said` comes back, safe to print, and a line saying how the
// child ended when it did not return. Answers true with the work's answer
// (1 when the child died) in `status`; false when it did not run to an end,
// with the line to report in `said` (none when interrupted: the output is
// abandoned, the target as it was).
bool RunConfined(const std::string& input, int outputFd, const SandboxLimits& limits,
                 const std::function<int()>& work, std::string* said, int* status);

// A run of a batch ends with the batch, however the batch ends: it is asked
// to stop, as at Ctrl-C, and takes its confined child and its temporary
// with it. The variable that tells it so goes no further (not to a
// thumbnailer handed over to). Does nothing in a run of its own.
void EndWithBatch();

Outcome ThumbnailSpawned(const Options& options, const std::string& input,
                         const std::string& folder, int32_t size, bool strict, bool handOver,
                         uint64_t maxPixels);
