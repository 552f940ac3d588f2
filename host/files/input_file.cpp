// SPDX-License-Identifier: MIT
// Files: input files mapped, or read when they cannot be.

#include "host/files/input_file.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "host/files/file_system.h"
#include "host/files/interrupt.h"

namespace {

constexpr uint64_t kLargest = UINT32_MAX;  // the plug-in's sizes are 32-bit
const char kTooLarge[] = "file larger than 4 GiB";

#if defined(_WIN32)
int ReadSome(int fd, uint8_t* into, size_t count) {
    _doserrno = 0;
    return _read(fd, into, unsigned(count > (1u << 30) ? (1u << 30) : count));
}
#else
ssize_t ReadSome(int fd, uint8_t* into, size_t count) {
    ssize_t got;
    do got = read(fd, into, count);
    while (got < 0 && errno == EINTR && !Interrupted());
    return got;
}
#endif

// Reads to the end of what the descriptor gives; `expected` is the size the
// file claims, or 0 when it has none.
bool ReadAll(int fd, uint64_t expected, std::vector<uint8_t>* bytes, std::string* error) {
    // One byte beyond the claimed size, so that the end shows without a
    // second allocation.
    bytes->assign(size_t(expected < kLargest ? expected + 1 : 1u << 16), 0);
    size_t used = 0;
    for (;;) {
        if (used == bytes->size()) {
            if (used > kLargest) {
                *error = kTooLarge;
                return false;
            }
            bytes->resize(used * 2);
        }
        const auto got = ReadSome(fd, bytes->data() + used, bytes->size() - used);
        if (got < 0) {
            *error = ErrorText();
            return false;
        }
        if (got == 0) break;
        used += size_t(got);
    }
    bytes->resize(used);
    if (used > kLargest) {
        *error = kTooLarge;
        return false;
    }
    return true;
}

// A mapped file that another program shortens makes every read of the lost
// pages raise SIGBUS (on Windows, a view whose file cannot be read any more,
// on a network share or a drive taken away, raises an in-page error). The
// handler puts zero pages where they were, notes it, and lets the read go
// on: the plug-in sees a damaged file rather than the host dying, and the
// host discards what was decoded from it.
struct MappedRange {
    std::atomic<uintptr_t> begin{0};
    std::atomic<uintptr_t> end{0};
    std::atomic<bool> shortened{false};
};
constexpr int kRanges = 256;
MappedRange ranges[kRanges];
uintptr_t pageSize = 4096;

#if defined(_WIN32)
// The whole view becomes zero pages: Windows cannot put memory over a part
// of a view, and what was read of it is discarded anyway.
LONG CALLBACK OnPageError(EXCEPTION_POINTERS* exception) {
    const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
    // A read of a view is refused only when its file cannot give the page
    // (Wine, whose files other programs may shorten, calls that an access
    // violation).
    const bool readFault = record.ExceptionCode == EXCEPTION_IN_PAGE_ERROR ||
                           (record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION &&
                            record.NumberParameters >= 2 && record.ExceptionInformation[0] == 0);
    if (!readFault || record.NumberParameters < 2) return EXCEPTION_CONTINUE_SEARCH;
    const uintptr_t address = uintptr_t(record.ExceptionInformation[1]);
    for (MappedRange& range : ranges) {
        const uintptr_t begin = range.begin.load(std::memory_order_acquire);
        const uintptr_t end = range.end.load(std::memory_order_acquire);
        if (!begin || address < begin || address >= end) continue;
        if (range.shortened.load()) return EXCEPTION_CONTINUE_EXECUTION;  // another thread did it
        void* base = reinterpret_cast<void*>(begin);
        if (!UnmapViewOfFile(base)) break;
        if (VirtualAlloc(base, end - begin, MEM_RESERVE | MEM_COMMIT, PAGE_READONLY) != base) break;
        range.shortened.store(true, std::memory_order_release);
        return EXCEPTION_CONTINUE_EXECUTION;
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

void InstallHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        SYSTEM_INFO system;
        GetSystemInfo(&system);
        pageSize = system.dwPageSize;
        AddVectoredExceptionHandler(1, OnPageError);
    });
}
#else
struct sigaction previousAction;

void OnBusError(int signal, siginfo_t* info, void* context) {
    const uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
    for (MappedRange& range : ranges) {
        const uintptr_t begin = range.begin.load(std::memory_order_acquire);
        const uintptr_t end = range.end.load(std::memory_order_acquire);
        if (!begin || address < begin || address >= end) continue;
        const uintptr_t page = address & ~(pageSize - 1);
        if (mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED)
            break;
        range.shortened.store(true, std::memory_order_release);
        return;
    }
    // Not one of ours: whatever was there before decides.
    if (previousAction.sa_flags & SA_SIGINFO) {
        previousAction.sa_sigaction(signal, info, context);
    } else if (previousAction.sa_handler != SIG_DFL && previousAction.sa_handler != SIG_IGN) {
        previousAction.sa_handler(signal);
    } else {
        ::signal(SIGBUS, SIG_DFL);  // the faulting read repeats and ends the process
    }
}

void InstallHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        pageSize = uintptr_t(sysconf(_SC_PAGESIZE));
        struct sigaction action;
        memset(&action, 0, sizeof action);
        action.sa_sigaction = OnBusError;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        sigaction(SIGBUS, &action, &previousAction);
    });
}
#endif

int Register(void* mapping, size_t length) {
    InstallHandler();
    const uintptr_t begin = reinterpret_cast<uintptr_t>(mapping);
    for (int slot = 0; slot < kRanges; ++slot) {
        uintptr_t expected = 0;
        if (ranges[slot].begin.compare_exchange_strong(expected, begin)) {
            ranges[slot].shortened.store(false);
            ranges[slot].end.store((begin + length + pageSize - 1) & ~(pageSize - 1),
                                   std::memory_order_release);
            return slot;
        }
    }
    return -1;
}

