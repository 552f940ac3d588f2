// SPDX-License-Identifier: MIT
// The host's file names are UTF-8 everywhere inside; on Windows they become
// UTF-16 only at the system's door, so any name a user can type works.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#if defined(_WIN32)
// UTF-8 to UTF-16 and back.
std::wstring Widen(const std::string& text);
std::string Narrow(const std::wstring& text);
#endif

// Opens an existing file for reading, the C runtime's descriptor; -1 with
// errno set on failure. A directory fails with EISDIR on every system.
int OpenForReading(const std::string& path);
// Writes all of `size` bytes at `offset`; false with errno set on failure.
bool WriteAt(int fd, uint64_t offset, const void* data, size_t size);
// Why the last file call failed, in the system's own words: strerror(errno),
// or on Windows the system's message for its error (FormatMessage), the
// words Windows users meet elsewhere, not the C runtime's POSIX texts.
std::string ErrorText();
// The same for an errno value the host decided on (EISDIR for a folder).
std::string ErrorText(int error);
#if defined(_WIN32)
// The system's message for a Windows error code, without its line end; a
// message that names what failed names `subject` (or "the file").
std::string SystemText(unsigned long code, const std::string& subject = std::string());
#endif
// Why the last write failed, as ErrorText, and on Windows a full disk where
// the C runtime has no errno for it (it calls a short write EINVAL).
std::string WriteError();
// Forgets the last error, before a call whose failure ErrorText() tells.
void ClearWriteError();
// Closes a descriptor opened by the host.
void CloseDescriptor(int fd);

// Which file a name or descriptor refers to, whatever its spelling: device
// and inode, or volume and file index on Windows.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t file = 0;
    bool known = false;
    bool operator==(const FileIdentity& other) const {
        return known && other.known && device == other.device && file == other.file;
    }
};
FileIdentity IdentityOfPath(const std::string& path);
FileIdentity IdentityOfDescriptor(int fd);

bool IsDirectory(const std::string& path);
// Whether standard output (1) or error (2) is a terminal or console a person
// reads: on Windows the NUL device, a character device too, is not.
bool IsConsole(int fd);
// Makes the folder, or answers true when it is already there.
bool MakeDirectory(const std::string& path);

// The name as a line of the host's output may show it: control characters
// (C0, DEL and C1) as \xHH, so that a name is always one line and cannot
// steer a terminal. Other bytes stay as they are.
std::string Printable(const std::string& name);
