// SPDX-License-Identifier: MIT

#include "tests/support/scratch.h"

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

namespace fixture {

std::filesystem::path ScratchPath(const std::string& name) {
#if defined(_WIN32)
    const int id = _getpid();
#else
    const int id = int(getpid());
#endif
    std::string safe = name;
    for (char& c : safe)
        if (c == '/' || c == '\\') c = '_';
    return std::filesystem::temp_directory_path() / ("vellum-" + std::to_string(id) + "-" + safe);
}

}  // namespace fixture
