// SPDX-License-Identifier: MIT

#include "host/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#if defined(_WIN32)
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "host/file_system.h"

namespace {

// Writes output through a temporary file that a rename puts in the target's place, with Windows
// and POSIX calls behind helpers of the same names. Open builds the temporary's name from the
// process id and this counter and sets stream_; the caller writes to it, and Commit closes it
// before renaming. The destructor, a new Open and a failed close or rename all go through Abandon,
// which removes whatever temporary_ still names. Standard output takes the same calls but has no
// temporary.
std::atomic<unsigned> temporaryCounter{0};

#if defined(_WIN32)
std::wstring WidePath(const std::string& path) { return Widen(path); }

int CreateExclusive(const std::string& path) {
    return _wopen(WidePath(path).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                  _S_IREAD | _S_IWRITE);
}

int ProcessId() { return _getpid(); }

bool RenameOver(const std::string& from, const std::string& to, std::string* error) {
    if (MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(), MOVEFILE_REPLACE_EXISTING))
        return true;
    char text[256] = "rename failed";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   GetLastError(), 0, text, sizeof text, nullptr);
    *error = text;
    while (!error->empty() && (error->back() == '\n' || error->back() == '\r')) error->pop_back();
    return false;
}

void RemoveFile(const std::string& path) { _wunlink(WidePath(path).c_str()); }
#else
// Mode 0666 so that the umask decides, as for any file the user creates.
int CreateExclusive(const std::string& path) {
    // O_EXCL makes a name already taken fail with EEXIST, which Open answers by trying the next
    // one.
    return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

int ProcessId() { return int(getpid()); }

bool RenameOver(const std::string& from, const std::string& to, std::string* error) {
    if (rename(from.c_str(), to.c_str()) == 0) return true;
    *error = strerror(errno);
    return false;
}

void RemoveFile(const std::string& path) { unlink(path.c_str()); }
#endif

// The temporary's name: the target's folder, so the rename stays on one
// file system, and a hidden name no other writer picks.
std::string TemporaryName(const std::string& path, unsigned attempt) {
    // With process id 4242 and attempt 0, "out/a.png" gives "out/.a.png.4242-0.tmp"; a path
    // without a separator gets an empty folder and stays relative.
    const size_t slash = path.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return folder + "." + name + "." + std::to_string(ProcessId()) + "-" + std::to_string(attempt) +
           ".tmp";
}

}  // namespace

OutputFile::~OutputFile() { Abandon(); }

bool OutputFile::Open(const std::string& path, std::string* error) {
    Abandon();
    path_ = path;
    if (path == "-") {
#if defined(_WIN32)
        _setmode(_fileno(stdout), _O_BINARY);
#endif
        standardOutput_ = true;
        stream_ = stdout;
        return true;
    }
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 100; ++tries) {
        temporary_ = TemporaryName(path, temporaryCounter++);
        fd = CreateExclusive(temporary_);
        // Only a taken name is worth another try; any other error ends the loop with errno still
        // set for the message below.
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        *error = strerror(errno);
        temporary_.clear();
        return false;
    }
#if defined(_WIN32)
    stream_ = _fdopen(fd, "wb");
#else
    stream_ = fdopen(fd, "wb");
#endif
    // errno is read before the close and the removal, which may change it.
    if (!stream_) {
        *error = strerror(errno);
#if defined(_WIN32)
        _close(fd);
#else
        close(fd);
#endif
        RemoveFile(temporary_);
        temporary_.clear();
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
    // The error flag has to be read before fclose ends the stream; fclose then reports a failure
    // of the last flush.
    const bool written = !ferror(stream_);
    const bool closed = fclose(stream_) == 0;
    // Cleared before Abandon can run, which would otherwise close the stream a second time.
    stream_ = nullptr;
    if (!written || !closed) {
        *error = written ? strerror(errno) : "write failed";
        Abandon();
        return false;
    }
    if (!RenameOver(temporary_, path_, error)) {
        Abandon();
        return false;
    }
    // The temporary now bears the target's name, so the destructor must find nothing to remove.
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
    if (!temporary_.empty()) RemoveFile(temporary_);
    temporary_.clear();
}
