// SPDX-License-Identifier: MIT
// The help texts: the whole of it (kUsage, for vellum --help and vellum
// help) and each command's own, for vellum help COMMAND and COMMAND --help.
#pragma once

#include <string>

extern const char kUsage[];

// The command's help, or null for a command there is none of.
const char* CommandHelp(const std::string& command);

// The line of a usage error, then how to get help, on standard error;
// answers the exit status 2.
int UsageError(const std::string& line);
