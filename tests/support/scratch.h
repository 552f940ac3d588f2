// SPDX-License-Identifier: MIT
// Files for tests. Scratch paths are in the system's temporary folder,
// named for this process, so test programs of several builds or worktrees
// running at once never share one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace fixture {

std::filesystem::path ScratchPath(const std::string& name);

// A file created or emptied for writing, as a descriptor; -1 with errno set
// when it cannot be.
int OpenForWriting(const std::string& path);

// The whole file in one buffer. Answers false and says why in `error`.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error);

}  // namespace fixture
