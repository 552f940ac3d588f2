// SPDX-License-Identifier: MIT
// One program run in the confinement (Linux): its input handed over as a
// sealed descriptor, its picture and its messages read back through pipes
// with the parent keeping count, its end awaited against the clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/render/confinement.h"

struct ConfinedRun {
    std::string program;            // a full name; the one program it may run
    std::vector<std::string> args;  // after the program's name
    std::vector<std::string> readable;
    RenderLimits limits;
};

struct ConfinedOutcome {
    bool ran = false;  // false: it never started; `error` says why
    std::string error;
    int exitCode = -1;
    int signal = 0;
    bool timedOut = false;
    bool interrupted = false;  // Ctrl-C or a request to stop
    bool overflowed = false;   // more output than limits.outputBytes
    std::vector<uint8_t> output;
    std::string messages;  // its standard error, the first few KiB
};

// Runs it with `input` on its standard input, and waits. Whatever way it
// ends, it has ended (and nothing of it is left) when this returns.
ConfinedOutcome RunConfinedProgram(const ConfinedRun& run, const uint8_t* input, size_t size);
