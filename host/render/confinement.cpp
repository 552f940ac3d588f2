// SPDX-License-Identifier: MIT
// Rendering: Landlock, seccomp and limits for the confined Ghostscript.
#include "host/render/confinement.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <seccomp.h>
#include <sys/auxv.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "host/sandbox/sandbox.h"

namespace {

// The kernel's Landlock interface, written out so that older headers
// build it (Debian 12's know ABI 2 at most).
constexpr long kCreateRuleset = 444, kAddRule = 445, kRestrictSelf = 446;
constexpr uint32_t kRulesetVersion = 1;
constexpr int kRulePathBeneath = 1;
constexpr uint64_t kExecute = 1 << 0, kReadFile = 1 << 2, kReadDir = 1 << 3;
constexpr uint64_t kTcpBind = 1 << 0, kTcpConnect = 1 << 1;
constexpr uint64_t kScopeAbstractSocket = 1 << 0, kScopeSignal = 1 << 1;

struct RulesetAttr {
    uint64_t handledFs;
    uint64_t handledNet;
    uint64_t scoped;
};

struct __attribute__((packed)) PathBeneathAttr {
    uint64_t allowed;
    int32_t parentFd;
};

// Every right over files the ABI knows: each one handled is denied
// unless a rule grants it (1: 13 rights; 2: linking across folders;
// 3: truncating; 5: device ioctls).
uint64_t HandledFs(int abi) {
    uint64_t rights = (uint64_t(1) << 13) - 1;
    if (abi >= 2) rights |= uint64_t(1) << 13;
    if (abi >= 3) rights |= uint64_t(1) << 14;
    if (abi >= 5) rights |= uint64_t(1) << 15;
    return rights;
}

// The real folder of a path, for the rule of a library or the loader.
std::string RealFolder(const char* path) {
    char* real = realpath(path, nullptr);
    if (!real) return std::string();
    std::string folder(real);
    free(real);
    const size_t slash = folder.rfind('/');
    return slash == std::string::npos ? std::string() : folder.substr(0, slash ? slash : 1);
}

// The file that holds `address`, when it has a full name.
std::string ObjectOf(const void* address) {
    Dl_info info = {};
    if (!dladdr(address, &info) || !info.dli_fname || info.dli_fname[0] != '/') return "";
    return info.dli_fname;
}

}  // namespace

int LandlockAbi() {
    const long abi = syscall(kCreateRuleset, nullptr, 0, kRulesetVersion);
    return abi > 0 ? int(abi) : 0;
}

std::string ConfinementUnavailable() {
    if (LandlockAbi() < 1)
        return "the kernel offers no Landlock (Linux 5.13 or later, with Landlock among its "
               "security modules), which the confinement needs";
    if (seccomp_api_get() < 1) return "the kernel offers no seccomp filters";
    return std::string();
}

ReadOnlyRuleset::~ReadOnlyRuleset() {
    if (fd_ >= 0) close(fd_);
}

bool ReadOnlyRuleset::Add(const std::string& path, uint64_t fileAccess, uint64_t folderAccess,
                          std::string* error) {
    const int fd = open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR || errno == EACCES;
    struct stat info;
    PathBeneathAttr rule = {0, fd};
    if (fstat(fd, &info) == 0) rule.allowed = S_ISDIR(info.st_mode) ? folderAccess : fileAccess;
    const bool added = rule.allowed == 0 || syscall(kAddRule, fd_, kRulePathBeneath, &rule, 0) == 0;
    if (!added) *error = "landlock_add_rule " + path + ": " + strerror(errno);
    close(fd);
    return added;
}

bool ReadOnlyRuleset::Build(const std::string& program, const std::vector<std::string>& readable,
                            std::string* error) {
    abi_ = LandlockAbi();
    RulesetAttr attr = {HandledFs(abi_), 0, 0};
    size_t size = sizeof attr.handledFs;
    // Where the kernel knows them, TCP and the scopes are closed too, on
    // top of the seccomp filter's ban on sockets and signals.
    if (abi_ >= 4) {
        attr.handledNet = kTcpBind | kTcpConnect;
        size += sizeof attr.handledNet;
    }
    if (abi_ >= 6) {
        attr.scoped = kScopeAbstractSocket | kScopeSignal;
        size += sizeof attr.scoped;
    }
    fd_ = int(syscall(kCreateRuleset, &attr, size, 0));
    if (fd_ < 0) {
        *error = std::string("landlock_create_ruleset: ") + strerror(errno);
        return false;
    }
    fcntl(fd_, F_SETFD, FD_CLOEXEC);
    // The system's libraries are where the C library is; those of a
    // Ghostscript of its own prefix beside it. The loader opens them by
    // name: their files may be read, but the folders not listed.
    const std::string loader = ObjectOf(reinterpret_cast<void*>(getauxval(AT_BASE)));
    const std::string programFolder = RealFolder(program.c_str());
    std::vector<std::string> libraries = {
        RealFolder(ObjectOf(reinterpret_cast<void*>(&execve)).c_str())};
    if (!programFolder.empty()) libraries.push_back(RealFolder(programFolder.c_str()) + "/lib");
    if (!Add(program, kReadFile | kExecute, 0, error) ||
        (!loader.empty() && !Add(loader, kReadFile | kExecute, 0, error)))
        return false;
    for (const std::string& folder : libraries)
        if (!folder.empty() && !Add(folder, kReadFile, kReadFile, error)) return false;
    for (const std::string& path : readable)
        if (!Add(path, kReadFile, kReadFile | kReadDir, error)) return false;
    return true;
}

