// SPDX-License-Identifier: MIT
// vellum thumbnail: page 0 reduced as its rows come into a PNG, the decode
// confined on Linux; one file as the desktop asks, or a batch into a folder.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/batch.h"
#include "host/batch_plan.h"
#include "host/commands.h"
#include "host/file_list.h"
#include "host/file_system.h"
#include "host/interrupt.h"
#include "host/output_file.h"
#include "host/preview_host.h"
#include "host/thumbnail.h"
#include "host/work_limit.h"
#if !defined(_WIN32)
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "host/handover.h"
#include "host/sandbox.h"
#endif

namespace {

constexpr char kOutOfMemory[] = ": thumbnail: out of memory\n";

#if !defined(_WIN32)
// Names the batch that started this run, in the run's environment.
constexpr char kBatchParent[] = "VELLUM_BATCH_PARENT";

// A run of a batch ends with the batch, however the batch ends: it is asked
// to stop, as at Ctrl-C, and takes its confined child and its temporary
// with it. The system signals the run again for each of the batch's threads
// that ends, so only the first signal counts. The variable goes no further
// (not to a thumbnailer handed over to).
void OnBatchEnded(int) {
    static volatile sig_atomic_t asked = 0;
    if (asked) return;
    asked = 1;
    raise(SIGTERM);
}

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
#endif

#if !defined(_WIN32)
// What the confined decode may spend, in proportion to the pages it may be
// given: processor time for ten million pixels a second, far below any
// codec's speed, twice that and five seconds more on the clock for a busy
// machine; memory for the file, libtiff's raster of the largest page and
// room to spare. The PNG may grow to the size of its pixels and more.
SandboxLimits LimitsFor(uint64_t maxPixels, uint64_t fileSize, int32_t size) {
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
#endif

// `fillEmpty`: the one thumbnail a desktop asked for, whose service may have
// made the empty output itself and read it through its own descriptor.
Outcome ThumbnailOne(PluginLibrary& plugin, const Options& options, const std::string& input,
                     const std::string& output, int32_t size, bool strict, bool fillEmpty,
                     uint64_t maxPixels) {
    Outcome outcome;
    outcome.status = 1;
    HostFile file;
    file.path = input;
    std::string error;
    if (!file.Load(options, &error)) {
        outcome.err = error + "\n";
        return outcome;
    }
    // The buffer is set before any write, so that stdio needs nothing more
    // of the system once the decode is confined.
    std::vector<char> buffer(1 << 16);
    OutputFile out;
    if (!out.Open(output, &error, fillEmpty)) {
        outcome.err = Printable(input) + ": write " + Printable(output) + ": " + error + "\n";
        return outcome;
    }
    setvbuf(out.stream(), buffer.data(), _IOFBF, buffer.size());

    std::string said;  // the failure's line
    const auto work = [&]() -> int {
        // Which preview the file has is found here, confined: the parent
        // only hears that there is none it can show.
        HostPreview preview;
        ReadPreviewHere(file.input.data(), file.input.size(), &preview);
        if (preview.kind == PreviewKind::kEpsi || preview.kind == PreviewKind::kPhotoshop) {
            if (!preview.read) {
                said = Printable(input) + ": preview: " + preview.error + "\n";
                return 1;
            }
            if (IsBlank(preview.picture)) {
                said = Printable(input) + ": preview: it is blank, and shows nothing of the page\n";
                return kNoPreviewStatus;
            }
            if (WritePictureThumbnail(preview.picture, size, out.stream(), &error) != 0 ||
                fflush(out.stream()) != 0) {
                if (error.empty()) error = WriteError();
                said = Printable(input) + ": write " + Printable(output) + ": " + error + "\n";
                return 1;
            }
            if (file.input.LostPages()) {
                said = Printable(input) + ": read: " + kShortenedMessage + "\n";
                return 1;
            }
            return 0;
        }
        OpenImage image(plugin, file);
        int32_t result = file.Retried([&] { return image.Open(); });
        if (result != QXR_OK) {
            said = CodeLine(input, "open", result) + "\n";
            return preview.kind == PreviewKind::kTiff ? 1 : kNoPreviewStatus;
        }
        const char* operation = "decode";
        result = WriteThumbnail(plugin, image.decoder(), size, out.stream(), &operation, &error,
                                &file, maxPixels);
        if (result == kThumbnailRefused) {
            said = Printable(input) + ": thumbnail: " + error + "\n";
            return 1;
        }
        // The confined child read the mapping and may ask the system
        // nothing; the parent looks at the size after.
        if (result == QXR_OK && file.input.LostPages()) {
            said = Printable(input) + ": read: " + kShortenedMessage + "\n";
            return 1;
        }
        if (result == QXR_OK && fflush(out.stream()) != 0) {
            error = WriteError();
            result = kThumbnailWriteFailed;
        }
        if (result == kThumbnailWriteFailed) {
            said = Printable(input) + ": write " + Printable(output) + ": " + error + "\n";
            return 1;
        }
        if (result != QXR_OK) {
            said = CodeLine(input, operation, result) + "\n";
            return 1;
        }
        return 0;
    };
    // Allocation fails in the decode's process, which must give its line
    // and nothing else: a confined child may not go on as its parent.
    const auto guarded = [&]() -> int {
        try {
            return work();
        } catch (const std::bad_alloc&) {
        } catch (const std::length_error&) {
        }
        said = Printable(input) + kOutOfMemory;
        return 1;
    };
#if defined(_WIN32)
    (void)strict;  // nothing is handed on here
    const int status = guarded();
#else
    // The confined child may write nowhere but its output: its line comes
    // back through a page it shares with this process, and is printed here
    // in its turn among the batch's.
    constexpr size_t kPage = 4096;
    char* page = static_cast<char*>(
        mmap(nullptr, kPage, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    if (page == MAP_FAILED) {
        outcome.err = Printable(input) + ": thumbnail: " + strerror(errno) + "\n";
        return outcome;
    }
    const SandboxLimits limits = LimitsFor(maxPixels, file.input.size(), size);
    const SandboxOutcome sandbox = RunSandboxed(out.descriptor(), limits, [&] {
        int answer = 1;
        try {
            answer = guarded();
        } catch (...) {
            _exit(1);
        }
        const size_t length = std::min(said.size(), kPage - 1);
        memcpy(page, said.data(), length);
        page[length] = '\0';
        return answer;
    });
    // Whatever the child left there, the parent reads no further than the
    // page and prints nothing a terminal would take as a command.
    said = ChildMessage(page, kPage);
    munmap(page, kPage);
    if (!sandbox.ran) {
        outcome.err = Printable(input) + ": thumbnail: " + sandbox.error + "\n";
        return outcome;
    }
    if (sandbox.interrupted) return outcome;  // abandoned, the target as it was
    if (sandbox.timedOut) {
        said += Printable(input) + ": thumbnail: the decoder took more than " +
                std::to_string(limits.wallSeconds) + " s and was stopped\n";
    } else if (sandbox.signal == SIGXCPU) {
        said += Printable(input) + ": thumbnail: the decoder used up its " +
                std::to_string(limits.cpuSeconds) +
                " s of processor time; --max-pixels N raises it\n";
    } else if (sandbox.signal == SIGSYS) {
        said +=
            Printable(input) + ": thumbnail: the decoder made a system call the sandbox forbids\n";
    } else if (sandbox.signal) {
        said += Printable(input) + ": thumbnail: the decoder died of signal " +
                std::to_string(sandbox.signal) + " (" + strsignal(sandbox.signal) + ")\n";
    }
    const int status = sandbox.signal ? 1 : sandbox.exitCode;
#endif
    if (Interrupted()) return outcome;  // abandoned, the target as it was
    if (const char* trouble = file.input.Trouble()) {
        outcome.err = Printable(input) + ": read: " + trouble + "\n";
        return outcome;
    }
#if !defined(_WIN32)
    // No preview to show: the desktop's other thumbnailer for the type gets
    // the file, as it would have without Vellum, unless the user is strict.
    // Standard input is read already: there is nothing left to hand on.
    if (status == kNoPreviewStatus && !strict && input != "-" && !Interrupted()) {
        out.Abandon();
        const HandOverResult handed = HandOver(input, output, size);
        if (handed.tried) {
            outcome.status = handed.status;
            outcome.err = handed.status ? said + handed.said : "";
            return outcome;
        }
    }
#endif
    if (status != 0) {
        outcome.err = said;
        return outcome;
    }
    if (Interrupted()) return outcome;  // abandoned, the target as it was
    if (!out.Commit(&error)) {
        outcome.err = Printable(input) + ": write " + Printable(output) + ": " + error + "\n";
        return outcome;
    }
    outcome.status = 0;
    return outcome;
}

#if !defined(_WIN32)
// A thumbnail of a batch, made by this program run again on the one file:
// a process with threads must not fork a child that goes on running (a lock
// another thread held at the fork stays held in the child, and waiting for
// it is a system call the confinement forbids), but it may start a program.
// Its lines come back through a pipe, to be printed in their turn.
// It is given the batch's folder, not the output's name, so that it too
// replaces an empty file there rather than writing into it.
Outcome ThumbnailSpawned(const Options& options, const std::string& input,
                         const std::string& folder, int32_t size, bool strict, uint64_t maxPixels) {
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
    // The run learns whose it is, to end with this process (see below).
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
#endif

}  // namespace

int CommandThumbnail(const Options& options, const std::vector<std::string>& args) {
#if !defined(_WIN32)
    EndWithBatch();
#endif
    int32_t size = kDefaultThumbnailSize;
    unsigned jobs = DefaultJobs();
    std::string folder;
    bool strict = false;
    uint64_t maxPixels = kDefaultMaxPixels;
    FileArguments named;
    for (size_t i = 0; i < args.size(); ++i) {
        if (named.Take(args, &i)) continue;
        const std::string& arg = args[i];
        if ((arg == "-s" || arg == "--size") && i + 1 < args.size()) {
            char* end = nullptr;
            const long value = strtol(args[++i].c_str(), &end, 10);
            if (*end || value < 1 || value > 65535) {
                fprintf(stderr, "vellum thumbnail: -s takes a size from 1 to 65535\n");
                return 2;
            }
            size = int32_t(value);
        } else if (arg == "-j" && i + 1 < args.size()) {
            if (!ParseJobs(args[++i], &jobs)) {
                fprintf(stderr, "vellum thumbnail: -j takes a number of threads from 1\n");
                return 2;
            }
        } else if (arg == "-o" && i + 1 < args.size()) {
            folder = args[++i];
        } else if (arg == "--strict") {
            strict = true;
        } else if (arg == "--max-pixels" && i + 1 < args.size()) {
            if (!ParseMaxPixels(args[++i], &maxPixels)) {
                fprintf(stderr,
                        "vellum thumbnail: --max-pixels takes a number of pixels (0: no limit)\n");
                return 2;
            }
        } else {
            fprintf(stderr, "vellum thumbnail: unknown option %s\n%s", Printable(arg).c_str(),
                    kUsage);
            return 2;
        }
    }
    std::string listError;
    if (!named.Check(&listError)) {
        fprintf(stderr, "%s\n", listError.c_str());
        return 2;
    }
    const std::vector<std::string>& names = named.files();
    // INPUT OUTPUT, as a desktop's thumbnailer entry gives them; or inputs
    // and -o FOLDER/, each thumbnail named after its input.
    std::vector<std::string> inputs, outputs;
    if (folder.empty() && names.size() == 2 && named.allNamed()) {
        inputs = {names[0]};
        outputs = {names[1]};
    } else if (!folder.empty() && !names.empty() && folder != "-") {
        inputs = names;
        outputs = OutputNames(inputs, folder, true, ".png");
    } else {
        fputs(kUsage, stderr);
        return 2;
    }
    const std::vector<std::string> problems = OutputProblems(inputs, outputs);
    for (const std::string& problem : problems)
        fprintf(stderr, "vellum thumbnail: %s; nothing written\n", Printable(problem).c_str());
    if (!problems.empty()) return 2;
    if (!folder.empty() && !IsDirectory(folder) && !MakeDirectory(folder)) {
        fprintf(stderr, "vellum thumbnail: cannot make folder %s: %s\n", Printable(folder).c_str(),
                strerror(errno));
        return 1;
    }

    PluginLibrary plugin;
    if (!LoadPlugin(plugin, options)) return 1;
    CatchInterrupts();
    const int status = RunBatch(inputs.size(), jobs, inputs[0], [&](size_t i, ProgressBar*) {
        Outcome outcome;
        try {
#if defined(_WIN32)
            outcome = ThumbnailOne(plugin, options, inputs[i], outputs[i], size, strict,
                                   folder.empty(), maxPixels);
#else
            outcome = inputs.size() == 1
                          ? ThumbnailOne(plugin, options, inputs[i], outputs[i], size, strict,
                                         folder.empty(), maxPixels)
                          : ThumbnailSpawned(options, inputs[i], folder, size, strict, maxPixels);
#endif
        } catch (const std::bad_alloc&) {
            outcome = {std::string(), Printable(inputs[i]) + kOutOfMemory, 1};
        } catch (const std::length_error&) {
            outcome = {std::string(), Printable(inputs[i]) + kOutOfMemory, 1};
        }
        if (outcome.status == 0 && !folder.empty())
            outcome.out = Printable(inputs[i]) + " -> " + Printable(outputs[i]) + "\n";
        return outcome;
    });
    if (Interrupted()) {
        fprintf(stderr, "vellum thumbnail: interrupted\n");
        return 130;
    }
    return status;
}
