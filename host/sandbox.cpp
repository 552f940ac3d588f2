// SPDX-License-Identifier: MIT

#include "host/sandbox.h"

#include <seccomp.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Writing the output, memory that is never executable, and exiting: what
// libtiff, the plug-in, libpng and stdio need once the file is in memory
// and the output open. The child's failure line goes back through memory it
// shares with the parent, so not even standard error is open to it.
// Opening, renaming or unlinking files, sockets, exec and the rest end the
// process.
bool Confine(int outputFd, std::string* error) {
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_KILL_PROCESS);
    if (!filter) {
        *error = "seccomp_init failed";
        return false;
    }
    int rc = 0;
    auto allow = [&](int call) {
        if (rc == 0) rc = seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0);
    };
    auto allowIf = [&](int call, scmp_arg_cmp condition) {
        if (rc == 0) rc = seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 1, condition);
    };
    allowIf(SCMP_SYS(write), SCMP_A0(SCMP_CMP_EQ, scmp_datum_t(outputFd), 0));
    allowIf(SCMP_SYS(mmap), SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0));
    allowIf(SCMP_SYS(mprotect), SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0));
    allow(SCMP_SYS(munmap));
    allow(SCMP_SYS(mremap));
    allow(SCMP_SYS(madvise));
    allow(SCMP_SYS(brk));
    // glibc's qsort, which libtiff sorts tags with, asks for the memory size.
    allow(SCMP_SYS(sysinfo));
    // The host's handler for a mapped input that another program shortens
    // maps zero pages (above) and returns through this.
    allow(SCMP_SYS(rt_sigreturn));
    allow(SCMP_SYS(exit));
    allow(SCMP_SYS(exit_group));
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's runtime probes memory by writing it into a pipe; only
    // sanitizer builds let it.
    for (const int call :
         {SCMP_SYS(pipe2), SCMP_SYS(close), SCMP_SYS(write), SCMP_SYS(sigaltstack)})
        allow(call);
#endif
    if (rc == 0) rc = seccomp_load(filter);
    seccomp_release(filter);
    if (rc != 0) {
        *error = std::string("seccomp: ") + strerror(-rc);
        return false;
    }
    return true;
}

}  // namespace

// The decode runs in a child under the filter while the unconfined parent
// only renames or removes the temporary it opened: allowing rename or linkat
// inside the filter would let a hijacked decoder replace any file the user
// may write.
SandboxOutcome RunSandboxed(int outputFd, const std::function<int()>& work) {
    SandboxOutcome outcome;
    fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        outcome.error = std::string("fork: ") + strerror(errno);
        return outcome;
    }
    if (child == 0) {
        std::string error;
        if (!Confine(outputFd, &error)) {
            fprintf(stderr, "vellum: %s\n", error.c_str());
            _exit(1);
        }
        _exit(work());
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            outcome.error = std::string("waitpid: ") + strerror(errno);
            return outcome;
        }
    }
    outcome.ran = true;
    if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
    return outcome;
}
