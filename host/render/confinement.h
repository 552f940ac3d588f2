// SPDX-License-Identifier: MIT
// The confinement Ghostscript runs in (Linux): Landlock for the files it may
// read or run, seccomp for every other thing it may ask the kernel, and
// limits on what it may spend. The parent prepares all of it; the child
// between fork and exec only makes system calls, so a parent with threads
// may fork it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The Landlock ABI the kernel offers (0: none), and why that is too little
// for the confinement, or empty.
int LandlockAbi();
std::string ConfinementUnavailable();

// A Landlock ruleset that lets the program and its dynamic loader be run
// and read, the libraries' folders and `readable` (folders or files, those
// absent left out) be read, and nothing else be touched.
class ReadOnlyRuleset {
public:
    ReadOnlyRuleset() = default;
    ReadOnlyRuleset(const ReadOnlyRuleset&) = delete;
    ReadOnlyRuleset& operator=(const ReadOnlyRuleset&) = delete;
    ~ReadOnlyRuleset();
    bool Build(const std::string& program, const std::vector<std::string>& readable,
               std::string* error);
    int fd() const { return fd_; }

private:
    bool Add(const std::string& path, uint64_t fileAccess, uint64_t folderAccess,
             std::string* error);
    int fd_ = -1;
    int abi_ = 0;
};

// The seccomp program for the child `child` as BPF, written to `fd`: reads,
// read-only opens, private memory, signals to itself, writes to its
// standard output and error, and the exec of its one program. A socket,
// ptrace, a signal to another process and the like end it (SIGSYS); other
// calls fail.
bool WriteRenderFilter(pid_t child, int fd, std::string* error);

// What the child may spend; 0 leaves that unbounded.
struct RenderLimits {
    unsigned cpuSeconds = 0;
    unsigned wallSeconds = 0;  // kept by the parent
    uint64_t memoryBytes = 0;
    uint64_t outputBytes = 0;  // kept by the parent, which reads the output
};

// How the child gets its filter, which is made for its pid after the
// fork: the parent writes it into `file` (a memfd both hold), then closes
// its end of the pipe whose other end is `written`. Nothing is written to
// a pipe, so a child that died early costs the parent no SIGPIPE.
struct FilterHandOver {
    int file = -1;
    int written = -1;
};

// In the child, after fork, with its descriptors 0, 1 and 2 in place:
// ends with `parent`, drops every capability and limit it may, closes
// every other descriptor but those of `ruleset` and `filter` until it has
// read the filter (into `buffer`, `capacity` bytes) and entered the
// confinement, then runs `argv` with `envp`. Returns only on failure,
// having said why on standard error.
void ConfineAndExec(pid_t parent, int ruleset, const FilterHandOver& filter, void* buffer,
                    size_t capacity, const RenderLimits& limits, char* const* argv,
                    char* const* envp);
