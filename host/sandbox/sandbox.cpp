// SPDX-License-Identifier: MIT
// Sandbox: the confined child, its seccomp filter and its limits.

#include "host/sandbox/sandbox.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/futex.h>
#include <poll.h>
#include <pthread.h>
#include <seccomp.h>
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#include <sanitizer/common_interface_defs.h>
#endif
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <utility>

#include "host/files/interrupt.h"

namespace {

// Writing the output, memory that is anonymous and never executable, and
// exiting: what libtiff, the plug-in, libpng and stdio need once the file is
// in memory and the output open. The child's failure line goes back through
// memory it shares with the parent, so not even standard error is open to
// it. Opening, renaming or unlinking files, sockets, exec, mapping a file
// (a descriptor the child might still hold) and the rest end the process.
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
    if (rc == 0) {
        rc = seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(mmap), 2,
                              SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0),
                              SCMP_A3(SCMP_CMP_MASKED_EQ, MAP_ANONYMOUS, MAP_ANONYMOUS));
    }
    allowIf(SCMP_SYS(mprotect), SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0));
    allow(SCMP_SYS(munmap));
    // Only moves and resizes mappings, with their protection as it was.
    allow(SCMP_SYS(mremap));
    // Giving memory back, which is all malloc asks: other advice could
    // punch holes in a shared file or, as root, poison pages.
    for (const int advice : {MADV_DONTNEED, MADV_FREE})
        allowIf(SCMP_SYS(madvise), SCMP_A2(SCMP_CMP_EQ, scmp_datum_t(advice), 0));
    allow(SCMP_SYS(brk));
    // glibc's qsort, which libtiff sorts tags with, asks for the memory size.
    allow(SCMP_SYS(sysinfo));
    // The host's handler for a mapped input that another program shortens
    // maps zero pages (above) and returns through this.
    allow(SCMP_SYS(rt_sigreturn));
    allow(SCMP_SYS(exit));
    allow(SCMP_SYS(exit_group));
    // The first C++ exception sets the unwinder up once (pthread_once),
    // which wakes waiters that a process of one thread never has. Waking
    // is harmless; waiting would hang, and stays forbidden.
    for (const int op : {FUTEX_WAKE, FUTEX_WAKE | FUTEX_PRIVATE_FLAG})
        allowIf(SCMP_SYS(futex), SCMP_A1(SCMP_CMP_EQ, scmp_datum_t(op), 0));
    if (kSanitized) {
        // The sanitizer's runtime probes memory by writing it into a pipe,
        // reports on standard error and gives advice of its own; only
        // sanitizer builds let it.
        for (const int call :
             {SCMP_SYS(pipe2), SCMP_SYS(close), SCMP_SYS(write), SCMP_SYS(sigaltstack),
              SCMP_SYS(madvise), SCMP_SYS(futex), SCMP_SYS(sched_yield), SCMP_SYS(getpid),
              SCMP_SYS(gettid), SCMP_SYS(ioctl)})
            allow(call);
        // It would read its mappings and symbols from files for a report:
        // told it may not, it reports without them rather than die unheard.
        for (const int call : {SCMP_SYS(open), SCMP_SYS(openat)})
            if (rc == 0) rc = seccomp_rule_add(filter, SCMP_ACT_ERRNO(EACCES), call, 0);
    }
    if (rc == 0) rc = seccomp_load(filter);
    seccomp_release(filter);
    if (rc != 0) {
        *error = std::string("seccomp: ") + strerror(-rc);
        return false;
    }
    return true;
}

// Descriptors are what a hijacked decoder could reach beyond its memory:
// only the output stays (and standard error where a sanitizer reports).
void CloseAllBut(int keep) {
    int kept[2] = {kSanitized ? STDERR_FILENO : -1, keep};
    if (kept[0] > kept[1]) std::swap(kept[0], kept[1]);
    unsigned next = 0;
    for (const int fd : kept) {
        if (fd < 0 || unsigned(fd) < next) continue;
        if (unsigned(fd) > next) syscall(SYS_close_range, next, unsigned(fd) - 1, 0u);
        next = unsigned(fd) + 1;
    }
    if (syscall(SYS_close_range, next, ~0u, 0u) == 0) return;
    // Kernels before 5.9: one at a time, as far as descriptors may go.
    struct rlimit files;
    const long most = getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < 1u << 20
                          ? long(files.rlim_cur)
                          : 1 << 20;
    for (long fd = 0; fd < most; ++fd)
        if (fd != kept[0] && fd != kept[1]) close(int(fd));
}

