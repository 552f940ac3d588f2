// SPDX-License-Identifier: MIT
// The host's commands, each given the arguments after its name.
#pragma once

#include <string>
#include <vector>

#include "host/served_file.h"

extern const char kUsage[];

int CommandDecode(const Options& options, const std::vector<std::string>& args);
int CommandThumbnail(const Options& options, const std::vector<std::string>& args);
