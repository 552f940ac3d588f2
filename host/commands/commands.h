// SPDX-License-Identifier: MIT
// The host's commands, each given the arguments after its name.
#pragma once

#include <string>
#include <vector>

#include "host/commands/command_line.h"
#include "host/commands/help.h"
#include "host/session/error_line.h"
#include "host/session/open_image.h"
#include "host/session/options.h"
#include "host/session/plugin_loading.h"
#include "host/session/served_file.h"

// One entry point for each command, answering an int that CommandDecode uses as the exit status.
// Three of them take the command's own arguments besides the options, which all of them receive
// read-only.
int CommandPlugin(const Options& options);
int CommandVersion(const Options& options);
int CommandAbout(const Options& options);
int CommandInfo(const Options& options, const std::vector<std::string>& args);
int CommandDecode(const Options& options, const std::vector<std::string>& args);
int CommandThumbnail(const Options& options, const std::vector<std::string>& args);
