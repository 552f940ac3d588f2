// SPDX-License-Identifier: MIT
// Commands: one reader for the options of every command.

#include "host/commands/command_line.h"

#include <algorithm>
#include <cstdio>

#include "host/files/file_system.h"

namespace {

// "vellum info: unknown option -x" and the usage; answers the exit status 2.
int UnknownOption(const char* command, const std::string& option, const char* usage) {
    fprintf(stderr, "vellum %s: unknown option %s\n%s", command, Printable(option).c_str(), usage);
    return 2;
}

}  // namespace

void CommandLine::Flag(std::initializer_list<const char*> names, std::function<void()> set) {
    options_.push_back(
        {std::vector<std::string>(names.begin(), names.end()), nullptr, std::move(set), nullptr});
}

void CommandLine::Value(std::initializer_list<const char*> names, const char* refusal,
                        std::function<bool(const std::string&)> take) {
    options_.push_back(
        {std::vector<std::string>(names.begin(), names.end()), refusal, nullptr, std::move(take)});
}

int CommandLine::Parse(const std::vector<std::string>& args, FileArguments* named) const {
    for (size_t i = 0; i < args.size(); ++i) {
        if (named->Take(args, &i)) continue;
        const std::string& arg = args[i];
        const auto option = std::find_if(options_.begin(), options_.end(), [&](const Option& o) {
            return std::find(o.names.begin(), o.names.end(), arg) != o.names.end() &&
                   (!o.refusal || i + 1 < args.size());
        });
        if (option == options_.end()) return UnknownOption(command_, arg, usage_);
        if (!option->refusal) {
            option->set();
        } else if (!option->take(args[++i])) {
            fprintf(stderr, "vellum %s: %s\n", command_, option->refusal);
            return 2;
        }
    }
    std::string error;
    if (named->Check(&error)) return 0;
    fprintf(stderr, "%s\n", error.c_str());
    return 2;
}
