// SPDX-License-Identifier: MIT
// Files: the system's file calls, UTF-8 names on either system.

#include "host/files/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#if defined(_WIN32)
#include <direct.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#if defined(_WIN32)
std::wstring Widen(const std::string& text) {
    if (text.empty()) return std::wstring();
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring wide(size_t(size > 0 ? size : 0), L'\0');
    if (size > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), &wide[0], size);
    return wide;
}

std::string Narrow(const std::wstring& text) {
    if (text.empty()) return std::string();
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string narrow(size_t(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), &narrow[0], size, nullptr,
                            nullptr);
    return narrow;
}

namespace {

FileIdentity IdentityOfHandle(HANDLE handle) {
    FileIdentity identity;
    BY_HANDLE_FILE_INFORMATION information;
    if (handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, &information)) {
        identity.device = information.dwVolumeSerialNumber;
        identity.file = uint64_t(information.nFileIndexHigh) << 32 | information.nFileIndexLow;
        identity.known = true;
    }
    return identity;
}

}  // namespace

namespace {

// "An operation is not supported on a directory." (MinGW's headers lack it.)
constexpr DWORD kDirectoryNotSupported = 336;

}  // namespace

std::string SystemText(unsigned long code, const std::string& subject) {
    wchar_t text[512] = L"";
    if (!FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                        DWORD(code), 0, text, sizeof text / sizeof text[0], nullptr)) {
        // Windows' own text, where a system (Wine) has none for it.
        if (code == kDirectoryNotSupported) return "An operation is not supported on a directory.";
        return "error " + std::to_string(code);
    }
    std::string said = Narrow(text);
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r' || said.back() == ' '))
        said.pop_back();
    // Some messages name what failed as %1 ("%1 is not a valid Win32 application.").
    const std::string name = subject.empty() ? "the file" : subject;
    for (size_t at = said.find("%1"); at != std::string::npos;
         at = said.find("%1", at + name.size()))
        said.replace(at, 2, name);
    return said;
}

namespace {

// The Windows error for an errno the C runtime or the host set without one.
DWORD CodeOf(int error) {
    switch (error) {
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case EACCES:
            return ERROR_ACCESS_DENIED;
        case EISDIR:
            return kDirectoryNotSupported;
        case EEXIST:
            return ERROR_FILE_EXISTS;
        case ENOSPC:
            return ERROR_DISK_FULL;
        case EMFILE:
            return ERROR_TOO_MANY_OPEN_FILES;
        case EBADF:
            return ERROR_INVALID_HANDLE;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case EFBIG:
            return ERROR_FILE_TOO_LARGE;
        case EINVAL:
            return ERROR_INVALID_PARAMETER;
        default:
            return 0;
    }
}

}  // namespace

std::string ErrorText(int error) {
    const DWORD code = CodeOf(error);
    return code ? SystemText(code) : strerror(error);
}

// The C runtime keeps the system's error of its last failed call beside
// errno; the host's file calls clear it first, so that it is never stale.
std::string ErrorText() {
    const unsigned long code = _doserrno;
    return code ? SystemText(code) : ErrorText(errno);
}

int OpenForReading(const std::string& path) {
    _doserrno = 0;
    // Windows refuses to open a folder with "access denied"; say what it is.
    if (IsDirectory(path)) {
        errno = EISDIR;
        return -1;
    }
    // A pattern that matched no file is left as it was; no file has such a name.
    if (path.find_first_of("*?") != std::string::npos) {
        errno = ENOENT;
        return -1;
    }
    return _wopen(Widen(path).c_str(), _O_RDONLY | _O_BINARY);
}

bool WriteAt(int fd, uint64_t offset, const void* data, size_t size) {
    _doserrno = 0;
    if (_lseeki64(fd, int64_t(offset), SEEK_SET) < 0) return false;
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const int wrote = _write(fd, bytes, unsigned(size > (1u << 30) ? (1u << 30) : size));
        if (wrote <= 0) {
            if (wrote == 0) errno = ENOSPC;
            return false;
        }
        bytes += wrote;
        size -= size_t(wrote);
    }
    return true;
}

