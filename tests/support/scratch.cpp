// SPDX-License-Identifier: MIT

#include "tests/support/scratch.h"

#include <fcntl.h>
#include <sys/stat.h>

#if defined(_WIN32)
#include <io.h>
#include <process.h>
#else
#include <unistd.h>
#endif

#include "host/files/file_system.h"
#include "host/files/input_file.h"

namespace fixture {

// Gives tests a path in the temporary folder, a descriptor for writing and a way to read a file
// back whole. ScratchPath creates nothing, and turns slashes into underscores so that a name like
// Suite/0 stays one file name.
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

int OpenForWriting(const std::string& path) {
#if defined(_WIN32)
    // Without _O_BINARY, each newline written would become two bytes.
    return _wopen(Widen(path).c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY,
                  _S_IREAD | _S_IWRITE);
#else
    return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
#endif
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
    InputFile file;
    if (!file.Open(path, error)) return false;
    // A copy, so the bytes outlive `file`; a failed open leaves *bytes as it was.
    bytes->assign(file.data(), file.data() + file.size());
    return true;
}

}  // namespace fixture
