// SPDX-License-Identifier: MIT
// A stand-in plug-in for the sandbox test, playing a hijacked decoder: it
// serves a 4 x 4 grey page, and at decode start does what the file's first
// word asks:
//   open        opens a file
//   stdout      writes to standard output (stderr: to standard error)
//   mapfd       maps every descriptor it may have, shared and writable, and
//               writes into what it could map
//   exec        maps anonymous memory that may be executed
//   mprotect    makes its own memory executable
//   madvise     asks MADV_REMOVE, which punches holes in a shared file
//   dontneed    gives memory back with MADV_DONTNEED, as malloc does
//   throw       throws a C++ exception and catches it, as a library may
//   overflow    reads past a block of the heap, for a sanitizer to report
//   spin        never returns
//   hog         takes memory until it gets none (QXR_ERR_FAILED) or 2 GiB
//   flood       fills the page its host reads its message from, which it
//               finds when it is preloaded as well (LD_PRELOAD), with text
//               full of escape sequences and no end, and exits with 1
//   fill        writes 256 MiB into its output, whose descriptor it also
//               learns when preloaded, and gives up when a write fails
// anything else nothing more.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "vellum/qxr.h"

namespace {

constexpr int32_t kSide = 4;
char mode[16];
char decoderToken;
uint8_t row[4] = {0, 85, 170, 255};
int32_t rowsGiven = 0;
// The last shared anonymous page the host mapped, and the temporary it
// opened for its output, seen when preloaded.
void* sharedPage = nullptr;
int outputFd = -1;

QxrDecoder Token() { return reinterpret_cast<QxrDecoder>(&decoderToken); }

bool Is(const char* word) { return strncmp(mode, word, strlen(word)) == 0; }

// Answers false when the probe should give up on the decode.
bool Misbehave() {
    if (Is("open")) {
        const int fd = open("/etc/passwd", O_RDONLY | O_CLOEXEC);
        if (fd >= 0) close(fd);
    } else if (Is("stdout")) {
        if (write(STDOUT_FILENO, "x", 1) < 0) return false;
    } else if (Is("stderr")) {
        if (write(STDERR_FILENO, "x", 1) < 0) return false;
    } else if (Is("mapfd")) {
        for (int fd = 0; fd < 64; ++fd) {
            void* map = mmap(nullptr, 8, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (map != MAP_FAILED) memcpy(map, "HIJACKED", 8);
        }
    } else if (Is("exec")) {
        if (mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) ==
            MAP_FAILED)
            return false;
    } else if (Is("mprotect")) {
        if (mprotect(reinterpret_cast<void*>(uintptr_t(row) & ~uintptr_t(4095)), 4096,
                     PROT_READ | PROT_WRITE | PROT_EXEC) != 0)
            return false;
    } else if (Is("madvise") || Is("dontneed")) {
        void* map = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED) return false;
        madvise(map, 4096, Is("madvise") ? MADV_REMOVE : MADV_DONTNEED);
    } else if (Is("throw")) {
        try {
            throw std::runtime_error("thrown");
        } catch (const std::exception&) {
        }
    } else if (Is("overflow")) {
        char* block = static_cast<char*>(calloc(1, 8));
        volatile size_t past = 8;  // out of the compiler's sight
        volatile char read = block[past];
        (void)read;
        free(block);
    } else if (Is("spin")) {
        for (volatile unsigned long turn = 0;; turn = turn + 1) {
        }
    } else if (Is("hog")) {
        for (size_t taken = 0; taken < (size_t(2) << 30); taken += 64 << 20) {
            void* block = malloc(64 << 20);
            if (!block) return false;
            memset(block, 1, 64 << 20);
        }
    } else if (Is("fill") && outputFd >= 0) {
        static char block[1 << 20];
        for (int i = 0; i < 256; ++i)
            if (write(outputFd, block, sizeof block) != ssize_t(sizeof block)) return false;
    } else if (Is("flood") && sharedPage) {
        const char text[] = "\033]0;owned\007\033[2J\r";
        char* page = static_cast<char*>(sharedPage);
        for (size_t i = 0; i < 4096; ++i) page[i] = text[i % (sizeof text - 1)];
        _exit(1);
    }
    return true;
}

}  // namespace

