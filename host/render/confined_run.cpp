// SPDX-License-Identifier: MIT
// Rendering: the confined child started, fed and awaited.
#include "host/render/confined_run.h"

#include <fcntl.h>
#include <linux/filter.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

#include "host/files/interrupt.h"

namespace {

// How much of the child's standard error is kept; the rest is read and dropped.
constexpr size_t kMessageBytes = 4096;

// A descriptor at 3 or above, so that placing 0, 1 and 2 in the child
// never closes one of the others first.
int High(int fd) {
    if (fd < 0 || fd > 2) return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    return moved;
}

// Owns the descriptors, so each early return in RunConfinedProgram closes what was opened so far.
// -1 marks one that is not open; Shut sets it, which keeps the destructor from closing a number
// twice.
struct Fds {
    int input = -1, out[2] = {-1, -1}, err[2] = {-1, -1}, filter = -1, written[2] = {-1, -1};
    ~Fds() {
        for (const int fd : {input, out[0], out[1], err[0], err[1], filter, written[0], written[1]})
            if (fd >= 0) close(fd);
    }
};

void Shut(int* fd) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
}

// The input as a file of its own that no one can change: the child may
// read it and seek in it, and reaches nothing else through it.
int SealedInput(const uint8_t* data, size_t size) {
    // Without MFD_ALLOW_SEALING the seals below would be refused.
    const int fd = memfd_create("vellum-postscript", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return -1;
    for (size_t done = 0; done < size;) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            close(fd);
            return -1;
        }
        done += size_t(n);
    }
    // The last seal forbids changing the seals themselves. The rewind is needed because writing
    // left the position at the end, and the child's standard input shares it.
    if (fcntl(fd, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) != 0 ||
        lseek(fd, 0, SEEK_SET) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

ConfinedOutcome RunConfinedProgram(const ConfinedRun& run, const uint8_t* input, size_t size) {
    ConfinedOutcome outcome;
    ReadOnlyRuleset ruleset;
    if (!ruleset.Build(run.program, run.readable, &outcome.error)) return outcome;
    Fds fds;
    fds.input = High(SealedInput(input, size));
    if (fds.input < 0 || pipe2(fds.out, O_CLOEXEC) != 0 || pipe2(fds.err, O_CLOEXEC) != 0 ||
        (fds.filter = memfd_create("vellum-filter", MFD_CLOEXEC)) < 0 ||
        pipe2(fds.written, O_CLOEXEC) != 0) {
        outcome.error = std::string("pipes: ") + strerror(errno);
        return outcome;
    }
    for (int* fd : {&fds.out[0], &fds.out[1], &fds.err[0], &fds.err[1], &fds.filter,
                    &fds.written[0], &fds.written[1]})
        *fd = High(*fd);
    // Everything the child needs is made here: after the fork it may only
    // make system calls.
    std::vector<std::string> words = {run.program};
    words.insert(words.end(), run.args.begin(), run.args.end());
    std::vector<char*> argv;
    // These point into `words`, which must not change from here until the exec.
    for (std::string& word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);
    // No variable of the user's: GS_OPTIONS alone could turn SAFER off.
    std::string path = "PATH=/usr/bin:/bin", locale = "LC_ALL=C";
    char* envp[] = {&path[0], &locale[0], nullptr};
    std::vector<sock_filter> buffer(BPF_MAXINSNS + 1);

    // Taken before the fork, since getpid in the child would answer the child's own pid.
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) {
        outcome.error = std::string("fork: ") + strerror(errno);
        return outcome;
    }
    if (child == 0) {
        // A pipe reads as ended only when every write end is closed, and the child's copy would
        // hold it open.
        close(fds.written[1]);
        // dup2 clears close-on-exec on 0, 1 and 2, while the originals keep it and vanish at the
        // exec. High made sure no source already sits at its target, where dup2 would do nothing
        // and leave the flag set.
        if (dup2(fds.input, 0) < 0 || dup2(fds.out[1], 1) < 0 || dup2(fds.err[1], 2) < 0)
            _exit(127);
        FilterHandOver filter;
        filter.file = fds.filter;
        filter.written = fds.written[0];
        ConfineAndExec(parent, ruleset.fd(), filter, buffer.data(),
                       buffer.size() * sizeof(sock_filter), run.limits, argv.data(), envp);
        // Reached when ConfineAndExec returns. _exit skips destructors and exit handlers, which
        // belong to the parent.
        _exit(127);
    }
    Shut(&fds.written[0]);
    // While the parent held these write ends, reading would not reach the end of the output even
    // after the child exits.
    Shut(&fds.out[1]);
    Shut(&fds.err[1]);
    Shut(&fds.input);
    // The filter names the child, to whom alone it may send signals.
    const bool filtered = WriteRenderFilter(child, fds.filter, &outcome.error);
    Shut(&fds.written[1]);
    Shut(&fds.filter);
    if (!filtered) {
        kill(child, SIGKILL);
        // Reaps the child, so that no zombie is left.
        waitpid(child, nullptr, 0);
        return outcome;
    }

    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(run.limits.wallSeconds);
    bool killed = false;
    // Sends SIGKILL once, but sets each reason it is given, so an outcome can carry more than one.
    auto end = [&](bool* why) {
        if (why) *why = true;
        if (!killed) kill(child, SIGKILL);
        killed = true;
    };
    char block[65536];
    while (fds.out[0] >= 0 || fds.err[0] >= 0) {
        if (Interrupted()) end(&outcome.interrupted);
        if (run.limits.wallSeconds && Clock::now() >= deadline) end(&outcome.timedOut);
        // A pipe already shut stands here as -1, which poll passes over. The wait of 100 ms bounds
        // how late an interrupt or the deadline is noticed.
        struct pollfd open[2] = {{fds.out[0], POLLIN, 0}, {fds.err[0], POLLIN, 0}};
        if (poll(open, 2, 100) < 0 && errno != EINTR) break;
        for (int k = 0; k < 2; ++k) {
            int* fd = k == 0 ? &fds.out[0] : &fds.err[0];
            if (*fd < 0 || !(open[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = read(*fd, block, sizeof block);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                Shut(fd);
                continue;
            }
            if (k == 1) {
                // With 4000 bytes kept, a block of 500 adds 96. Reading goes on after the cap, as
                // a child writing to a full pipe would block.
                const size_t room = kMessageBytes - outcome.messages.size();
                outcome.messages.append(block, size_t(n) < room ? size_t(n) : room);
            } else if (run.limits.outputBytes &&
                       outcome.output.size() + size_t(n) > run.limits.outputBytes) {
                // The block that would pass the limit is dropped, while what came before stays in
                // `output`. A limit of 0 means none.
                end(&outcome.overflowed);
                Shut(fd);
            } else {
                outcome.output.insert(outcome.output.end(), block, block + n);
            }
        }
    }
    // Its pipes are shut: it has ended, or is ended at the deadline.
    int status = 0;
    for (;;) {
        // Blocks once the child has been killed. Until then it asks every 2 ms, so a child that
        // shut its pipes but runs on still meets the interrupt and the deadline.
        const pid_t done = waitpid(child, &status, killed ? 0 : WNOHANG);
        if (done == child) break;
        if (done < 0 && errno != EINTR) {
            outcome.error = std::string("waitpid: ") + strerror(errno);
            return outcome;
        }
        if (done == 0) {
            if (Interrupted()) end(&outcome.interrupted);
            if (run.limits.wallSeconds && Clock::now() >= deadline) end(&outcome.timedOut);
            if (!killed) usleep(2000);
        }
    }
    // `ran` is true for a killed child too; callers must look at the reasons, the signal and the
    // exit code as well.
    outcome.ran = true;
    if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
    return outcome;
}