// Root's powers are of no use to a decode, and a hijacked one must not have
// them: every capability goes, for good.
bool DropCapabilities(std::string* error) {
    if (!DropEveryCapability()) {
        *error = std::string("capset: ") + strerror(errno);
        return false;
    }
    return true;
}

void Limit(int resource, uint64_t soft, uint64_t hard) { LowerLimit(resource, soft, hard); }

// In the child, before the filter: nothing of the parent's that a decoder
// could use against the user, and an end it cannot put off.
bool Prepare(pid_t parent, int outputFd, const SandboxLimits& limits, const sigset_t& mask,
             std::string* error) {
    // Ends with its parent, however the parent ends.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0 || getppid() != parent) _exit(1);
    // Any request to stop ends the child at once: the parent's handlers only
    // raise a flag this process would never look at.
    for (const int signal :
         {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF})
        ::signal(signal, SIG_DFL);
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    CloseAllBut(outputFd);
    // No core file of a child ended for what it did.
    Limit(RLIMIT_CORE, 0, 0);
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    if (limits.cpuSeconds) Limit(RLIMIT_CPU, limits.cpuSeconds, limits.cpuSeconds + 1u);
    // A sanitizer's shadow memory counts as data; its builds go unbounded.
    if (limits.memoryBytes && !kSanitized)
        Limit(RLIMIT_DATA, limits.memoryBytes, limits.memoryBytes);
    // Writing its output is all a hijacked decoder may do: not without end.
    if (limits.outputBytes) Limit(RLIMIT_FSIZE, limits.outputBytes, limits.outputBytes);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The runtime reads the process's mappings now, which it could not once
    // confined, so that it can still report.
    __sanitizer_sandbox_arguments arguments = {};
    __sanitizer_sandbox_on_notify(&arguments);
#endif
    return DropCapabilities(error) && Confine(outputFd, error);
}

int PidFd(pid_t child) {
#if defined(SYS_pidfd_open)
    return int(syscall(SYS_pidfd_open, child, 0u));
#else
    (void)child;
    return -1;
#endif
}

// Waits for a confined child, ending it at once on an interruption (see
// interrupt.h) or at the deadline; `previous` is the signal mask to wait
// with and to put back, the stops having been blocked since before it began.
SandboxOutcome Await(pid_t child, const SandboxLimits& limits, const sigset_t& previous) {
    SandboxOutcome outcome;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(limits.wallSeconds);
    const int pidFd = PidFd(child);
    int status = 0;
    bool killed = false;
    for (;;) {
        const pid_t done = waitpid(child, &status, killed ? 0 : WNOHANG);
        if (done == child) break;
        if (done < 0 && errno != EINTR) {
            outcome.error = std::string("waitpid: ") + strerror(errno);
            break;
        }
        if (killed) continue;
        const Clock::time_point now = Clock::now();
        if (Interrupted() || (limits.wallSeconds && now >= deadline)) {
            outcome.interrupted = Interrupted();
            outcome.timedOut = !outcome.interrupted;
            kill(child, SIGKILL);
            killed = true;
            continue;
        }
        // Without a descriptor for the child (kernels before 5.3), a look
        // every few milliseconds.
        Clock::duration wait = std::chrono::milliseconds(pidFd >= 0 ? 1000 : 5);
        if (limits.wallSeconds && deadline - now < wait) wait = deadline - now;
        const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(wait);
        struct timespec timeout;
        timeout.tv_sec = time_t(nanoseconds.count() / 1000000000);
        timeout.tv_nsec = long(nanoseconds.count() % 1000000000);
        struct pollfd exited = {pidFd, POLLIN, 0};
        ppoll(pidFd >= 0 ? &exited : nullptr, pidFd >= 0 ? 1 : 0, &timeout, &previous);
    }
    if (pidFd >= 0) close(pidFd);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (!outcome.error.empty()) return outcome;
    outcome.ran = true;
    if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
    return outcome;
}

}  // namespace

// The decode runs in a child under the filter while the unconfined parent
// only renames or removes the temporary it opened: allowing rename or linkat
// inside the filter would let a hijacked decoder replace any file the user
// may write.
SandboxOutcome RunSandboxed(int outputFd, const SandboxLimits& limits,
                            const std::function<int()>& work) {
    SandboxOutcome outcome;
    fflush(nullptr);
    // Requests to stop are held from before the fork, so that none comes
    // between a look at the flag and the wait: the wait takes them.
    sigset_t stops, previous;
    sigemptyset(&stops);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, signal);
    sigprocmask(SIG_BLOCK, &stops, &previous);
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) {
        outcome.error = std::string("fork: ") + strerror(errno);
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        return outcome;
    }
    if (child == 0) {
        std::string error;
        if (!Prepare(parent, outputFd, limits, previous, &error)) _exit(1);
        _exit(work());
    }

    return Await(child, limits, previous);
}

