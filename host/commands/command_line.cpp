// SPDX-License-Identifier: MIT
// Commands: one reader for the options of every command.

#include "host/commands/command_line.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "host/commands/help.h"
#include "host/files/file_system.h"

namespace {

// "vellum info: unknown option -x" and where help is; answers the exit status 2.
int UnknownOption(const char* command, const std::string& option) {
    // Printable puts the option into a form fit for the terminal, since it is text the user typed.
    return UsageError(std::string("vellum ") + command + ": unknown option " + Printable(option));
}

}  // namespace

// The null refusal is what marks the entry as a flag: Parse tests it to choose between `set` and
// `take`.
void CommandLine::Flag(std::initializer_list<const char*> names, std::function<void()> set) {
    options_.push_back(
        {std::vector<std::string>(names.begin(), names.end()), nullptr, std::move(set), nullptr});
}

// `refusal` must not be null, or Parse would treat the option as a flag and call its empty `set`.
// An empty string is fine for an option whose `take` accepts everything, as decode's -o does.
void CommandLine::Value(std::initializer_list<const char*> names, const char* refusal,
                        std::function<bool(const std::string&)> take) {
    options_.push_back(
        {std::vector<std::string>(names.begin(), names.end()), refusal, nullptr, std::move(take)});
}

bool ParseWholeNumber(const std::string& text, long low, long high, long* value) {
    // strtol would skip leading blanks and accept a sign, so the first character has to be a
    // digit: " 5" and "+5" are refused here.
    if (text.empty() || !isdigit(static_cast<unsigned char>(text[0]))) return false;
    char* end = nullptr;
    const long read = strtol(text.c_str(), &end, 10);
    // strtol stops at the first character that is no digit: for "12px" `end` points at the p, and
    // the value is refused. `*value` is left as it was on every refusal.
    if (*end || read < low || read > high) return false;
    *value = read;
    return true;
}

int CommandLine::Parse(const std::vector<std::string>& args, FileArguments* named) const {
    for (size_t i = 0; i < args.size(); ++i) {
        // The file arguments get the first look at each word, and the index goes by pointer so
        // that Take can move it on.
        if (named->Take(args, &i)) continue;
        const std::string& arg = args[i];
        const auto option = std::find_if(options_.begin(), options_.end(), [&](const Option& o) {
            return std::find(o.names.begin(), o.names.end(), arg) != o.names.end();
        });
        // Parsing stops at the first refusal, but the callbacks of the options before it have
        // already run.
        if (option == options_.end()) return UnknownOption(command_, arg);
        const std::string said = std::string("vellum ") + command_ + ": ";
        if (!option->refusal) {
            option->set();
        } else if (i + 1 >= args.size()) {
            return UsageError(said + Printable(arg) + " needs a value" +
                              (*option->refusal ? std::string(": ") + option->refusal : ""));
        } else if (!option->take(args[++i])) {
            // The word after the option is taken whatever it looks like: in "--page -1" the -1 is
            // the value to refuse, not another option.
            return UsageError(said + option->refusal);
        }
    }
    std::string error;
    // The check waits for the last argument, when all the files are known.
    if (named->Check(&error)) return 0;
    fprintf(stderr, "%s\n", error.c_str());
    return 2;
}