bool WriteRenderFilter(pid_t child, int fd, std::string* error) {
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ERRNO(EPERM));
    if (!filter) {
        *error = "seccomp_init failed";
        return false;
    }
    int rc = 0;
    auto rule = [&](uint32_t action, int call, std::initializer_list<scmp_arg_cmp> args) {
        if (rc == 0)
            rc = seccomp_rule_add_array(filter, action, call, unsigned(args.size()), args.begin());
    };
    auto allow = [&](int call) { rule(SCMP_ACT_ALLOW, call, {}); };
    const scmp_datum_t self = scmp_datum_t(child);
    for (const int call : {SCMP_SYS(read),
                           SCMP_SYS(readv),
                           SCMP_SYS(pread64),
                           SCMP_SYS(preadv),
                           SCMP_SYS(lseek),
                           SCMP_SYS(close),
                           SCMP_SYS(fstat),
                           SCMP_SYS(stat),
                           SCMP_SYS(lstat),
                           SCMP_SYS(newfstatat),
                           SCMP_SYS(statx),
                           SCMP_SYS(fstatfs),
                           SCMP_SYS(statfs),
                           SCMP_SYS(access),
                           SCMP_SYS(faccessat),
                           SCMP_SYS(faccessat2),
                           SCMP_SYS(readlink),
                           SCMP_SYS(readlinkat),
                           SCMP_SYS(getcwd),
                           SCMP_SYS(getdents),
                           SCMP_SYS(getdents64),
                           SCMP_SYS(dup),
                           SCMP_SYS(dup2),
                           SCMP_SYS(dup3),
                           SCMP_SYS(brk),
                           SCMP_SYS(munmap),
                           SCMP_SYS(mremap),
                           SCMP_SYS(mprotect),
                           SCMP_SYS(rt_sigaction),
                           SCMP_SYS(rt_sigprocmask),
                           SCMP_SYS(rt_sigreturn),
                           SCMP_SYS(sigaltstack),
                           SCMP_SYS(futex),
                           SCMP_SYS(set_robust_list),
                           SCMP_SYS(get_robust_list),
                           SCMP_SYS(rseq),
                           SCMP_SYS(set_tid_address),
                           SCMP_SYS(arch_prctl),
                           SCMP_SYS(getrlimit),
                           SCMP_SYS(getrandom),
                           SCMP_SYS(clock_gettime),
                           SCMP_SYS(clock_getres),
                           SCMP_SYS(gettimeofday),
                           SCMP_SYS(time),
                           SCMP_SYS(nanosleep),
                           SCMP_SYS(clock_nanosleep),
                           SCMP_SYS(getpid),
                           SCMP_SYS(gettid),
                           SCMP_SYS(getppid),
                           SCMP_SYS(getuid),
                           SCMP_SYS(geteuid),
                           SCMP_SYS(getgid),
                           SCMP_SYS(getegid),
                           SCMP_SYS(getresuid),
                           SCMP_SYS(getresgid),
                           SCMP_SYS(getgroups),
                           SCMP_SYS(uname),
                           SCMP_SYS(sysinfo),
                           SCMP_SYS(sched_getaffinity),
                           SCMP_SYS(sched_yield),
                           SCMP_SYS(membarrier),
                           SCMP_SYS(getcpu),
                           SCMP_SYS(exit),
                           SCMP_SYS(exit_group),
                           SCMP_SYS(execve)})
        allow(call);
    // Writes go to the picture and the messages, both pipes to the parent.
    for (const int call : {SCMP_SYS(write), SCMP_SYS(writev), SCMP_SYS(pwrite64)})
        for (const scmp_datum_t out : {scmp_datum_t(1), scmp_datum_t(2)})
            rule(SCMP_ACT_ALLOW, call, {SCMP_A0(SCMP_CMP_EQ, out, 0)});
    // Opening for reading only: Landlock says what may be read, and before
    // ABI 3 it would not stop a truncating open of a file it lets be read.
    const scmp_datum_t writing = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND | __O_TMPFILE;
    rule(SCMP_ACT_ALLOW, SCMP_SYS(open), {SCMP_A1(SCMP_CMP_MASKED_EQ, writing, 0)});
    rule(SCMP_ACT_ALLOW, SCMP_SYS(openat), {SCMP_A2(SCMP_CMP_MASKED_EQ, writing, 0)});
    // Its flags are in memory the filter cannot read; the C library then
    // uses openat, as it does for clone3 and clone.
    rule(SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(openat2), {});
    rule(SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), {});
    // Private memory only, which the data limit counts: a shared anonymous
    // mapping would be memory beyond it.
    rule(SCMP_ACT_ALLOW, SCMP_SYS(mmap), {SCMP_A3(SCMP_CMP_MASKED_EQ, MAP_SHARED, 0)});
    for (const scmp_datum_t advice : {scmp_datum_t(MADV_DONTNEED), scmp_datum_t(MADV_FREE)})
        rule(SCMP_ACT_ALLOW, SCMP_SYS(madvise), {SCMP_A2(SCMP_CMP_EQ, advice, 0)});
    // No thread and no process: Ghostscript renders on one thread, and
    // a task of its own is one more thing to count.
    // Reading limits, never setting them; reading capabilities; nothing
    // that could undo the end it meets with its parent.
    rule(SCMP_ACT_ALLOW, SCMP_SYS(prlimit64), {SCMP_A2(SCMP_CMP_EQ, 0, 0)});
    for (const scmp_datum_t option :
         {scmp_datum_t(PR_CAPBSET_READ), scmp_datum_t(PR_GET_NAME), scmp_datum_t(PR_GET_DUMPABLE)})
        rule(SCMP_ACT_ALLOW, SCMP_SYS(prctl), {SCMP_A0(SCMP_CMP_EQ, option, 0)});
    for (const scmp_datum_t command :
         {scmp_datum_t(F_GETFD), scmp_datum_t(F_SETFD), scmp_datum_t(F_GETFL),
          scmp_datum_t(F_SETFL), scmp_datum_t(F_DUPFD), scmp_datum_t(F_DUPFD_CLOEXEC)})
        rule(SCMP_ACT_ALLOW, SCMP_SYS(fcntl), {SCMP_A1(SCMP_CMP_EQ, command, 0)});
    for (const scmp_datum_t request : {scmp_datum_t(TCGETS), scmp_datum_t(TIOCGWINSZ)})
        rule(SCMP_ACT_ERRNO(ENOTTY), SCMP_SYS(ioctl), {SCMP_A1(SCMP_CMP_EQ, request, 0)});
    // Signals to itself (abort, raise); to any other process they end it.
    rule(SCMP_ACT_ALLOW, SCMP_SYS(kill), {SCMP_A0(SCMP_CMP_EQ, self, 0)});
    rule(SCMP_ACT_ALLOW, SCMP_SYS(tgkill), {SCMP_A0(SCMP_CMP_EQ, self, 0)});
    rule(SCMP_ACT_ALLOW, SCMP_SYS(tkill), {SCMP_A0(SCMP_CMP_EQ, self, 0)});
    rule(SCMP_ACT_KILL_PROCESS, SCMP_SYS(kill), {SCMP_A0(SCMP_CMP_NE, self, 0)});
    rule(SCMP_ACT_KILL_PROCESS, SCMP_SYS(tgkill), {SCMP_A0(SCMP_CMP_NE, self, 0)});
    rule(SCMP_ACT_KILL_PROCESS, SCMP_SYS(tkill), {SCMP_A0(SCMP_CMP_NE, self, 0)});
    // What Ghostscript never asks, and a program that has taken it over
    // would: the network, other processes' memory, programs run in other
    // ways, the kernel's rings that bypass this filter.
    for (const int call : {SCMP_SYS(socket),
                           SCMP_SYS(socketpair),
                           SCMP_SYS(connect),
                           SCMP_SYS(bind),
                           SCMP_SYS(sendto),
                           SCMP_SYS(sendmsg),
                           SCMP_SYS(ptrace),
                           SCMP_SYS(process_vm_readv),
                           SCMP_SYS(process_vm_writev),
                           SCMP_SYS(pidfd_open),
                           SCMP_SYS(pidfd_send_signal),
                           SCMP_SYS(pidfd_getfd),
                           SCMP_SYS(execveat),
                           SCMP_SYS(fork),
                           SCMP_SYS(vfork),
                           SCMP_SYS(io_uring_setup),
                           SCMP_SYS(bpf),
                           SCMP_SYS(perf_event_open),
                           SCMP_SYS(userfaultfd),
                           SCMP_SYS(unshare),
                           SCMP_SYS(setns),
                           SCMP_SYS(mount),
                           SCMP_SYS(keyctl),
                           SCMP_SYS(add_key),
                           SCMP_SYS(memfd_create),
                           SCMP_SYS(setrlimit)})
        rule(SCMP_ACT_KILL_PROCESS, call, {});
    if (rc == 0) rc = seccomp_export_bpf(filter, fd);
    seccomp_release(filter);
    if (rc != 0) {
        *error = std::string("seccomp: ") + strerror(-rc);
        return false;
    }
    return true;
}

