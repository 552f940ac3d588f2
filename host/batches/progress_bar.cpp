// SPDX-License-Identifier: MIT
// Batches: the progress bar on a console or terminal.

#include "host/batches/progress_bar.h"

#include <cstdio>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "host/files/file_system.h"

namespace {

// The whole line in one write: the C runtime writes an unbuffered stream a
// byte per call. A console takes UTF-16, so any file name shows.
void WriteStderr(const char* text, size_t length) {
#if defined(_WIN32)
    const std::wstring wide = Widen(std::string(text, length));
    DWORD written;
    WriteConsoleW(GetStdHandle(STD_ERROR_HANDLE), wide.data(), DWORD(wide.size()), &written,
                  nullptr);
#else
    fwrite(text, 1, length, stderr);
    fflush(stderr);
#endif
}

}  // namespace

ProgressBar::ProgressBar(std::string label) : label_(std::move(label)), shown_(IsConsole(2)) {}

void ProgressBar::Update(int64_t done, int64_t total, const char* unit) {
    if (!shown_ || total <= 0) return;
    const int percent = int(done * 100 / total);
    if (percent == lastPercent_ && !unit) return;
    lastPercent_ = percent;
    char bar[31];
    const int filled = percent * 30 / 100;
    for (int i = 0; i < 30; ++i) bar[i] = i < filled ? '#' : '.';
    bar[30] = '\0';
    std::string line(label_.size() + 80, '\0');
    int length;
    if (unit) {
        length = snprintf(&line[0], line.size(), "\r[%s] %lld/%lld %s", bar, (long long)done,
                          (long long)total, unit);
    } else {
        length = snprintf(&line[0], line.size(), "\r%s [%s] %3d%%", label_.c_str(), bar, percent);
    }
    if (length <= 0) return;
    line.resize(std::min(size_t(length), line.size() - 1));
    // Padded over the longer line before, since no terminal control is
    // sure to be understood (a Windows console takes none by default).
    const size_t drawn = line.size() - 1;
    if (drawn < drawnLength_) line.append(drawnLength_ - drawn, ' ');
    drawnLength_ = std::max(drawnLength_, drawn);
    WriteStderr(line.data(), line.size());
}

void ProgressBar::Clear() {
    if (!shown_ || lastPercent_ < 0) return;
    std::string blank = "\r" + std::string(drawnLength_, ' ') + "\r";
    WriteStderr(blank.data(), blank.size());
}
