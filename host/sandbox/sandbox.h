// SPDX-License-Identifier: MIT
// Confinement of untrusted decoding (Linux, seccomp): the decode runs in a
// child process that may only write to its output, manage its memory and
// exit; any other system call ends it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Built with a sanitizer (ASan, TSan): its runtime's calls get through the
// filter, standard error stays open for its reports, and memory goes
// unbounded (its shadow memory counts as data).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// What the child may spend; 0 leaves that unbounded.
struct SandboxLimits {
    unsigned cpuSeconds = 0;   // processor time, then SIGXCPU ends it
    unsigned wallSeconds = 0;  // time on the clock, then the parent ends it
    uint64_t memoryBytes = 0;  // private memory (RLIMIT_DATA)
    uint64_t outputBytes = 0;  // the size a file may be written to (RLIMIT_FSIZE)
};

struct SandboxOutcome {
    bool ran = false;          // false: no child could be made; `error` says why
    int exitCode = -1;         // the work's answer, when it returned
    int signal = 0;            // the signal that ended the child, if one did
    bool timedOut = false;     // the parent ended it at the deadline
    bool interrupted = false;  // the parent ended it on Ctrl-C or a request to stop
    std::string error;
};

// Runs `work` in a confined child and waits for it. Everything the work
// needs beyond writing (the plug-in, the file's bytes, the open output with
// its buffer) must be in place before the call: every descriptor but
// `outputFd` is closed in the child. An interruption (see interrupt.h) or
// the deadline ends the child at once; so does the end of this process.
SandboxOutcome RunSandboxed(int outputFd, const SandboxLimits& limits,
                            const std::function<int()>& work);

// The same confinement for a process with threads, which must not fork a
// child that goes on running (a lock another thread held at the fork stays
// held in the child): `args` start this program anew in a mode that calls
// ConfineSelf, with `fds` as its descriptors 3, 4, ...; waited for as above.
SandboxOutcome RunSpawnedSandbox(const std::vector<std::string>& args, const std::vector<int>& fds,
                                 const SandboxLimits& limits);

// In a child that RunSpawnedSandbox started: what RunSandboxed does in its
// child before the work, for `outputFd`. `parent` is the pid it was given.
bool ConfineSelf(pid_t parent, int outputFd, const SandboxLimits& limits, std::string* error);

// Lowers a limit, never raising one the user set lower; system calls only.
void LowerLimit(int resource, uint64_t soft, uint64_t hard);

// Every capability dropped for good (the bounding set, the ambient ones,
// the rest): system calls only, so that a child between fork and exec may
// call it. False with errno set when capset fails.
bool DropEveryCapability();

// What the child left in `page` (at most `size` bytes, shared with it) as
// text that is safe to print: up to the first NUL, cut to the page, with
// control characters and broken UTF-8 shown as \xHH, ending in a newline.
std::string ChildMessage(const char* page, size_t size);
