// SPDX-License-Identifier: MIT
// Scratch paths for tests that write files: in the system's temporary
// folder, named for this process, so test programs of several builds or
// worktrees running at once never share one.
#pragma once

#include <filesystem>
#include <string>

namespace fixture {

std::filesystem::path ScratchPath(const std::string& name);

}  // namespace fixture
