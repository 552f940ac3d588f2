// SPDX-License-Identifier: MIT
// vellum: a command-line host that loads the plug-in like a viewer does and
// turns EPS previews into BMP or PNG files.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/commands/commands.h"
#include "host/commands/dropped_files.h"
#include "host/files/file_system.h"
#include "host/previews/preview_host.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// Takes --plugin PATH, --chunk N or --trickle N at args[*i]; answers false
// when args[*i] is none of them. A bad value sets *status.
bool TakeGlobalOption(const std::vector<std::string>& args, size_t* i, Options* options,
                      int* status) {
    const std::string& arg = args[*i];
    if (arg != "--plugin" && arg != "--chunk" && arg != "--trickle") return false;
    if (*i + 1 >= args.size()) {
        *status = UsageError("vellum: " + arg + " needs a value");
        return true;
    }
    const std::string& value = args[++*i];
    if (arg == "--plugin") {
        options->plugin = value;
        return true;
    }
    char* end = nullptr;
    const unsigned long long chunk = strtoull(value.c_str(), &end, 10);
    if (*end || chunk == 0 || chunk > UINT32_MAX) {
        *status = UsageError("vellum: " + arg + " takes a byte count above 0");
    }
    (arg == "--chunk" ? options->chunk : options->trickle) = uint32_t(chunk);
    return true;
}

// vellum help [COMMAND]: the whole help, or the command's.
int Help(const std::vector<std::string>& topics) {
    if (topics.empty()) {
        fputs(kUsage, stdout);
        return 0;
    }
    const char* help = CommandHelp(topics[0]);
    if (topics.size() > 1 || !help)
        return UsageError("vellum help: no command " + Printable(topics.back()));
    fputs(help, stdout);
    return 0;
}

int Run(const std::vector<std::string>& args) {
    Options options;
    std::string command;
    std::vector<std::string> rest;
    int status = 0;
    bool version = false;
    // Options that apply to every command may stand before or after it.
    for (size_t i = 0; i < args.size() && status == 0; ++i) {
        // After "--" every word is the command's, a file's name.
        if (args[i] == "--" && !command.empty()) {
            rest.insert(rest.end(), args.begin() + long(i), args.end());
            break;
        }
        if (args[i] == "--") continue;
        if (TakeGlobalOption(args, &i, &options, &status)) continue;
        if (command.empty() && (args[i] == "-h" || args[i] == "--help")) {
            fputs(kUsage, stdout);
            return 0;
        }
        if (command.empty() && args[i] == "--version") {
            version = true;
            continue;
        }
        if (command.empty()) {
            command = args[i];
        } else {
            rest.push_back(args[i]);
        }
    }
    if (status) return status;
    if (version) return CommandVersion(options);
    if (command.empty()) return UsageError("vellum: no command given");
    // COMMAND --help, anywhere among the options.
    for (const std::string& arg : rest) {
        if (arg == "--") break;
        if ((arg == "-h" || arg == "--help") && CommandHelp(command)) return Help({command});
    }
    if (command == "help") return Help(rest);
    if (command == "plugin") return CommandPlugin(options);
    if (command == "info") return CommandInfo(options, rest);
    if (command == "decode") return CommandDecode(options, rest);
    if (command == "thumbnail") return CommandThumbnail(options, rest);
    if (command == "about") return CommandAbout(options);
    if (AreDroppedFiles(command)) {
        rest.insert(rest.begin(), command);
        return CommandDropped(options, rest);
    }
    return UsageError("vellum: unknown command " + Printable(command));
}

// Whatever runs out of memory outside a file's work still ends the host
// with a line of its own.
int RunCaught(const std::vector<std::string>& args) {
    try {
        return Run(args);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    fputs("vellum: out of memory\n", stderr);
    return 1;
}

}  // namespace

#if defined(_WIN32)
// The command line as the system holds it, UTF-16, so that any file name
// arrives whole; UTF-8 from here on.
extern "C" int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(Narrow(argv[i]));
    // A console shows the UTF-8 names as they are while the host runs, and
    // gets its own code page back after.
    const UINT codePage = GetConsoleOutputCP();
    if (codePage) SetConsoleOutputCP(CP_UTF8);
    const int status = RunCaught(args);
    if (codePage) SetConsoleOutputCP(codePage);
    return status;
}
#else
int main(int argc, char** argv) {
    // Past a file size limit (ulimit -f) a write fails with EFBIG, which is
    // that file's failure, instead of the signal ending the whole batch.
    signal(SIGXFSZ, SIG_IGN);
    // The confined reader ends as a confined child does, with no exit handlers.
    if (argc == 6 && strcmp(argv[1], kPreviewReaderMode) == 0)
        _exit(RunPreviewReader(argv[2], argv[3], argv[4], argv[5]));
    return RunCaught(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
