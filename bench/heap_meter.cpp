// SPDX-License-Identifier: MIT
// glibc lets a program replace malloc: the executable's definitions win over
// libc's for every library, including a plug-in opened with dlopen. Each
// replacement hands the work to glibc's own allocator and keeps count.
#include "bench/heap_meter.h"

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

extern "C" {
// The replacements below reach glibc's allocator by these names, because a malloc that called
// malloc for its memory would call itself without end.
void* __libc_malloc(size_t bytes);
void* __libc_calloc(size_t count, size_t bytes);
void* __libc_realloc(void* memory, size_t bytes);
void* __libc_memalign(size_t alignment, size_t bytes);
void __libc_free(void* memory);
}

namespace {

std::atomic<int64_t> inUse{0};
// One mark for the whole process: constructing a Meter resets it, which also moves it for a Meter
// already running.
std::atomic<int64_t> peak{0};

void* Counted(void* memory) {
    if (memory) {
        const int64_t now =
            inUse.fetch_add(int64_t(malloc_usable_size(memory)), std::memory_order_relaxed) +
            int64_t(malloc_usable_size(memory));
        int64_t high = peak.load(std::memory_order_relaxed);
        // A failed exchange reloads high, so the loop ends once this level is stored or another
        // thread has stored one at least as high.
        while (now > high && !peak.compare_exchange_weak(high, now, std::memory_order_relaxed)) {
        }
    }
    return memory;
}

void Uncount(void* memory) {
    if (memory) inUse.fetch_sub(int64_t(malloc_usable_size(memory)), std::memory_order_relaxed);
}

}  // namespace

extern "C" {

void* malloc(size_t bytes) { return Counted(__libc_malloc(bytes)); }

void* calloc(size_t count, size_t bytes) { return Counted(__libc_calloc(count, bytes)); }

void* realloc(void* memory, size_t bytes) {
    if (!memory) return malloc(bytes);
    const size_t before = malloc_usable_size(memory);
    void* moved = __libc_realloc(memory, bytes);
    // The old size is read before the call, which may release the block. A failed realloc leaves
    // the old block alive and counted; for 0 bytes glibc frees it and returns null, so its size is
    // only subtracted.
    if (moved || bytes == 0) inUse.fetch_sub(int64_t(before), std::memory_order_relaxed);
    return Counted(moved);
}

void free(void* memory) {
    // The size is read from the block itself, so this has to come before the free.
    Uncount(memory);
    __libc_free(memory);
}

void* memalign(size_t alignment, size_t bytes) {
    return Counted(__libc_memalign(alignment, bytes));
}

void* aligned_alloc(size_t alignment, size_t bytes) { return memalign(alignment, bytes); }

int posix_memalign(void** out, size_t alignment, size_t bytes) {
    if (alignment < sizeof(void*) || (alignment & (alignment - 1))) return EINVAL;
    void* memory = memalign(alignment, bytes);
    if (!memory) return ENOMEM;
    *out = memory;
    return 0;
}

void* valloc(size_t bytes) { return memalign(4096, bytes); }

void* pvalloc(size_t bytes) { return memalign(4096, (bytes + 4095) & ~size_t(4095)); }

}  // extern "C"

namespace heap {

size_t InUse() { return size_t(inUse.load(std::memory_order_relaxed)); }

Meter::Meter() : start_(InUse()) { peak.store(int64_t(start_), std::memory_order_relaxed); }

size_t Meter::Peak() const {
    const int64_t high = peak.load(std::memory_order_relaxed);
    // A later Meter may have lowered peak below start_; the test then gives 0 where the unsigned
    // difference would wrap.
    return high > int64_t(start_) ? size_t(high - int64_t(start_)) : 0;
}

}  // namespace heap
