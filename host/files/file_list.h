// SPDX-License-Identifier: MIT
// The files a command is given: its arguments, each pattern expanded on
// Windows as its programs do there, and lists of names read from a file or
// standard input, so that batches of any size work on both systems.
#pragma once

#include <string>
#include <vector>

// Adds one file argument. On Windows, where the command line reaches the
// program unexpanded, a name whose last part holds * or ? becomes the files
// the system matches with it (in order of their names, ignoring case), or
// stays as it is when none does. Elsewhere the shell has expanded it.
// Answers true when it put the argument itself, false when it expanded it.
bool AddFileArgument(const std::string& argument, std::vector<std::string>* files);

// Adds the names listed in `list` ("-": standard input): one a line, or
// separated by NUL characters when the list holds any (find -print0).
// Empty entries are skipped, a line's closing carriage return dropped.
// Answers false with the line to print in `error`.
bool AddListedFiles(const std::string& list, std::vector<std::string>* files, std::string* error);

// A command's file arguments as its option loop meets them: "--" ends the
// options, "--files-from LIST" adds the names listed, any other argument
// that is not an option (or is "-") is a file.
class FileArguments {
public:
    // Takes args[*i] (and the list's name after --files-from) when it is
    // one of those; false leaves it to the command's own options.
    bool Take(const std::vector<std::string>& args, size_t* i);
    // Answers false with the line to print in `error` when a list could not
    // be read, or when standard input is both a list and a file.
    bool Check(std::string* error) const;
    const std::vector<std::string>& files() const { return files_; }
    // True when every file was named on the command line as it stands, none
    // by a list or a pattern: only such a name may be taken for an output.
    bool allNamed() const { return allNamed_; }

private:
    std::vector<std::string> files_;
    std::string error_;
    bool ended_ = false;
    bool listOnStandardInput_ = false;
    bool allNamed_ = true;
};
