// SPDX-License-Identifier: MIT
// One reader for the options of every command: each option is named once
// with what it takes, and every refusal is printed the same way.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "host/files/file_list.h"

// A whole number from `low` to `high`, written in decimal with nothing
// before or after it: an option's value as people type it.
bool ParseWholeNumber(const std::string& text, long low, long high, long* value);

class CommandLine {
public:
    // A refusal's line is followed by where help is (the usage is not
    // printed: it would scroll the line away).
    CommandLine(const char* command, const char* /*usage*/) : command_(command) {}

    // An option on its own.
    void Flag(std::initializer_list<const char*> names, std::function<void()> set);
    // An option with the word after it as its value. `take` answers false
    // for a value it refuses, and the command says "vellum decode: " and
    // `refusal`. Without a word after it, it says the option needs a value.
    void Value(std::initializer_list<const char*> names, const char* refusal,
               std::function<bool(const std::string&)> take);

    // Reads the command's arguments: its options, and its files into
    // `named`. Answers 0, or the exit status after the line that says why.
    int Parse(const std::vector<std::string>& args, FileArguments* named) const;

private:
    struct Option {
        std::vector<std::string> names;
        const char* refusal;  // null for a flag
        std::function<void()> set;
        std::function<bool(const std::string&)> take;
    };

    const char* command_;
    std::vector<Option> options_;
};
