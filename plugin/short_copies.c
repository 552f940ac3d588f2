// SPDX-License-Identifier: MIT
// memcpy and memset for the 32-bit DLL, in place of the C runtime's.
//
// libtiff's codecs copy and fill in short runs: PackBits copies every
// literal run with memcpy and fills every repeated one (built with
// -mstringop-strategy=libcall, with memset too), a few bytes each. Through
// the import of msvcrt.dll each such call costs more than the bytes it moves
// (Wine's msvcrt more still), and Wine's memmove is slow up to a few hundred
// bytes. Short lengths are done here; long copies go to the runtime's
// memmove, long fills to the string instructions, which every x86 since the
// Pentium Pro runs at full speed for large blocks.
#include <emmintrin.h>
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

// Up to this many bytes are done here, in 16-byte steps where the processor
// has SSE2 (chosen at run time: the DLL asks only for a Pentium Pro); longer
// copies are the runtime's business, longer fills the string instructions'.
enum { kShort = 512 };

static int HasSse2(void) {
    static int known = -1;  // set once; a race sets the same value
    if (known < 0) {
        __builtin_cpu_init();
        known = __builtin_cpu_supports("sse2") != 0;
    }
    return known;
}

// 16 to kShort bytes; the last block overlaps the one before it.
__attribute__((target("sse2"))) NO_PATTERNS static void Copy16(unsigned char* d,
                                                               const unsigned char* s,
                                                               size_t count) {
    const __m128i last = _mm_loadu_si128((const __m128i*)(s + count - 16));
    for (size_t i = 0; i + 16 < count; i += 16)
        _mm_storeu_si128((__m128i*)(d + i), _mm_loadu_si128((const __m128i*)(s + i)));
    _mm_storeu_si128((__m128i*)(d + count - 16), last);
}

__attribute__((target("sse2"))) NO_PATTERNS static void Fill16(unsigned char* d, uint32_t word,
                                                               size_t count) {
    const __m128i block = _mm_set1_epi32((int)word);
    for (size_t i = 0; i + 16 < count; i += 16) _mm_storeu_si128((__m128i*)(d + i), block);
    _mm_storeu_si128((__m128i*)(d + count - 16), block);
}

NO_PATTERNS void* memcpy(void* destination, const void* source, size_t count) {
    unsigned char* d = destination;
    const unsigned char* s = source;
    if (count < 4) {
        while (count--) *d++ = *s++;
        return destination;
    }
    if (count > kShort) return memmove(destination, source, count);
    if (count >= 16 && HasSse2()) {
        Copy16(d, s, count);
        return destination;
    }
    // Whole words, then the last word again where the length is no multiple
    // of four: the overlap writes the same bytes twice.
    const uint32_t last = Load32(s + count - 4);
    for (size_t i = 0; i + 4 < count; i += 4) Store32(d + i, Load32(s + i));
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
    if (count <= kShort) {
        if (count >= 16 && HasSse2()) {
            Fill16(d, word, count);
            return destination;
        }
        for (size_t i = 0; i + 4 < count; i += 4) Store32(d + i, word);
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
