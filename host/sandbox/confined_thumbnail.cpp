// SPDX-License-Identifier: MIT
// Sandbox: the thumbnail's confined decode and a batch's runs of the program.

#include "host/sandbox/confined_thumbnail.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/files/file_system.h"
#include "host/files/interrupt.h"
#include "host/session/plugin_library.h"

namespace {

// Names the batch that started this run, in the run's environment.
constexpr char kBatchParent[] = "VELLUM_BATCH_PARENT";

// The system signals the run again for each of the batch's threads that
// ends, so only the first signal counts.
void OnBatchEnded(int) {
    static volatile sig_atomic_t asked = 0;
    if (asked) return;
    asked = 1;
    raise(SIGTERM);
}

}  // namespace

void EndWithBatch() {
    const char* parent = getenv(kBatchParent);
    if (!parent) return;
    const long pid = strtol(parent, nullptr, 10);
    unsetenv(kBatchParent);
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = OnBatchEnded;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR2, &action, nullptr);
    prctl(PR_SET_PDEATHSIG, SIGUSR2, 0, 0, 0);
    if (getppid() != pid_t(pid)) raise(SIGUSR2);
}

// What the confined decode may spend, in proportion to the pages it may be
// given: processor time for ten million pixels a second, far below any
// codec's speed, twice that and five seconds more on the clock for a busy
// machine; memory for the file, libtiff's raster of the largest page and
// room to spare. The PNG may grow to the size of its pixels and more.
SandboxLimits ThumbnailLimits(uint64_t maxPixels, uint64_t fileSize, int32_t size) {
    SandboxLimits limits;
    limits.outputBytes = (uint64_t(16) << 20) + 4 * uint64_t(size) * uint64_t(size);
    if (!maxPixels) return limits;
    const uint64_t seconds = 1 + maxPixels / 10000000;
    limits.cpuSeconds = unsigned(seconds < 1000000 ? seconds : 1000000);
    limits.wallSeconds = 2 * limits.cpuSeconds + 5;
    const uint64_t most = UINT64_MAX / 16;
    limits.memoryBytes =
        (uint64_t(256) << 20) + fileSize + (maxPixels < most ? maxPixels : most) * 8;
    return limits;
}

bool RunConfined(const std::string& input, int outputFd, const SandboxLimits& limits,
                 const std::function<int()>& work, std::string* said, int* status) {
    // The confined child may write nowhere but its output: its line comes
    // back through a page it shares with this process, and is printed here
    // in its turn among the batch's.
    constexpr size_t kPage = 4096;
    char* page = static_cast<char*>(
        mmap(nullptr, kPage, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    if (page == MAP_FAILED) {
        *said = Printable(input) + ": thumbnail: " + strerror(errno) + "\n";
        return false;
    }
    const SandboxOutcome sandbox = RunSandboxed(outputFd, limits, [&] {
        int answer = 1;
        try {
            answer = work();
        } catch (...) {
            _exit(1);
        }
        const size_t length = std::min(said->size(), kPage - 1);
        memcpy(page, said->data(), length);
        page[length] = '\0';
        return answer;
    });
    // Whatever the child left there, the parent reads no further than the
    // page and prints nothing a terminal would take as a command.
    *said = ChildMessage(page, kPage);
    munmap(page, kPage);
    if (!sandbox.ran) {
        *said = Printable(input) + ": thumbnail: " + sandbox.error + "\n";
        return false;
    }
    if (sandbox.interrupted) {
        said->clear();  // abandoned, the target as it was
        return false;
    }
    if (sandbox.timedOut) {
        *said += Printable(input) + ": thumbnail: the decoder took more than " +
                 std::to_string(limits.wallSeconds) + " s and was stopped\n";
    } else if (sandbox.signal == SIGXCPU) {
        *said += Printable(input) + ": thumbnail: the decoder used up its " +
                 std::to_string(limits.cpuSeconds) +
                 " s of processor time; --max-pixels N raises it\n";
    } else if (sandbox.signal == SIGSYS) {
        *said +=
            Printable(input) + ": thumbnail: the decoder made a system call the sandbox forbids\n";
    } else if (sandbox.signal) {
        *said += Printable(input) + ": thumbnail: the decoder died of signal " +
                 std::to_string(sandbox.signal) + " (" + strsignal(sandbox.signal) + ")\n";
    }
    *status = sandbox.signal ? 1 : sandbox.exitCode;
    return true;
}

// A thumbnail of a batch, made by this program run again on the one file:
// a process with threads must not fork a child that goes on running (a lock
// another thread held at the fork stays held in the child, and waiting for
// it is a system call the confinement forbids), but it may start a program.
// Its lines come back through a pipe, to be printed in their turn.
// It is given the batch's folder, not the output's name, so that it too
// replaces an empty file there rather than writing into it.
Outcome ThumbnailSpawned(const Options& options, const std::string& input,
                         const std::string& folder, int32_t size, bool strict, bool handOver,
                         uint64_t maxPixels) {
    Outcome outcome;
    outcome.status = 1;
    std::vector<std::string> words = {
        "/proc/self/exe", "--plugin",
        options.plugin.empty() ? DefaultPluginPath() : options.plugin};
    if (options.chunk) words.insert(words.end(), {"--chunk", std::to_string(options.chunk)});
    if (options.trickle) words.insert(words.end(), {"--trickle", std::to_string(options.trickle)});
    words.insert(words.end(), {"thumbnail", "-s", std::to_string(size), "--max-pixels",
                               std::to_string(maxPixels)});
    if (strict) words.push_back("--strict");
    if (!handOver) words.push_back("--no-hand-over");
    words.insert(words.end(), {"-o", folder, "--", input});
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);

    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        outcome.err = Printable(input) + ": thumbnail: " + strerror(errno) + "\n";
        return outcome;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // The run learns whose it is, to end with this process (EndWithBatch).
    std::vector<std::string> environment = {std::string(kBatchParent) + "=" +
                                            std::to_string(getpid())};
    for (char** variable = environ; *variable; ++variable)
        if (strncmp(*variable, kBatchParent, strlen(kBatchParent)) != 0)
            environment.push_back(*variable);
    std::vector<char*> envp;
    for (std::string& variable : environment) envp.push_back(&variable[0]);
    envp.push_back(nullptr);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        outcome.err =
            Printable(input) + ": thumbnail: " + argv[0] + ": " + strerror(spawned) + "\n";
        return outcome;
    }
    // A request to stop reaches this process alone when it is not typed at
    // the terminal; the run in progress is asked to stop as well, and its
    // lines are read to the end all the same.
    bool asked = false;
    char block[4096];
    for (;;) {
        if (!asked && Interrupted()) {
            kill(child, SIGTERM);
            asked = true;
        }
        struct pollfd readable = {pipeFds[0], POLLIN, 0};
        if (poll(&readable, 1, asked ? -1 : 50) <= 0) continue;
        const ssize_t got = read(pipeFds[0], block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        outcome.err.append(block, size_t(got));
    }
    close(pipeFds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        outcome.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        outcome.err += Printable(input) + ": thumbnail: ended by signal " +
                       std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) +
                       ")\n";
    }
    return outcome;
}
