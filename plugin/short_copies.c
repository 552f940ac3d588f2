// SPDX-License-Identifier: MIT
// memcpy and memset for the 32-bit DLL, in place of the C runtime's.
//
// libtiff's codecs copy and fill in short runs: PackBits copies every
// literal run with memcpy and fills every repeated one (built with
// -mstringop-strategy=libcall, with memset too), a few bytes each. Through
// the import of msvcrt.dll each such call costs more than the bytes it moves
// (Wine's msvcrt more still). Short lengths are done inline here; long copies
// go to the runtime's memmove, long fills to the string instructions, which
// every x86 since the Pentium Pro runs at full speed for large blocks.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

// Without this the compiler may recognise the loops below as memcpy and
// memset and call them: these very functions.
#define NO_PATTERNS __attribute__((optimize("no-tree-loop-distribute-patterns")))

static inline uint32_t Load32(const unsigned char* p) {
    uint32_t value;
    __builtin_memcpy(&value, p, 4);
    return value;
}

static inline void Store32(unsigned char* p, uint32_t value) { __builtin_memcpy(p, &value, 4); }

NO_PATTERNS void* memcpy(void* destination, const void* source, size_t count) {
    unsigned char* d = destination;
    const unsigned char* s = source;
    if (count < 4) {
        while (count--) *d++ = *s++;
        return destination;
    }
    if (count > 64) return memmove(destination, source, count);
    // Whole words, then the last word again where the length is no multiple
    // of four: the overlap writes the same bytes twice.
    const uint32_t last = Load32(s + count - 4);
    for (size_t i = 0; i + 4 <= count; i += 4) Store32(d + i, Load32(s + i));
    Store32(d + count - 4, last);
    return destination;
}

NO_PATTERNS void* memset(void* destination, int value, size_t count) {
    unsigned char* d = destination;
    const uint32_t byte = (unsigned char)value;
    if (count < 4) {
        while (count--) *d++ = (unsigned char)byte;
        return destination;
    }
    const uint32_t word = byte * 0x01010101u;
    if (count <= 256) {
        for (size_t i = 0; i + 4 <= count; i += 4) Store32(d + i, word);
        Store32(d + count - 4, word);
        return destination;
    }
    size_t words = count >> 2, rest = count & 3;
    __asm__ volatile("rep stosl\n\tmovl %3, %%ecx\n\trep stosb"
                     : "+D"(d), "+c"(words)
                     : "a"(word), "r"(rest)
                     : "memory");
    return destination;
}
