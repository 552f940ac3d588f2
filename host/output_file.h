// SPDX-License-Identifier: MIT
// Output files that appear whole or not at all: written under a temporary
// name in the target's folder and renamed over the target only once
// complete, so a failed or interrupted write leaves an existing file as it
// was and no partial file behind. "-" is standard output.
#pragma once

#include <cstdio>
#include <string>

class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Abandons the file unless it was committed.
    ~OutputFile();

    // Creates the temporary beside `path`, or takes standard output for "-".
    // Answers false and says why in `error`.
    bool Open(const std::string& path, std::string* error);
    FILE* stream() const { return stream_; }
    // The temporary's descriptor, for writers that cannot take a FILE*.
    int descriptor() const;
    const std::string& path() const { return path_; }
    const std::string& temporaryPath() const { return temporary_; }
    bool isStandardOutput() const { return standardOutput_; }

    // Flushes and closes the temporary and renames it over the target.
    // On failure the temporary is removed and the target left as it was.
    bool Commit(std::string* error);
    // Closes and removes the temporary; the target stays as it was.
    void Abandon();

private:
    std::string path_;
    std::string temporary_;
    FILE* stream_ = nullptr;
    bool standardOutput_ = false;
};
