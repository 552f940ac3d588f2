// SPDX-License-Identifier: MIT
// Files dropped onto vellum.exe in Explorer: Windows starts it with their
// names as its only arguments, in a console of its own.
#pragma once

#include <string>
#include <vector>

#include "host/session/options.h"

// Whether the first argument, which is no command, names a file or folder
// that is there: the arguments are then files to show.
bool AreDroppedFiles(const std::string& first);
// Decodes each file to a PNG beside it (picture.eps -> picture.png), each
// with its line as decode gives it; answers the worst exit status. When the
// console is vellum.exe's alone, it stays open until a key is pressed.
int CommandDropped(const Options& options, const std::vector<std::string>& files);
