// SPDX-License-Identifier: MIT
// Files dropped onto vellum.exe: each decoded to a PNG beside it.

#include "host/commands/dropped_files.h"

#include <cstdio>

#include "host/commands/commands.h"
#include "host/files/file_system.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

// The name with its extension, if any, replaced by .png.
std::string PngBeside(const std::string& file) {
    const size_t slash = file.find_last_of("/\\:");
    const size_t dot = file.find_last_of('.');
    const bool hasExtension =
        dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    return (hasExtension ? file.substr(0, dot) : file) + ".png";
}

#if defined(_WIN32)
// A console that Windows opened for this program alone (started from
// Explorer) closes as the program ends, before anyone reads it: it waits
// for a key. A console shared with a command prompt, or none, does not.
void KeepOwnConsoleOpen() {
    DWORD processes[2];
    if (GetConsoleProcessList(processes, 2) != 1) return;
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &mode)) return;
    fputs("Press any key to close this window.\n", stderr);
    fflush(stderr);
    FlushConsoleInputBuffer(input);
    INPUT_RECORD record;
    DWORD read = 0;
    while (ReadConsoleInputW(input, &record, 1, &read) && read == 1) {
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) break;
    }
}
#else
void KeepOwnConsoleOpen() {}
#endif

}  // namespace

bool AreDroppedFiles(const std::string& first) {
#if defined(_WIN32)
    return !first.empty() && first[0] != '-' &&
           GetFileAttributesW(Widen(first).c_str()) != INVALID_FILE_ATTRIBUTES;
#else
    (void)first;
    return false;
#endif
}

int CommandDropped(const Options& options, const std::vector<std::string>& files) {
    int status = 0;
    for (const std::string& file : files) {
        const int one = CommandDecode(options, {"-o", PngBeside(file), "--", file});
        if (one > status) status = one;
    }
    fflush(stdout);
    KeepOwnConsoleOpen();
    return status;
}
