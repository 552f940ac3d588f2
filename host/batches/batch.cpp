// SPDX-License-Identifier: MIT
// Batches: files on worker threads, their messages printed in the files' order.

#include "host/batches/batch.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "host/files/file_system.h"
#include "host/files/interrupt.h"

// Runs numbered pieces of work on several threads and prints what each has to say in number order.
// Workers, the calling thread among them, take the next number from an atomic counter and work
// without a lock. They then store the outcome under a mutex that also guards the printing, the
// tallies and the bar. Whoever fills the gap at the front prints everything that is ready behind
// it.
unsigned DefaultJobs() {
    const unsigned processors = std::thread::hardware_concurrency();
    return processors ? processors : 1;
}

bool ParseJobs(const std::string& value, unsigned* jobs) {
    char* end = nullptr;
    const long count = strtol(value.c_str(), &end, 10);
    // Text after the number leaves *end set, and a number too large for long comes back as a limit
    // outside 1 to 4096; *jobs is untouched on failure.
    if (value.empty() || *end || count < 1 || count > 4096) return false;
    *jobs = unsigned(count);
    return true;
}

namespace {

void Print(const Outcome& outcome) {
    fputs(outcome.out.c_str(), stdout);
    // stdout is flushed before stderr is written, so the two parts keep their order on a shared
    // terminal.
    fflush(stdout);
    fputs(outcome.err.c_str(), stderr);
}

}  // namespace

std::string BatchSummary(size_t count, size_t written, const std::vector<std::string>& failed) {
    // More names than fit a line are on the lines above, each in its turn.
    constexpr size_t kFewFailed = 5;
    std::string line = std::to_string(count) + " files: " + std::to_string(written) + " written, " +
                       std::to_string(failed.size()) + " failed";
    if (!failed.empty() && failed.size() <= kFewFailed) {
        for (size_t i = 0; i < failed.size(); ++i) line += (i ? ", " : " (") + Printable(failed[i]);
        line += ")";
    }
    // Must not go below zero: 10 files with 6 written and 1 failed leave 3.
    const size_t left = count - written - failed.size();
    if (left) line += ", " + std::to_string(left) + " not started";
    return line;
}

int RunBatch(size_t count, unsigned jobs, const std::string& single,
             const std::function<Outcome(size_t, ProgressBar*)>& work,
             const std::function<std::string(size_t)>& name) {
    if (count == 1) {
        ProgressBar bar(single);
        const Outcome outcome = work(0, &bar);
        Print(outcome);
        return outcome.status;
    }
    std::vector<Outcome> outcomes(count);
    std::vector<char> finished(count, 0);
    size_t printed = 0, written = 0;
    std::vector<std::string> failed;
    int status = 0;
    std::mutex lock;
    std::atomic<size_t> next{0};
    const auto report = [&](size_t i) {
        Print(outcomes[i]);
        status |= outcomes[i].status;
        if (outcomes[i].status == 0) {
            ++written;
        } else if (name) {
            failed.push_back(name(i));
        }
        // Frees the texts as soon as they are printed.
        outcomes[i] = Outcome();
    };
    ProgressBar bar("");
    bar.Update(0, int64_t(count), "files");
    auto worker = [&] {
        // Interrupted() is asked first, so no number is taken and then dropped.
        for (size_t i; !Interrupted() && (i = next++) < count;) {
            Outcome outcome = work(i, nullptr);
            std::lock_guard<std::mutex> guard(lock);
            outcomes[i] = std::move(outcome);
            finished[i] = 1;
            // This file is unprinted, so printed is at most i and in range. If 1 and 2 finish
            // before 0, they wait here and 0 prints all three.
            if (!finished[printed]) continue;
            bar.Clear();
            for (; printed < count && finished[printed]; ++printed) report(printed);
            bar.Update(int64_t(printed), int64_t(count), "files");
        }
    };
    std::vector<std::thread> workers;
    const size_t threads = std::min<size_t>(jobs, count);
    // Starts at 1 because the calling thread is a worker too.
    for (size_t t = 1; t < threads; ++t) workers.emplace_back(worker);
    worker();
    for (std::thread& worker : workers) worker.join();
    bar.Clear();
    // After an interruption, what was finished beyond a file never started.
    for (; printed < count; ++printed)
        if (finished[printed]) report(printed);
    if (name) fprintf(stderr, "%s\n", BatchSummary(count, written, failed).c_str());
    return status;
}