namespace {

// Between fork and exec: system calls only, and a line on standard error.
[[noreturn]] void Fail(const char* what) {
    const int saved = errno;
    const char* reason = strerror(saved);
    (void)!write(STDERR_FILENO, "confinement: ", 13);
    (void)!write(STDERR_FILENO, what, strlen(what));
    (void)!write(STDERR_FILENO, ": ", 2);
    (void)!write(STDERR_FILENO, reason, strlen(reason));
    (void)!write(STDERR_FILENO, "\n", 1);
    _exit(127);
}

// Closes every descriptor from 3 on but the `count` in `keep`.
void CloseAllBut(int* keep, int count) {
    for (int i = 1; i < count; ++i)
        for (int k = i; k > 0 && keep[k] < keep[k - 1]; --k) {
            const int swap = keep[k];
            keep[k] = keep[k - 1];
            keep[k - 1] = swap;
        }
    unsigned next = 3;
    for (int i = 0; i < count; ++i) {
        if (keep[i] < int(next)) continue;
        if (unsigned(keep[i]) > next) syscall(SYS_close_range, next, unsigned(keep[i] - 1), 0u);
        next = unsigned(keep[i]) + 1;
    }
    syscall(SYS_close_range, next, ~0u, 0u);
}

}  // namespace

void ConfineAndExec(pid_t parent, int ruleset, const FilterHandOver& filter, void* buffer,
                    size_t capacity, const RenderLimits& limits, char* const* argv,
                    char* const* envp) {
    if (prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0 || getppid() != parent) _exit(127);
    // Its own group, so that nothing of it takes the terminal's signals
    // or can be mistaken for the parent's.
    setpgid(0, 0);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (const int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXCPU, SIGXFSZ})
        ::signal(signal, SIG_DFL);
    // Descriptors are what it could reach beyond the files it may read.
    int keep[3] = {ruleset, filter.file, filter.written};
    CloseAllBut(keep, 3);
    if (chdir("/") != 0) Fail("chdir");
    LowerLimit(RLIMIT_CORE, 0, 0);
    LowerLimit(RLIMIT_FSIZE, 0, 0);  // no file of any size, should one be opened
    LowerLimit(RLIMIT_MEMLOCK, 0, 0);
    LowerLimit(RLIMIT_MSGQUEUE, 0, 0);
    LowerLimit(RLIMIT_NOFILE, 256, 256);
    // SIGXCPU at the limit, SIGKILL a second later.
    if (limits.cpuSeconds) LowerLimit(RLIMIT_CPU, limits.cpuSeconds, limits.cpuSeconds + 1u);
    if (limits.memoryBytes) {
        LowerLimit(RLIMIT_DATA, limits.memoryBytes, limits.memoryBytes);
        // Everything mapped, the program and its fonts with the data.
        const uint64_t mapped = limits.memoryBytes + (uint64_t(1) << 30);
        LowerLimit(RLIMIT_AS, mapped, mapped);
    }
    // Root's powers go for good: no_new_privs keeps exec from giving them back.
    if (!DropEveryCapability()) Fail("capset");
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) Fail("no_new_privs");
    if (syscall(kRestrictSelf, ruleset, 0) != 0) Fail("landlock_restrict_self");
    close(ruleset);
    // The parent has written the filter when its end of the pipe closes.
    char ignored;
    while (read(filter.written, &ignored, 1) != 0)
        if (errno != EINTR) break;
    close(filter.written);
    const ssize_t length = pread(filter.file, buffer, capacity, 0);
    close(filter.file);
    const size_t got = length > 0 ? size_t(length) : 0;
    if (got == 0 || got == capacity || got % sizeof(sock_filter) != 0) {
        errno = EINVAL;
        Fail("the filter");
    }
    struct sock_fprog program = {static_cast<unsigned short>(got / sizeof(sock_filter)),
                                 static_cast<sock_filter*>(buffer)};
    if (syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) != 0) Fail("seccomp");
    execve(argv[0], argv, envp);
    Fail(argv[0]);
}
