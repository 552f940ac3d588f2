// SPDX-License-Identifier: MIT

#include "host/batch.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "host/file_system.h"
#include "host/interrupt.h"

namespace {

// Only a console shows a bar: Windows counts the NUL device as a character
// device, so _isatty alone would have the bar drawn into nothing.
bool StderrIsConsole() {
#if defined(_WIN32)
    DWORD mode;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
#else
    return isatty(STDERR_FILENO) != 0;
#endif
}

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

ProgressBar::ProgressBar(std::string label) : label_(std::move(label)), shown_(StderrIsConsole()) {}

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

unsigned DefaultJobs() {
    const unsigned processors = std::thread::hardware_concurrency();
    return processors ? processors : 1;
}

bool ParseJobs(const std::string& value, unsigned* jobs) {
    char* end = nullptr;
    const long count = strtol(value.c_str(), &end, 10);
    if (value.empty() || *end || count < 1 || count > 4096) return false;
    *jobs = unsigned(count);
    return true;
}

namespace {

void Print(const Outcome& outcome) {
    fputs(outcome.out.c_str(), stdout);
    fflush(stdout);
    fputs(outcome.err.c_str(), stderr);
}

}  // namespace

int RunBatch(size_t count, unsigned jobs, const std::string& single,
             const std::function<Outcome(size_t, ProgressBar*)>& work) {
    if (count == 1) {
        ProgressBar bar(single);
        const Outcome outcome = work(0, &bar);
        Print(outcome);
        return outcome.status;
    }
    std::vector<Outcome> outcomes(count);
    std::vector<char> finished(count, 0);
    size_t printed = 0;
    int status = 0;
    std::mutex lock;
    std::atomic<size_t> next{0};
    ProgressBar bar("");
    bar.Update(0, int64_t(count), "files");
    auto worker = [&] {
        for (size_t i; !Interrupted() && (i = next++) < count;) {
            Outcome outcome = work(i, nullptr);
            std::lock_guard<std::mutex> guard(lock);
            outcomes[i] = std::move(outcome);
            finished[i] = 1;
            if (!finished[printed]) continue;
            bar.Clear();
            for (; printed < count && finished[printed]; ++printed) {
                Print(outcomes[printed]);
                status |= outcomes[printed].status;
                outcomes[printed] = Outcome();
            }
            bar.Update(int64_t(printed), int64_t(count), "files");
        }
    };
    std::vector<std::thread> workers;
    const size_t threads = std::min<size_t>(jobs, count);
    for (size_t t = 1; t < threads; ++t) workers.emplace_back(worker);
    worker();
    for (std::thread& worker : workers) worker.join();
    bar.Clear();
    // After an interruption, what was finished beyond a file never started.
    for (; printed < count; ++printed) {
        if (!finished[printed]) continue;
        Print(outcomes[printed]);
        status |= outcomes[printed].status;
    }
    return status;
}
