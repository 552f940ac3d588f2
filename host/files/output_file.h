// SPDX-License-Identifier: MIT
// Output files that appear whole or not at all: written under a temporary
// name in the target's folder and renamed over the target only once
// complete, so a failed or interrupted write leaves an existing file as it
// was and no partial file behind. "-" is standard output. A target that is
// a device, a pipe or a terminal is written straight through, as cp does;
// one that is a folder, a socket or a block device is refused.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Abandons the file unless it was committed.
    ~OutputFile();

    // Creates the temporary beside `path`, takes standard output for "-", or
    // opens a device or pipe. With `fillEmpty`, a target that exists and is
    // empty gets the finished file written into it (the caller that made it
    // may hold it open and read it there) instead of being replaced.
    // Answers false and says why in `error`.
    bool Open(const std::string& path, std::string* error, bool fillEmpty = false);
    FILE* stream() const { return stream_; }
    // The descriptor written to, for writers that cannot take a FILE*.
    int descriptor() const;
    const std::string& path() const { return path_; }
    const std::string& temporaryPath() const { return temporary_; }
    bool isStandardOutput() const { return standardOutput_; }
    // Written in order, without seeking: standard output, a device, a pipe.
    bool isSequential() const { return standardOutput_ || direct_; }

    // Flushes and closes the temporary and renames it over the target (or
    // copies it into the empty target), the replaced file's permissions
    // kept. On failure the temporary is removed and the target left as it
    // was.
    bool Commit(std::string* error);
    // Closes and removes the temporary; the target stays as it was.
    void Abandon();

private:
    bool FillTarget(std::string* error);

    std::string path_;
    std::string replaced_;  // the file the rename replaces: path_, or where its link leads
    std::string temporary_;
    FILE* stream_ = nullptr;
    bool standardOutput_ = false;
    bool direct_ = false;
    bool fill_ = false;
    uint64_t fillDevice_ = 0, fillFile_ = 0;
};

// The pictures the host writes.
enum class PictureFormat { kBmp, kPng };

// Why an existing `path` may not be replaced by a picture of `format`, in
// words to follow its name ("is an EPS file, not a PNG picture"); empty
// when it may: it does not exist, is empty (a desktop's service may have
// made it), is already such a picture, or is standard output, a device or a
// pipe. A careless command must never turn a document into a thumbnail.
std::string WhyNotReplaced(const std::string& path, PictureFormat format);

// The temporary's name for `name` (no folder) with the process's id and a
// counter: hidden, plainly a temporary, and never longer than the name
// itself once that is long, so it fits wherever the name does (counted in
// bytes, in UTF-16 units on Windows). Shared with the tests.
std::string TemporaryNameFor(const std::string& name, unsigned processId, unsigned attempt);