void Unregister(int slot) {
    ranges[slot].end.store(0);
    ranges[slot].begin.store(0, std::memory_order_release);
}

}  // namespace

const char kShortenedMessage[] = "the file became shorter while it was read";
const char kChangedMessage[] = "the file changed while it was read";

namespace {

// The file's size, modification and change times; false when the system
// cannot tell.
bool StampOf(int fd, uint64_t stamp[3]) {
#if defined(_WIN32)
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    FILE_BASIC_INFO basic;
    LARGE_INTEGER size;
    if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
        !GetFileSizeEx(handle, &size))
        return false;
    stamp[0] = uint64_t(size.QuadPart);
    stamp[1] = uint64_t(basic.LastWriteTime.QuadPart);
    stamp[2] = uint64_t(basic.ChangeTime.QuadPart);
#else
    struct stat status;
    if (fstat(fd, &status) != 0) return false;
    stamp[0] = uint64_t(status.st_size);
    stamp[1] = uint64_t(status.st_mtim.tv_sec) * 1000000000u + uint64_t(status.st_mtim.tv_nsec);
    stamp[2] = uint64_t(status.st_ctim.tv_sec) * 1000000000u + uint64_t(status.st_ctim.tv_nsec);
#endif
    return true;
}

}  // namespace

InputFile::~InputFile() { Close(); }

void InputFile::Close() {
    if (mapping_) {
#if defined(_WIN32)
        if (LostPages()) {
            VirtualFree(mapping_, 0, MEM_RELEASE);
        } else {
            UnmapViewOfFile(mapping_);
        }
#else
        munmap(mapping_, mappedLength_);
#endif
        Unregister(slot_);
    }
    if (fd_ >= 0) CloseDescriptor(fd_);
    fd_ = -1;
    mapping_ = nullptr;
    mappedLength_ = 0;
    slot_ = -1;
    bytes_.clear();
    bytes_.shrink_to_fit();
    data_ = nullptr;
    size_ = 0;
    identity_ = FileIdentity();
}

bool InputFile::LostPages() const {
    return slot_ >= 0 && ranges[slot_].shortened.load(std::memory_order_acquire);
}

bool InputFile::Shortened() const {
    if (LostPages()) return true;
    // Windows refuses to shorten a file while a view of it is mapped, but a
    // Linux program may shorten one under Wine, within its last page too.
    uint64_t stamp[3];
    return fd_ >= 0 && StampOf(fd_, stamp) && stamp[0] < mappedLength_;
}

bool InputFile::Changed() const {
    uint64_t stamp[3];
    if (fd_ < 0 || !StampOf(fd_, stamp)) return false;
    return stamp[0] != stamp_[0] || stamp[1] != stamp_[1] || stamp[2] != stamp_[2];
}

const char* InputFile::Trouble() const {
    if (Shortened()) return kShortenedMessage;
    if (Changed()) return kChangedMessage;
    return nullptr;
}

bool InputFile::Open(const std::string& path, std::string* error) {
    Close();
    const bool standardInput = path == "-";
    const int fd = standardInput ? 0 : OpenForReading(path);
    if (fd < 0) {
        *error = ErrorText();
        return false;
    }
    identity_ = IdentityOfDescriptor(fd);
    bool regular = false;
    uint64_t fileSize = 0;
#if defined(_WIN32)
    struct _stati64 status;
    if (_fstati64(fd, &status) == 0) {
        regular = (status.st_mode & _S_IFMT) == _S_IFREG;
        fileSize = uint64_t(status.st_size);
    }
#else
    struct stat status;
    if (fstat(fd, &status) == 0) {
        regular = S_ISREG(status.st_mode);
        fileSize = uint64_t(status.st_size);
    }
#endif
    bool ok = true;
    if (regular && fileSize > kLargest) {
        *error = kTooLarge;
        ok = false;
    } else if (regular && fileSize > 0) {
        // Only the size seen now is mapped: a file that grows later is
        // decoded as it was, one that shrinks is noticed (Shortened).
#if defined(_WIN32)
        HANDLE section = CreateFileMappingW(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), nullptr,
                                            PAGE_READONLY, 0, 0, nullptr);
        if (section) {
            void* view = MapViewOfFile(section, FILE_MAP_READ, 0, 0, size_t(fileSize));
            CloseHandle(section);  // the view keeps the section alive
            if (view) {
                slot_ = Register(view, size_t(fileSize));
                if (slot_ >= 0) {
                    mapping_ = view;
                } else {
                    UnmapViewOfFile(view);
                }
            }
        }
#else
        void* mapping = mmap(nullptr, size_t(fileSize), PROT_READ, MAP_SHARED, fd, 0);
        if (mapping != MAP_FAILED) {
            slot_ = Register(mapping, size_t(fileSize));
            if (slot_ >= 0) {
                mapping_ = mapping;
            } else {
                munmap(mapping, size_t(fileSize));
            }
        }
#endif
        if (mapping_) {
            mappedLength_ = size_t(fileSize);
            data_ = static_cast<const uint8_t*>(mapping_);
            size_ = uint32_t(fileSize);
        }
    }
    if (ok && !mapping_) {
        ok = ReadAll(fd, regular ? fileSize : 0, &bytes_, error);
        data_ = bytes_.data();
        size_ = uint32_t(bytes_.size());
    }
    if (mapping_ && !standardInput && StampOf(fd, stamp_)) {
        fd_ = fd;
    } else if (!standardInput) {
        CloseDescriptor(fd);
    }
    if (!ok) Close();
    return ok;
}
