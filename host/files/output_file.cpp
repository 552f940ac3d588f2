// SPDX-License-Identifier: MIT
// Files: outputs that appear whole or not at all.

#include "host/files/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "host/files/file_kind.h"
#include "host/files/file_system.h"

namespace {

std::atomic<unsigned> temporaryCounter{0};

// What Open learnt of an existing target.
enum class TargetKind { kNone, kRegular, kDirect, kFolder, kSocket, kBlockDevice };

struct Target {
    TargetKind kind = TargetKind::kNone;
    uint64_t size = 0;
    FileIdentity identity;
    std::string replaced;  // the file a rename replaces
};

#if defined(_WIN32)
std::wstring WidePath(const std::string& path) { return Widen(path); }

size_t Units(const std::string& text) { return Widen(text).size(); }

int CreateExclusive(const std::string& path) {
    _doserrno = 0;
    return _wopen(WidePath(path).c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY,
                  _S_IREAD | _S_IWRITE);
}

int OpenExisting(const std::string& path) {
    _doserrno = 0;
    return _wopen(WidePath(path).c_str(), _O_WRONLY | _O_BINARY);
}

int ProcessId() { return _getpid(); }

// The replaced file's attributes (read-only, hidden, ...) pass to its
// successor; a read-only file, which Windows will not replace, is made
// writable for the rename and read-only again whatever happens.
bool RenameOver(const std::string& from, const std::string& to, std::string* error) {
    const std::wstring target = WidePath(to);
    const DWORD attributes = GetFileAttributesW(target.c_str());
    const bool kept =
        attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    if (kept && (attributes & FILE_ATTRIBUTE_READONLY))
        SetFileAttributesW(target.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
    const bool moved =
        MoveFileExW(WidePath(from).c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    const DWORD failure = moved ? 0 : GetLastError();
    if (kept) SetFileAttributesW(target.c_str(), attributes);
    if (moved) return true;
    *error = SystemText(failure);
    return false;
}

void RemoveFile(const std::string& path) { _wunlink(WidePath(path).c_str()); }

Target Examine(const std::string& path) {
    Target target;
    target.replaced = path;
    if (IsDirectory(path)) {
        target.kind = TargetKind::kFolder;
        return target;
    }
    // No access asked for: only what the name is, without opening a device
    // for reading.
    HANDLE handle = CreateFileW(WidePath(path).c_str(), 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return target;
    const DWORD type = GetFileType(handle);
    if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
        target.kind = TargetKind::kDirect;
    } else {
        BY_HANDLE_FILE_INFORMATION information;
        if (GetFileInformationByHandle(handle, &information)) {
            target.kind = TargetKind::kRegular;
            target.size = uint64_t(information.nFileSizeHigh) << 32 | information.nFileSizeLow;
            target.identity.device = information.dwVolumeSerialNumber;
            target.identity.file =
                uint64_t(information.nFileIndexHigh) << 32 | information.nFileIndexLow;
            target.identity.known = true;
        }
    }
    CloseHandle(handle);
    return target;
}

bool Rewind(int fd) { return _lseeki64(fd, 0, SEEK_SET) == 0; }
int ReadSome(int fd, void* into, size_t count) { return _read(fd, into, unsigned(count)); }
bool Empty(int fd) { return _chsize_s(fd, 0) == 0; }
#else
size_t Units(const std::string& text) { return text.size(); }

// Mode 0666 so that the umask decides, as for any file the user creates.
int CreateExclusive(const std::string& path) {
    return open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

int OpenExisting(const std::string& path) {
    return open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
}

int ProcessId() { return int(getpid()); }

bool RenameOver(const std::string& from, const std::string& to, std::string* error) {
    if (rename(from.c_str(), to.c_str()) == 0) return true;
    *error = ErrorText();
    return false;
}

void RemoveFile(const std::string& path) { unlink(path.c_str()); }

Target Examine(const std::string& path) {
    Target target;
    target.replaced = path;
    struct stat status;
    if (stat(path.c_str(), &status) != 0) return target;
    if (S_ISDIR(status.st_mode)) {
        target.kind = TargetKind::kFolder;
    } else if (S_ISSOCK(status.st_mode)) {
        target.kind = TargetKind::kSocket;
    } else if (S_ISBLK(status.st_mode)) {
        target.kind = TargetKind::kBlockDevice;
    } else if (S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode)) {
        target.kind = TargetKind::kDirect;
    } else {
        target.kind = TargetKind::kRegular;
        target.size = uint64_t(status.st_size);
        target.identity = IdentityOfPath(path);
        // A link stays a link: the file it leads to is the one replaced.
        struct stat link;
        if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            if (char* resolved = realpath(path.c_str(), nullptr)) {
                target.replaced = resolved;
                free(resolved);
            }
        }
    }
    return target;
}

bool Rewind(int fd) { return lseek(fd, 0, SEEK_SET) == 0; }
ssize_t ReadSome(int fd, void* into, size_t count) {
    ssize_t got;
    do got = read(fd, into, count);
    while (got < 0 && errno == EINTR);
    return got;
}
bool Empty(int fd) { return ftruncate(fd, 0) == 0; }

// The replaced file's owner, group and permission bits for its successor,
// as far as this process may give them; set-id bits only with the owner.
void KeepOwnerAndMode(int fd, const std::string& replaced) {
    struct stat status;
    if (stat(replaced.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return;
    struct stat mine;
    if (fstat(fd, &mine) != 0) return;
    bool owner = mine.st_uid == status.st_uid;
    if (!owner || mine.st_gid != status.st_gid) {
        if (fchown(fd, status.st_uid, status.st_gid) == 0) {
            owner = true;
        } else if (fchown(fd, uid_t(-1), status.st_gid) != 0) {
            // The group stays the folder's or the process's.
        }
    }
    const mode_t bits = status.st_mode & (owner ? 07777 : 0777);
    if (fchmod(fd, bits) != 0) {
        // A file system without modes keeps its own.
    }
}
#endif

void CloseFd(int fd) { CloseDescriptor(fd); }

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string WhyNotReplaced(const std::string& path, PictureFormat format) {
    if (path == "-") return "";
    const Target target = Examine(path);
    switch (target.kind) {
        case TargetKind::kNone:
        case TargetKind::kDirect:
            return "";
        case TargetKind::kFolder:
            return "is a folder";
        case TargetKind::kSocket:
            return "is a socket";
        case TargetKind::kBlockDevice:
            return "is a block device";
        case TargetKind::kRegular:
            break;
    }
    if (target.size == 0) return "";
    const char* wanted = format == PictureFormat::kPng ? "a PNG picture" : "a BMP picture";
    uint8_t head[kKindBytes] = {};
    size_t got = 0;
    const int fd = OpenForReading(path);
    if (fd >= 0) {
        const auto read = ReadSome(fd, head, sizeof head);
        got = read > 0 ? size_t(read) : 0;
        CloseFd(fd);
    }
    const char* kind = KindOfContent(head, got);
    if (kind && strcmp(kind, wanted) == 0) return "";
    return std::string("is ") + (kind ? kind : "not empty") + ", not " + wanted;
}

std::string TemporaryNameFor(const std::string& name, unsigned processId, unsigned attempt) {
    const std::string suffix =
        "." + std::to_string(processId) + "-" + std::to_string(attempt) + ".tmp";
    std::string prefix = name;
    // Short names keep their whole temporary, which any file system takes;
    // long ones give up the end of their name to the suffix.
    const size_t limit = std::max<size_t>(Units(name), 64);
    while (!prefix.empty() && Units("." + prefix + suffix) > limit) {
        while (prefix.size() > 1 && IsContinuation(prefix.back())) prefix.pop_back();
        prefix.pop_back();
    }
    return "." + prefix + suffix;
}

OutputFile::~OutputFile() { Abandon(); }

bool OutputFile::Open(const std::string& path, std::string* error, bool fillEmpty) {
    Abandon();
    path_ = path;
    const Target target = Examine(path);
    // A name for standard output itself (/dev/stdout, or the file it was
    // sent to) is standard output, written in order and never replaced.
    const bool standardOutput =
        path == "-" || (target.kind != TargetKind::kNone && target.kind != TargetKind::kFolder &&
                        IdentityOfPath(path) == IdentityOfDescriptor(1));
    if (standardOutput) {
#if defined(_WIN32)
        _setmode(_fileno(stdout), _O_BINARY);
#endif
        standardOutput_ = true;
        stream_ = stdout;
        return true;
    }
    int fd = -1;
    switch (target.kind) {
        case TargetKind::kFolder:
            *error = ErrorText(EISDIR);
            return false;
        case TargetKind::kSocket:
            *error = "Is a socket";
            return false;
        case TargetKind::kBlockDevice:
            *error = "Is a block device";
            return false;
        case TargetKind::kDirect:
            // Written through in order, as cp does: renaming a file over a
            // device or a pipe would take it away from its readers.
            fd = OpenExisting(path);
            if (fd < 0) {
                *error = ErrorText();
                return false;
            }
            direct_ = true;
            break;
        case TargetKind::kRegular:
        case TargetKind::kNone: {
            replaced_ = target.replaced;
            fill_ = fillEmpty && target.kind == TargetKind::kRegular && target.size == 0;
            fillDevice_ = target.identity.device;
            fillFile_ = target.identity.file;
            const size_t slash = replaced_.find_last_of("/\\");
            const std::string folder =
                slash == std::string::npos ? "" : replaced_.substr(0, slash + 1);
            const std::string name =
                slash == std::string::npos ? replaced_ : replaced_.substr(slash + 1);
            for (int tries = 0; fd < 0 && tries < 100; ++tries) {
                temporary_ =
                    folder + TemporaryNameFor(name, unsigned(ProcessId()), temporaryCounter++);
                fd = CreateExclusive(temporary_);
                if (fd < 0 && errno != EEXIST) break;
            }
            if (fd < 0) {
                *error = ErrorText();
                temporary_.clear();
                return false;
            }
            break;
        }
    }
#if defined(_WIN32)
    stream_ = _fdopen(fd, "wb");
#else
    stream_ = fdopen(fd, "wb");
#endif
    if (!stream_) {
        *error = ErrorText();
        CloseFd(fd);
        if (!temporary_.empty()) RemoveFile(temporary_);
        temporary_.clear();
        direct_ = false;
        return false;
    }
    return true;
}

int OutputFile::descriptor() const {
#if defined(_WIN32)
    return stream_ ? _fileno(stream_) : -1;
#else
    return stream_ ? fileno(stream_) : -1;
#endif
}

// Answers true when the picture went into the empty target, false with
// `error` set when that failed (the target emptied again), and false with
// `error` empty when the target is no longer the empty file it was, or may
// not be written to: it is then replaced as any other.
bool OutputFile::FillTarget(std::string* error) {
    error->clear();
    const FileIdentity now = IdentityOfPath(path_);
    FileIdentity then;
    then.device = fillDevice_;
    then.file = fillFile_;
    then.known = true;
    if (!(now == then)) return false;
    // One this process may not write to is replaced instead, as before.
    const int target = OpenExisting(path_);
    if (target < 0) return false;
#if defined(_WIN32)
    const bool stillEmpty = _filelengthi64(target) == 0;
#else
    struct stat status;
    const bool stillEmpty = fstat(target, &status) == 0 && status.st_size == 0;
#endif
    if (!stillEmpty) {
        CloseFd(target);
        return false;
    }
    const int source = descriptor();
    bool ok = Rewind(source);
    std::vector<char> block(1 << 16);
    uint64_t offset = 0;
    while (ok) {
        const auto got = ReadSome(source, block.data(), block.size());
        if (got < 0) ok = false;
        if (got <= 0) break;
        ok = WriteAt(target, offset, block.data(), size_t(got));
        offset += uint64_t(got);
    }
    if (!ok) {
        *error = WriteError();
        if (!Empty(target)) {
            // Nothing more can be done for it; the line says what failed.
        }
        CloseFd(target);
        return false;
    }
#if defined(_WIN32)
    if (_close(target) != 0) {
#else
    if (close(target) != 0) {
#endif
        *error = ErrorText();
        return false;
    }
    return true;
}

bool OutputFile::Commit(std::string* error) {
    if (!stream_) {
        *error = "no output open";
        return false;
    }
    if (standardOutput_) {
        stream_ = nullptr;
        standardOutput_ = false;
        if (fflush(stdout) != 0 || ferror(stdout)) {
            *error = "write failed";
            return false;
        }
        return true;
    }
    // After a failed write the stream keeps what it could not write, and a
    // second try tells why.
    const bool written = !ferror(stream_);
    clearerr(stream_);
    errno = 0;
    const bool flushed = fflush(stream_) == 0;
    const int flushError = errno;
    if (!written || !flushed) {
        errno = flushError;
        *error = flushError ? WriteError() : "write failed";
        Abandon();
        return false;
    }
    if (direct_) {
        FILE* stream = stream_;
        stream_ = nullptr;
        direct_ = false;
        if (fclose(stream) != 0) {
            *error = WriteError();
            return false;
        }
        return true;
    }
    if (fill_) {
        if (FillTarget(error)) {
            Abandon();
            return true;
        }
        if (!error->empty()) {
            Abandon();
            return false;
        }
    }
#if !defined(_WIN32)
    KeepOwnerAndMode(descriptor(), replaced_);
#endif
    const bool closed = fclose(stream_) == 0;
    stream_ = nullptr;
    if (!closed) {
        *error = WriteError();
        Abandon();
        return false;
    }
    if (!RenameOver(temporary_, replaced_, error)) {
        Abandon();
        return false;
    }
    temporary_.clear();
    return true;
}

void OutputFile::Abandon() {
    if (standardOutput_) {
        // What went out cannot be taken back; the exit status tells.
        fflush(stdout);
        standardOutput_ = false;
        stream_ = nullptr;
    }
    if (stream_) fclose(stream_);
    stream_ = nullptr;
    direct_ = false;
    fill_ = false;
    if (!temporary_.empty()) RemoveFile(temporary_);
    temporary_.clear();
}
