// vellum thumbnail: page 0 reduced as its rows come into a PNG, the decode
// confined on Linux.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/commands.h"
#include "host/output_file.h"
#include "host/thumbnail.h"
#if !defined(_WIN32)
#include <csignal>

#include "host/sandbox.h"
#endif

int CommandThumbnail(const Options& options, const std::vector<std::string>& args) {
    int32_t size = kDefaultThumbnailSize;
    std::vector<std::string> names;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if ((arg == "-s" || arg == "--size") && i + 1 < args.size()) {
            char* end = nullptr;
            const long value = strtol(args[++i].c_str(), &end, 10);
            if (*end || value < 1 || value > 65535) {
                fprintf(stderr, "vellum thumbnail: -s takes a size from 1 to 65535\n");
                return 2;
            }
            size = int32_t(value);
        } else if (arg.size() > 1 && arg[0] == '-') {
            fprintf(stderr, "vellum thumbnail: unknown option %s\n%s", arg.c_str(), kUsage);
            return 2;
        } else {
            names.push_back(arg);
        }
    }
    if (names.size() != 2) {
        fputs(kUsage, stderr);
        return 2;
    }
    const std::string& input = names[0];
    const std::string& output = names[1];

    PluginLibrary plugin;
    if (!LoadPlugin(plugin, options)) return 1;
    HostFile file;
    file.path = input;
    std::string error;
    if (!file.Load(options, &error)) {
        fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // The buffer is set before any write, so that stdio needs nothing more
    // of the system once the decode is confined.
    std::vector<char> buffer(1 << 16);
    OutputFile out;
    if (!out.Open(output, &error)) {
        fprintf(stderr, "%s: write %s: %s\n", input.c_str(), output.c_str(), error.c_str());
        return 1;
    }
    setvbuf(out.stream(), buffer.data(), _IOFBF, buffer.size());

    const auto work = [&]() -> int {
        OpenImage image(plugin, file);
        int32_t result = image.Open();
        if (result != QXR_OK) {
            fprintf(stderr, "%s\n", CodeLine(input, "open", result).c_str());
            return 1;
        }
        const char* operation = "decode";
        result = WriteThumbnail(plugin, image.decoder(), size, out.stream(), &operation, &error);
        if (result == QXR_OK && fflush(out.stream()) != 0) {
            error = strerror(errno);
            result = kThumbnailWriteFailed;
        }
        if (result == kThumbnailWriteFailed) {
            fprintf(stderr, "%s: write %s: %s\n", input.c_str(), output.c_str(), error.c_str());
            return 1;
        }
        if (result != QXR_OK) {
            fprintf(stderr, "%s\n", CodeLine(input, operation, result).c_str());
            return 1;
        }
        return 0;
    };
#if defined(_WIN32)
    const int status = work();
#else
    const SandboxOutcome outcome = RunSandboxed(out.descriptor(), work);
    if (!outcome.ran) {
        fprintf(stderr, "%s: thumbnail: %s\n", input.c_str(), outcome.error.c_str());
        return 1;
    }
    if (outcome.signal == SIGSYS) {
        fprintf(stderr, "%s: thumbnail: the decoder made a system call the sandbox forbids\n",
                input.c_str());
    } else if (outcome.signal) {
        fprintf(stderr, "%s: thumbnail: the decoder died of signal %d (%s)\n", input.c_str(),
                outcome.signal, strsignal(outcome.signal));
    }
    const int status = outcome.signal ? 1 : outcome.exitCode;
#endif
    if (status != 0) return 1;
    if (!out.Commit(&error)) {
        fprintf(stderr, "%s: write %s: %s\n", input.c_str(), output.c_str(), error.c_str());
        return 1;
    }
    return 0;
}
