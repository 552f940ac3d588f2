// SPDX-License-Identifier: MIT

#include "tests/support/guarded_buffer.h"

#include <cstring>
#include <stdexcept>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
// Places a copy of some bytes so that it ends exactly where an inaccessible page begins, which
// turns a read past the end into a fault. The constructor maps whole pages, locks the last one and
// copies the bytes up against it; the destructor gives the mapping back. Where AddressSanitizer is
// compiled in, Reveal moves the border between readable and poisoned bytes.
#define VELLUM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELLUM_ASAN 1
#endif
#endif
#if defined(VELLUM_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace fixture {

namespace {

size_t PageSize() {
#if defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
#else
    return size_t(sysconf(_SC_PAGESIZE));
#endif
}

}  // namespace

GuardedBuffer::GuardedBuffer(const std::vector<uint8_t>& bytes)
    : GuardedBuffer(bytes.data(), bytes.size()) {}

GuardedBuffer::GuardedBuffer(const uint8_t* bytes, size_t size) : size_(size) {
    const size_t page = PageSize();
    // Rounded up to whole pages: with 4096-byte pages, 5000 bytes need 8192 and 0 bytes need none,
    // which leaves the guard page alone.
    const size_t readable = (size + page - 1) / page * page;
    mapped_ = readable + page;
#if defined(_WIN32)
    base_ = static_cast<uint8_t*>(
        VirtualAlloc(nullptr, mapped_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old;
    if (!base_ || !VirtualProtect(base_ + readable, page, PAGE_NOACCESS, &old)) {
        throw std::runtime_error("GuardedBuffer: VirtualAlloc/VirtualProtect failed");
    }
#else
    void* memory =
        mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw std::runtime_error("GuardedBuffer: mmap failed");
    base_ = static_cast<uint8_t*>(memory);
    if (mprotect(base_ + readable, page, PROT_NONE) != 0) {
        munmap(base_, mapped_);
        throw std::runtime_error("GuardedBuffer: mprotect failed");
    }
#endif
    // The end is aligned, not the start: those 5000 bytes begin at offset 3192 of the mapping.
    data_ = base_ + readable - size;
    // An empty vector's data() may be null, which memcpy does not accept even for zero bytes.
    if (size) memcpy(data_, bytes, size);
}

GuardedBuffer::~GuardedBuffer() {
#if defined(VELLUM_ASAN)
    // The address range goes back to the system; nothing may stay poisoned.
    ASAN_UNPOISON_MEMORY_REGION(base_, mapped_ - PageSize());
#endif
#if defined(_WIN32)
    VirtualFree(base_, 0, MEM_RELEASE);
#else
    munmap(base_, mapped_);
#endif
}

void GuardedBuffer::Reveal(size_t count) {
#if defined(VELLUM_ASAN)
    // Without the limit, size_ - count below would wrap around to a huge length.
    if (count > size_) count = size_;
    ASAN_UNPOISON_MEMORY_REGION(data_, count);
    ASAN_POISON_MEMORY_REGION(data_ + count, size_ - count);
#else
    (void)count;
#endif
}

bool GuardedBuffer::WatchesHiddenBytes() {
#if defined(VELLUM_ASAN)
    return true;
#else
    return false;
#endif
}

}  // namespace fixture