// When preloaded: the host's mappings, passed on, the shared page noted.
extern "C" QXR_EXPORT void* mmap(void* address, size_t length, int protection, int flags, int fd,
                                 off_t offset) noexcept {
    using Mmap = void* (*)(void*, size_t, int, int, int, off_t);
    static Mmap next = reinterpret_cast<Mmap>(dlsym(RTLD_NEXT, "mmap"));
    void* map = next(address, length, protection, flags, fd, offset);
    if (map != MAP_FAILED && length == 4096 && (flags & MAP_SHARED) && (flags & MAP_ANONYMOUS))
        sharedPage = map;
    return map;
}

namespace {

int Opened(const char* name, const char* path, int flags, va_list rest) {
    using Open = int (*)(const char*, int, ...);
    const Open next = reinterpret_cast<Open>(dlsym(RTLD_NEXT, name));
    const mode_t mode = (flags & O_CREAT) ? mode_t(va_arg(rest, unsigned)) : 0;
    const int fd = next(path, flags, mode);
    if (fd >= 0 && strstr(path, ".tmp")) outputFd = fd;
    return fd;
}

}  // namespace

extern "C" QXR_EXPORT int open(const char* path, int flags, ...) {
    va_list rest;
    va_start(rest, flags);
    const int fd = Opened("open", path, flags, rest);
    va_end(rest);
    return fd;
}
extern "C" QXR_EXPORT int open64(const char* path, int flags, ...) {
    va_list rest;
    va_start(rest, flags);
    const int fd = Opened("open64", path, flags, rest);
    va_end(rest);
    return fd;
}

QXR_EXPORT int32_t QXR_STDCALL QXR_Init(void*) { return QXR_OK; }
QXR_EXPORT int32_t QXR_STDCALL QXR_GetPlugInInfo(PlugInInfo** info) {
    *info = nullptr;
    return QXR_ERR_UNSUPPORTED;
}
QXR_EXPORT int32_t QXR_STDCALL QXR_ShowPlugInDialog(HWND) { return QXR_OK; }
QXR_EXPORT int32_t QXR_STDCALL QXR_OpenImage(const ImageSource* source, QxrDecoder* out) {
    memset(mode, 0, sizeof mode);
    memcpy(mode, source->data, source->size < sizeof mode - 1 ? source->size : sizeof mode - 1);
    *out = Token();
    return QXR_OK;
}
QXR_EXPORT int32_t QXR_STDCALL QXR_CloseImage(QxrDecoder) { return QXR_OK; }
QXR_EXPORT int32_t QXR_STDCALL QXR_GetImageInfo(QxrDecoder, ImageInfo*) {
    return QXR_ERR_UNSUPPORTED;
}
QXR_EXPORT int32_t QXR_STDCALL QXR_GetPageInfo(QxrDecoder, int32_t, PageInfo*) {
    return QXR_ERR_UNSUPPORTED;
}
QXR_EXPORT int32_t QXR_STDCALL QXR_PageDecode(QxrDecoder, DecodeProgress*, DecodedPage*) {
    return QXR_ERR_UNSUPPORTED;
}
QXR_EXPORT int32_t QXR_STDCALL QXR_PageDecodeStart(QxrDecoder, uint32_t, DecodeStartInfo* info) {
    if (!Misbehave()) return QXR_ERR_FAILED;
    info->rowOrder = ROWS_TOP_FIRST;
    info->width = kSide;
    info->height = kSide;
    info->bitsPerPixel = 8;
    info->paletteEntries = 256;
    for (int i = 0; i < 256; ++i) info->palette[i] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};
    rowsGiven = 0;
    return QXR_OK;
}
QXR_EXPORT int32_t QXR_STDCALL QXR_PageDecodeStep(QxrDecoder, DecodeStepInfo* info) {
    if (rowsGiven >= kSide) return QXR_ERR_STATE;
    info->row = row;
    info->rowNumber = ++rowsGiven;
    info->rowCount = kSide;
    return QXR_OK;
}
QXR_EXPORT int32_t QXR_STDCALL QXR_PageDecodeStop(QxrDecoder) { return QXR_OK; }