SandboxOutcome RunSpawnedSandbox(const std::vector<std::string>& args, const std::vector<int>& fds,
                                 const SandboxLimits& limits) {
    SandboxOutcome outcome;
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Given as they are, a descriptor already at its place keeps no
    // close-on-exec flag.
    for (size_t i = 0; i < fds.size(); ++i)
        posix_spawn_file_actions_adddup2(&actions, fds[i], int(3 + i));
    sigset_t stops, previous;
    sigemptyset(&stops);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, signal);
    pthread_sigmask(SIG_BLOCK, &stops, &previous);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setsigmask(&attributes, &previous);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t child = 0;
    const int spawned =
        posix_spawn(&child, "/proc/self/exe", &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        outcome.error = std::string("posix_spawn: ") + strerror(spawned);
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return outcome;
    }
    return Await(child, limits, previous);
}

bool ConfineSelf(pid_t parent, int outputFd, const SandboxLimits& limits, std::string* error) {
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    return Prepare(parent, outputFd, limits, mask, error);
}

void LowerLimit(int resource, uint64_t soft, uint64_t hard) {
    struct rlimit limit;
    if (getrlimit(resource, &limit) != 0) return;
    if (limit.rlim_max == RLIM_INFINITY || rlim_t(hard) < limit.rlim_max)
        limit.rlim_max = rlim_t(hard);
    if (limit.rlim_cur == RLIM_INFINITY || rlim_t(soft) < limit.rlim_cur)
        limit.rlim_cur = rlim_t(soft);
    if (limit.rlim_cur > limit.rlim_max) limit.rlim_cur = limit.rlim_max;
    setrlimit(resource, &limit);
}

bool DropEveryCapability() {
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct held[2] = {};
    // Only a holder of CAP_SETPCAP may shrink the bounding set: for every
    // other process, a user's thumbnailer among them, each drop fails, and
    // sixty-four failing calls are skipped.
    const bool mayDrop = syscall(SYS_capget, &header, held) != 0 ||
                         (held[CAP_SETPCAP / 32].effective & (1u << (CAP_SETPCAP % 32))) != 0;
    if (mayDrop)
        for (int cap = 0; cap <= 63; ++cap) prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);
    prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    __user_cap_data_struct none[2] = {};
    header = {_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capset, &header, none) == 0;
}

std::string ChildMessage(const char* page, size_t size) {
    const unsigned char* text = reinterpret_cast<const unsigned char*>(page);
    const void* end = memchr(page, '\0', size);
    const size_t length = end ? size_t(static_cast<const char*>(end) - page) : size;
    std::string out;
    auto escape = [&](unsigned char c) {
        char hex[8];
        snprintf(hex, sizeof hex, "\\x%02x", c);
        out += hex;
    };
    for (size_t i = 0; i < length;) {
        const unsigned char c = text[i];
        if (c == '\n' || (c >= 0x20 && c < 0x7f)) {
            out += char(c);
            ++i;
            continue;
        }
        // A whole UTF-8 sequence of a character that is not a control one.
        size_t count = c >= 0xf0 && c < 0xf5 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 && c < 0xe0 ? 2 : 0;
        if (c >= 0xf5) count = 0;
        bool whole = count && i + count <= length;
        for (size_t k = 1; whole && k < count; ++k) whole = (text[i + k] & 0xc0) == 0x80;
        uint32_t point = 0;
        if (whole) {
            point = c & (0x7f >> count);
            for (size_t k = 1; k < count; ++k) point = point << 6 | (text[i + k] & 0x3f);
            const uint32_t least = count == 2 ? 0x80 : count == 3 ? 0x800 : 0x10000;
            whole = point >= least && point <= 0x10ffff && (point < 0xd800 || point > 0xdfff) &&
                    (point < 0x80 || point > 0x9f);
        }
        if (!whole) {
            escape(c);
            ++i;
            continue;
        }
        out.append(page + i, count);
        i += count;
    }
    if (!out.empty() && out.back() != '\n') out += '\n';
    return out;
}