void CloseDescriptor(int fd) { _close(fd); }

std::string WriteError() {
    const int error = errno;
    DWORD code = GetLastError();
    // The C runtime calls a write that came short EINVAL without a system
    // error; on a disk file WriteFile comes short only when the disk is full.
    if (code == 0 && (error == EINVAL || error == 0)) code = ERROR_DISK_FULL;
    if (code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL) return SystemText(code);
    return ErrorText();
}

void ClearWriteError() {
    errno = 0;
    _doserrno = 0;
    SetLastError(0);
}

FileIdentity IdentityOfPath(const std::string& path) {
    // No access rights asked for: the identity of a file another program
    // holds open for writing is still wanted.
    HANDLE handle =
        CreateFileW(Widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    const FileIdentity identity = IdentityOfHandle(handle);
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    return identity;
}

FileIdentity IdentityOfDescriptor(int fd) {
    return IdentityOfHandle(reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
}

bool IsDirectory(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool MakeDirectory(const std::string& path) {
    return _wmkdir(Widen(path).c_str()) == 0 || (errno == EEXIST && IsDirectory(path));
}
#else
int OpenForReading(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status;
    if (fd >= 0 && fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
        close(fd);
        errno = EISDIR;
        return -1;
    }
    return fd;
}

bool WriteAt(int fd, uint64_t offset, const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t wrote = pwrite(fd, bytes, size, off_t(offset));
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            if (wrote == 0) errno = ENOSPC;
            return false;
        }
        bytes += wrote;
        size -= size_t(wrote);
        offset += uint64_t(wrote);
    }
    return true;
}

void CloseDescriptor(int fd) { close(fd); }

std::string ErrorText() { return strerror(errno); }

std::string ErrorText(int error) { return strerror(error); }

std::string WriteError() { return strerror(errno); }

void ClearWriteError() { errno = 0; }

namespace {

FileIdentity IdentityOfStatus(const struct stat& status) {
    FileIdentity identity;
    identity.device = uint64_t(status.st_dev);
    identity.file = uint64_t(status.st_ino);
    identity.known = true;
    return identity;
}

}  // namespace

FileIdentity IdentityOfPath(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? IdentityOfStatus(status) : FileIdentity();
}

FileIdentity IdentityOfDescriptor(int fd) {
    struct stat status;
    return fstat(fd, &status) == 0 ? IdentityOfStatus(status) : FileIdentity();
}

bool IsDirectory(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool MakeDirectory(const std::string& path) {
    return mkdir(path.c_str(), 0777) == 0 || (errno == EEXIST && IsDirectory(path));
}
#endif

bool IsConsole(int fd) {
#if defined(_WIN32)
    DWORD mode;
    return GetConsoleMode(GetStdHandle(fd == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE), &mode) != 0;
#else
    return isatty(fd) != 0;
#endif
}

std::string Printable(const std::string& name) {
    std::string shown;
    shown.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        // C1 controls are U+0080 to U+009F, in UTF-8 C2 80 to C2 9F.
        const bool c1 = c == 0xC2 && i + 1 < name.size() &&
                        (static_cast<unsigned char>(name[i + 1]) & 0xE0) == 0x80;
        if (c >= 0x20 && c != 0x7F && !c1) {
            shown += char(c);
            continue;
        }
        const size_t count = c1 ? 2 : 1;
        for (size_t k = 0; k < count; ++k) {
            static const char kHex[] = "0123456789abcdef";
            const unsigned char byte = static_cast<unsigned char>(name[i + k]);
            shown += "\\x";
            shown += kHex[byte >> 4];
            shown += kHex[byte & 15];
        }
        i += count - 1;
    }
    return shown;
}
