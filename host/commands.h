// SPDX-License-Identifier: MIT
// The host's commands, each given the arguments after its name.
#pragma once

#include <string>
#include <vector>

#include "host/error_line.h"
#include "host/file_list.h"
#include "host/open_image.h"
#include "host/options.h"
#include "host/plugin_loading.h"
#include "host/served_file.h"

extern const char kUsage[];

// What every command's parser says: "vellum info: unknown option -x" and the
// usage, answering the exit status 2; and the reason the files named cannot
// be taken (a list that cannot be read, say), answering false.
int UnknownOption(const char* command, const std::string& option);
bool FilesNamed(const FileArguments& named);

int CommandPlugin(const Options& options);
int CommandVersion(const Options& options);
int CommandAbout(const Options& options);
int CommandInfo(const Options& options, const std::vector<std::string>& args);
int CommandDecode(const Options& options, const std::vector<std::string>& args);
int CommandThumbnail(const Options& options, const std::vector<std::string>& args);
