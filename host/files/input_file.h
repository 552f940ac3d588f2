// SPDX-License-Identifier: MIT
// An input file as the plug-in is served it: the file mapped where the
// system can map it, so no byte is copied; read into memory otherwise
// (pipes, standard input given as "-").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/files/file_system.h"

// What to say of a file that Shortened(), or that otherwise Changed().
extern const char kShortenedMessage[];
extern const char kChangedMessage[];

class InputFile {
public:
    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    // Answers false and says why in `error` (the system's own words where
    // it has them).
    bool Open(const std::string& path, std::string* error);
    void Close();

    const uint8_t* data() const { return data_; }
    uint32_t size() const { return size_; }
    bool mapped() const { return mapping_ != nullptr; }
    // The mapped file's own descriptor, for a reader in another process to
    // map it too rather than be sent a copy; -1 when there is none.
    int descriptor() const { return fd_; }
    const FileIdentity& identity() const { return identity_; }
    // True when the file became shorter than it was at open while mapped:
    // the bytes it lost read as zeros from then on, so what was decoded
    // from them is worthless. Asks the system for the file's size.
    bool Shortened() const;
    // True when a read of the mapping found pages the file had lost. No
    // system call: the one check a confined decoder can make. A file cut
    // within its last page reads as zeros without losing a page, which
    // only Shortened() sees.
    bool LostPages() const;
    // True when the mapped file was written to since it was opened: its
    // size, modification or change time differ, so the bytes decoded may
    // mix old and new. Asks the system.
    bool Changed() const;
    // What to say of the file when it Shortened() or Changed() while it
    // was read; null when it did neither.
    const char* Trouble() const;

private:
    const uint8_t* data_ = nullptr;
    uint32_t size_ = 0;
    std::vector<uint8_t> bytes_;
    void* mapping_ = nullptr;
    size_t mappedLength_ = 0;
    int slot_ = -1;
    int fd_ = -1;  // kept open while mapped, to see the file change
    FileIdentity identity_;
    // Size and times at opening, in the system's units.
    uint64_t stamp_[3] = {0, 0, 0};
};
