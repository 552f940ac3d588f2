// SPDX-License-Identifier: MIT
// Confinement of untrusted decoding (Linux, seccomp): the decode runs in a
// child process that may only write to its output, manage its memory and
// exit; any other system call ends it.
#pragma once

#include <functional>
#include <string>

struct SandboxOutcome {
    bool ran = false;   // false: no child could be made; `error` says why
    int exitCode = -1;  // the work's answer, when it returned
    int signal = 0;     // the signal that ended the child, if one did
    std::string error;
};

// Runs `work` in a confined child and waits for it. Everything the work
// needs beyond writing (the plug-in, the file's bytes, the open output with
// its buffer) must be in place before the call.
SandboxOutcome RunSandboxed(int outputFd, const std::function<int()>& work);
