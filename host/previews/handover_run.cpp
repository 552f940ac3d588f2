// SPDX-License-Identifier: MIT
// Previews: running the other thumbnailer a file is handed to, bounded and
// stoppable, and knowing when this process is one such run.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "host/files/file_system.h"
#include "host/files/interrupt.h"
#include "host/previews/handover.h"
#include "host/sandbox/sandbox.h"

namespace {

constexpr char kMarkerName[] = "vellum-handed-over";

// The marker: a memory file every handed-over thumbnailer inherits, and so
// every program it starts, whatever it does with the environment.
int Marker() {
    static std::once_flag once;
    static int marker = -1;
    std::call_once(once, [] { marker = memfd_create(kMarkerName, MFD_CLOEXEC); });
    return marker;
}

bool HoldsMarker() {
    DIR* fds = opendir("/proc/self/fd");
    if (!fds) return false;
    const std::string wanted = std::string("/memfd:") + kMarkerName;
    bool found = false;
    while (const dirent* item = readdir(fds)) {
        char link[256];
        const std::string path = std::string("/proc/self/fd/") + item->d_name;
        const ssize_t length = readlink(path.c_str(), link, sizeof link - 1);
        if (length <= 0) continue;
        link[length] = '\0';
        if (strncmp(link, wanted.c_str(), wanted.size()) == 0) found = true;
    }
    closedir(fds);
    return found;
}

void EndGroup(int) { kill(0, SIGKILL); }

struct rlimit Lowered(int resource, uint64_t most) {
    struct rlimit limit = {RLIM_INFINITY, RLIM_INFINITY};
    getrlimit(resource, &limit);
    if (most && (limit.rlim_max == RLIM_INFINITY || rlim_t(most) < limit.rlim_max))
        limit.rlim_max = rlim_t(most);
    if (most && (limit.rlim_cur == RLIM_INFINITY || rlim_t(most) < limit.rlim_cur))
        limit.rlim_cur = rlim_t(most);
    if (limit.rlim_cur > limit.rlim_max) limit.rlim_cur = limit.rlim_max;
    return limit;
}

// Waits for the thumbnailer, ending its whole group at the deadline or on
// an interruption, and what it left running when it is done.
int Await(pid_t child, const SandboxLimits& limits, bool* timedOut) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(limits.wallSeconds);
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child || (done < 0 && errno != EINTR)) break;
        if (Interrupted() || (limits.wallSeconds && Clock::now() >= deadline)) {
            *timedOut = !Interrupted();
            kill(-child, SIGKILL);
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(-child, SIGKILL);
    return status;
}

}  // namespace

bool StartedByHandOver() {
    const char* value = getenv(kHandedOverVariable);
    if (value && *value && strcmp(value, "0") != 0) return true;
    return HoldsMarker();
}

HandOverResult HandOver(const std::string& input, const std::string& target, int size,
                        const SandboxLimits& limits) {
    HandOverResult result;
    const std::string name = Printable(input) + ": thumbnail: ";
    for (const ThumbnailerEntry& entry : OtherThumbnailers(ThumbnailerFolders(), kHandOverType)) {
        result.tried = true;
        std::vector<std::string> words;
        if (!ExpandExec(entry.execLine, size, input, target, &words)) {
            result.said += name + entry.path + ": its Exec line has a field Vellum cannot fill\n";
            continue;
        }
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(&word[0]);
        argv.push_back(nullptr);
        // Everything the child needs is made before the fork: between fork
        // and exec it only calls what a child of a threaded process may.
        std::vector<std::string> variables = {std::string(kHandedOverVariable) + "=1"};
        for (char** variable = environ; *variable; ++variable) {
            if (strncmp(*variable, kHandedOverVariable, strlen(kHandedOverVariable)) != 0 ||
                (*variable)[strlen(kHandedOverVariable)] != '=')
                variables.push_back(*variable);
        }
        std::vector<char*> envp;
        for (std::string& variable : variables) envp.push_back(&variable[0]);
        envp.push_back(nullptr);
        const int marker = Marker();
        const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
        const struct rlimit cpu = Lowered(RLIMIT_CPU, limits.cpuSeconds);
        const struct rlimit data = Lowered(RLIMIT_DATA, limits.memoryBytes);
        const struct rlimit written = Lowered(RLIMIT_FSIZE, limits.outputBytes);
        const pid_t parent = getpid();
        sigset_t none;
        sigemptyset(&none);
        fflush(nullptr);
        // Without a marker (no memory files here) the variable alone is left.
        const pid_t child = nothing >= 0 ? fork() : -1;
        if (child < 0) {
            result.said += name + entry.path + ": fork: " + strerror(errno) + "\n";
            if (nothing >= 0) close(nothing);
            continue;
        }
        if (child == 0) {
            // Its own group, so that all it starts ends with it. This copy
            // of vellum stays to end that group should vellum end, however
            // it ends: told by SIGTERM on vellum's death, it kills the group.
            setpgid(0, 0);
            if (prctl(PR_SET_PDEATHSIG, SIGTERM, 0, 0, 0) != 0 || getppid() != parent) _exit(127);
            for (int signal = 1; signal < NSIG; ++signal) ::signal(signal, SIG_DFL);
            struct sigaction end = {};
            end.sa_handler = EndGroup;
            sigaction(SIGTERM, &end, nullptr);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            const struct rlimit noCore = {0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            const pid_t worker = fork();
            if (worker == 0) {
                ::signal(SIGTERM, SIG_DFL);
                setrlimit(RLIMIT_CPU, &cpu);
                setrlimit(RLIMIT_DATA, &data);
                setrlimit(RLIMIT_FSIZE, &written);
                if (marker >= 0) fcntl(marker, F_SETFD, 0);
                // Its words are not Vellum's: nothing of them reaches the user.
                dup2(nothing, STDIN_FILENO);
                dup2(nothing, STDOUT_FILENO);
                dup2(nothing, STDERR_FILENO);
                execvpe(argv[0], argv.data(), envp.data());
                _exit(127);
            }
            int status = 0;
            while (worker > 0 && waitpid(worker, &status, 0) < 0) {
                if (errno != EINTR) _exit(127);
            }
            if (worker < 0) _exit(127);
            // Its end as the thumbnailer's own, for vellum to tell.
            if (WIFSIGNALED(status)) {
                ::signal(WTERMSIG(status), SIG_DFL);
                kill(getpid(), WTERMSIG(status));
            }
            _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 127);
        }
        setpgid(child, child);  // whichever of the two comes first
        close(nothing);
        bool timedOut = false;
        const int status = Await(child, limits, &timedOut);
        struct stat written_;
        const bool wrote = stat(target.c_str(), &written_) == 0 && S_ISREG(written_.st_mode) &&
                           written_.st_size > 0;
        if (Interrupted()) return result;
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && wrote) {
            result.status = 0;
            result.said.clear();
            return result;
        }
        std::string which;
        if (timedOut) {
            which = "took more than " + std::to_string(limits.wallSeconds) + " s and was stopped";
        } else if (WIFSIGNALED(status)) {
            which = "died of signal " + std::to_string(WTERMSIG(status));
        } else if (WEXITSTATUS(status) == 127) {
            which = "could not be started";
        } else if (WEXITSTATUS(status) != 0) {
            which = "failed (exit " + std::to_string(WEXITSTATUS(status)) + ")";
        } else {
            which = "wrote no thumbnail";
        }
        result.said += name + "handed to " + entry.path + ", which " + which + "\n";
    }
    return result;
}
