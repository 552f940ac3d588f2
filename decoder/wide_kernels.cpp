// SPDX-License-Identifier: MIT
// The row kernels' wide loops, for x86 processors: each dispatcher does the
// leading part of a row that its processor's vectors can and answers how
// much it did; the plain loop in row_kernels.cpp does the rest.
#include "decoder/wide_kernels.h"

#include <cstring>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define VELLUM_WIDE_KERNELS 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

#if defined(VELLUM_WIDE_KERNELS)
// The wide loops take 16 bytes at a time and reorder them with SSSE3's byte
// shuffle, which every x86 processor of the last fifteen years has; without
// it, and elsewhere, the plain loops run. A 32-bit Windows caller may leave
// the stack 4-byte aligned, hence the realignment there.
// CMYK rows, the one kernel that computes more than it moves, also have a
// loop of 32 bytes a step for processors with AVX2.
#if defined(__i386__)
#define WIDE __attribute__((target("ssse3"), force_align_arg_pointer))
#define WIDER __attribute__((target("avx2"), force_align_arg_pointer))
#else
#define WIDE __attribute__((target("ssse3")))
#define WIDER __attribute__((target("avx2")))
#endif

// Asked of the processor at the first row that could use them, never at
// load: libgcc's feature probe runs some thirty cpuid instructions in a
// constructor of every module that uses it, each of them a trap to the
// hypervisor in a virtual machine, for every process that starts.
bool HasSsse3() {
    static const bool has = [] {
        unsigned a, b, c, d;
        return __get_cpuid(1, &a, &b, &c, &d) && (c & bit_SSSE3) != 0;
    }();
    return has;
}

bool HasAvx2() {
    static const bool has = [] {
        unsigned a, b, c, d;
        // The system must save the vector registers (OSXSAVE, then XCR0's
        // SSE and AVX bits) for the processor's AVX2 to be of use.
        if (!__get_cpuid(1, &a, &b, &c, &d) || (c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0)
            return false;
        unsigned low, high;
        __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        if ((low & 6) != 6) return false;
        return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_AVX2) != 0;
    }();
    return has;
}

WIDE inline __m128i Load(const void* at) {
    return _mm_loadu_si128(static_cast<const __m128i*>(at));
}
WIDE inline void Store(uint8_t* at, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), v);
}

// The kernels that give three bytes a pixel work on groups of four pixels:
// one 16-byte load, one 16-byte store of which the first 12 bytes are the
// group's and the last 4 land on the next group's place, rewritten by the
// next store. So a group at pixel i needs i + 6 <= width, and the plain loop
// finishes the row. Reads stay inside the source row and each group is read
// before its store, so the kernels that may run in place still can.
// Four groups a turn keep up with memcpy; one group a turn fell well behind.
template <typename Step>
WIDE inline uint32_t EachGroup(const Step& step, const uint8_t* source, size_t sourceBytes,
                               uint8_t* destination, uint32_t width) {
    uint32_t i = 0;
    for (; i + 18 <= width; i += 16) {
        const uint8_t* from = source + sourceBytes * i;
        uint8_t* to = destination + 3 * size_t(i);
        const __m128i a = step.Take(from), b = step.Take(from + 4 * sourceBytes);
        const __m128i c = step.Take(from + 8 * sourceBytes), d = step.Take(from + 12 * sourceBytes);
        Store(to, a);
        Store(to + 12, b);
        Store(to + 24, c);
        Store(to + 36, d);
    }
    for (; i + 6 <= width; i += 4) {
        Store(destination + 3 * size_t(i), step.Take(source + sourceBytes * i));
    }
    return i;
}

// Four RGB pixels: 12 bytes reordered, the next 4 kept as they were, so that
// the exchange also works in place.
struct SwapStep {
    WIDE __m128i Take(const uint8_t* from) const {
        const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 12, 13, 14, 15);
        return _mm_shuffle_epi8(Load(from), order);
    }
};

WIDE uint32_t SwapRedBlueWide(const uint8_t* source, uint8_t* destination, uint32_t width) {
    return EachGroup(SwapStep(), source, 3, destination, width);
}

// Sixteen 16-bit samples: their high bytes.
WIDE uint32_t Reduce16To8Wide(const uint8_t* source, uint8_t* destination, uint32_t samples,
                              uint8_t flip) {
    const __m128i invert = _mm_set1_epi8(char(flip));
    uint32_t i = 0;
    for (; i + 16 <= samples; i += 16) {
        const __m128i first = _mm_srli_epi16(Load(source + 2 * size_t(i)), 8);
        const __m128i second = _mm_srli_epi16(Load(source + 2 * size_t(i) + 16), 8);
        Store(destination + i, _mm_xor_si128(_mm_packus_epi16(first, second), invert));
    }
    return i;
}

// Four pixels of three 16-bit samples (24 bytes, two overlapping loads):
// the high bytes in blue, green, red order.
struct Reduce16SwapStep {
    __m128i invert;
    WIDE __m128i Take(const uint8_t* from) const {
        const __m128i fromFirst =
            _mm_setr_epi8(5, 3, 1, 11, 9, 7, -1, 15, 13, -1, -1, -1, -1, -1, -1, -1);
        const __m128i fromSecond =
            _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 9, -1, -1, 15, 13, 11, -1, -1, -1, -1);
        const __m128i bytes = _mm_or_si128(_mm_shuffle_epi8(Load(from), fromFirst),
                                           _mm_shuffle_epi8(Load(from + 8), fromSecond));
        return _mm_xor_si128(bytes, invert);
    }
};

WIDE uint32_t Reduce16To8SwapWide(const uint8_t* source, uint8_t* destination, uint32_t width,
                                  uint8_t flip) {
    return EachGroup(Reduce16SwapStep{_mm_set1_epi8(char(flip))}, source, 6, destination, width);
}

// Four 4-byte pixels: bytes 2, 1, 0 of each.
struct FourToBgrStep {
    WIDE __m128i Take(const uint8_t* from) const {
        const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
        return _mm_shuffle_epi8(Load(from), order);
    }
};

WIDE uint32_t FourToBgrWide(const uint8_t* source, uint8_t* destination, uint32_t width) {
    return EachGroup(FourToBgrStep(), source, 4, destination, width);
}

// Bits 16-23 of four raster pixels, in 32-bit lanes.
WIDE inline __m128i BlueOfFour(const uint32_t* at) {
    return _mm_and_si128(_mm_srli_epi32(Load(at), 16), _mm_set1_epi32(0xFF));
}

// Sixteen raster pixels: the blue byte of each.
WIDE uint32_t BlueOfRasterWide(const uint32_t* pixel, uint8_t* destination, uint32_t width) {
    uint32_t i = 0;
    for (; i + 16 <= width; i += 16) {
        const __m128i first = _mm_packs_epi32(BlueOfFour(pixel + i), BlueOfFour(pixel + i + 4));
        const __m128i second =
            _mm_packs_epi32(BlueOfFour(pixel + i + 8), BlueOfFour(pixel + i + 12));
        Store(destination + i, _mm_packus_epi16(first, second));
    }
    return i;
}

// CMYK pixels in 16-bit lanes, already in the order of the bitmap bytes.
// With w = 255 - K, channel X of a pixel is 255 - (K + (w * X) / 255)
// = w - (w * X) / 255, since K + (w * X) / 255 never leaves 0..255; the
// quotient of a 16-bit product by 255 is exactly (p * 0x8081) >> 23. Of four
// pixels' 16 bytes, one shuffle takes
// the inks of the even bitmap bytes 0, 2, ... 10 into 16-bit lanes, one the
// inverted K (that is, w) of each one's pixel, and two more the same for the
// odd bytes; the two results woven byte by byte are the four pixels' 12
// bitmap bytes and 4 zero bytes.
alignas(16) const int8_t kCmykShuffles[4][16] = {
    {2, -1, 0, -1, 5, -1, 10, -1, 8, -1, 13, -1, -1, -1, -1, -1},
    {3, -1, 3, -1, 7, -1, 11, -1, 11, -1, 15, -1, -1, -1, -1, -1},
    {1, -1, 6, -1, 4, -1, 9, -1, 14, -1, 12, -1, -1, -1, -1, -1},
    {3, -1, 7, -1, 7, -1, 11, -1, 15, -1, 15, -1, -1, -1, -1, -1},
};

WIDE inline __m128i CmykBytes(__m128i inks, __m128i white) {
    const __m128i product = _mm_mullo_epi16(inks, white);
    const __m128i reciprocal = _mm_set1_epi16(short(0x8081));
    return _mm_sub_epi16(white, _mm_srli_epi16(_mm_mulhi_epu16(product, reciprocal), 7));
}

struct CmykStep {
    WIDE __m128i Take(const uint8_t* from) const {
        const __m128i cmyk = Load(from);
        const __m128i inverse = _mm_xor_si128(cmyk, _mm_set1_epi8(-1));
        const __m128i even = CmykBytes(_mm_shuffle_epi8(cmyk, Load(kCmykShuffles[0])),
                                       _mm_shuffle_epi8(inverse, Load(kCmykShuffles[1])));
        const __m128i odd = CmykBytes(_mm_shuffle_epi8(cmyk, Load(kCmykShuffles[2])),
                                      _mm_shuffle_epi8(inverse, Load(kCmykShuffles[3])));
        return _mm_or_si128(even, _mm_slli_epi16(odd, 8));
    }
};

WIDE uint32_t CmykToBgrWide(const uint8_t* source, uint8_t* destination, uint32_t width) {
    return EachGroup(CmykStep(), source, 4, destination, width);
}

WIDER inline __m256i CmykBytes(__m256i inks, __m256i white) {
    const __m256i product = _mm256_mullo_epi16(inks, white);
    const __m256i reciprocal = _mm256_set1_epi16(short(0x8081));
    return _mm256_sub_epi16(white, _mm256_srli_epi16(_mm256_mulhi_epu16(product, reciprocal), 7));
}

WIDER inline __m256i CmykShuffle(int k) {
    return _mm256_broadcastsi128_si256(
        _mm_load_si128(reinterpret_cast<const __m128i*>(kCmykShuffles[k])));
}

// Eight CMYK pixels: each 128-bit half as CmykStep does it, then the two
// halves' 12 bytes moved together for one 32-byte store, whose last 8 bytes
// land on the next step's place (so pixel i needs i + 11 <= width).
WIDER uint32_t CmykToBgrWider(const uint8_t* source, uint8_t* destination, uint32_t width) {
    const __m256i evenInks = CmykShuffle(0), evenWhite = CmykShuffle(1);
    const __m256i oddInks = CmykShuffle(2), oddWhite = CmykShuffle(3);
    const __m256i together = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    uint32_t i = 0;
    for (; i + 11 <= width; i += 8) {
        const __m256i cmyk =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 4 * size_t(i)));
        const __m256i inverse = _mm256_xor_si256(cmyk, _mm256_set1_epi8(-1));
        const __m256i even =
            CmykBytes(_mm256_shuffle_epi8(cmyk, evenInks), _mm256_shuffle_epi8(inverse, evenWhite));
        const __m256i odd =
            CmykBytes(_mm256_shuffle_epi8(cmyk, oddInks), _mm256_shuffle_epi8(inverse, oddWhite));
        const __m256i bytes = _mm256_or_si256(even, _mm256_slli_epi16(odd, 8));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + 3 * size_t(i)),
                            _mm256_permutevar8x32_epi32(bytes, together));
    }
    return i;
}

// The red/blue exchange of 32 pixels a turn, in three 32-byte stores. Output
// byte k of a pixel row comes from input byte k + 2, k or k - 2 (blue, green,
// red), so each 32-byte output comes from the two loads 2 bytes before and
// after it: a byte shuffled from the one whose half holds it. The pattern
// repeats every three outputs. The loads before a turn's first byte make
// the loop start at pixel 1, and those after its last need 2 more bytes, so
// a turn at pixel p needs p + 33 <= width. The source must not be the
// destination: a store reaches bytes the next turn still reads.
struct SwapMasks {
    int8_t before[3][32] = {}, after[3][32] = {};
    constexpr SwapMasks() {
        for (int j = 0; j < 3; ++j) {
            for (int k = 0; k < 32; ++k) {
                const int slot = (32 * j + k) % 3;
                const int d = slot == 0 ? 2 : slot == 1 ? 0 : -2;
                const int m = k % 16;
                const bool fromBefore = m + d <= 13;
                before[j][k] = int8_t(fromBefore ? m + d + 2 : -1);
                after[j][k] = int8_t(fromBefore ? -1 : m + d - 2);
            }
        }
    }
};
alignas(32) constexpr SwapMasks kSwapMasks;

WIDER uint32_t SwapRedBlueWider(const uint8_t* source, uint8_t* destination, uint32_t width) {
    __m256i before[3], after[3];
    for (int j = 0; j < 3; ++j) {
        before[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kSwapMasks.before[j]));
        after[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kSwapMasks.after[j]));
    }
    uint32_t p = 1;
    for (; p + 33 <= width; p += 32) {
        const uint8_t* from = source + 3 * size_t(p);
        uint8_t* to = destination + 3 * size_t(p);
        for (int j = 0; j < 3; ++j) {
            const __m256i a =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 32 * j - 2));
            const __m256i b =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 32 * j + 2));
            const __m256i bytes = _mm256_or_si256(_mm256_shuffle_epi8(a, before[j]),
                                                  _mm256_shuffle_epi8(b, after[j]));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 32 * j), bytes);
        }
    }
    return p;
}

#undef WIDE
#undef WIDER
#endif  // VELLUM_WIDE_KERNELS

}  // namespace

namespace wide {

#if defined(VELLUM_WIDE_KERNELS)

uint32_t CopySwapRedBlue(const uint8_t* source, uint8_t* destination, uint32_t width) {
    uint32_t i = 0;
    if (source != destination && width > 33 && HasAvx2()) {
        // Pixel 0 by hand, then 32 pixels a turn from pixel 1.
        destination[0] = source[2];
        destination[1] = source[1];
        destination[2] = source[0];
        i = SwapRedBlueWider(source, destination, width);
    }
    if (HasSsse3())
        i += SwapRedBlueWide(source + 3 * size_t(i), destination + 3 * size_t(i), width - i);
    return i;
}

uint32_t Reduce16To8(const uint8_t* source, uint8_t* destination, uint32_t samples, uint8_t flip) {
    return HasSsse3() ? Reduce16To8Wide(source, destination, samples, flip) : 0;
}

uint32_t Reduce16To8Swap(const uint8_t* source, uint8_t* destination, uint32_t width,
                         uint8_t flip) {
    return HasSsse3() ? Reduce16To8SwapWide(source, destination, width, flip) : 0;
}

uint32_t FourToBgr(const uint8_t* source, uint8_t* destination, uint32_t width) {
    return HasSsse3() ? FourToBgrWide(source, destination, width) : 0;
}

uint32_t BlueOfRaster(const uint32_t* pixel, uint8_t* destination, uint32_t width) {
    return HasSsse3() ? BlueOfRasterWide(pixel, destination, width) : 0;
}

uint32_t CmykToBgr(const uint8_t* source, uint8_t* destination, uint32_t width) {
    uint32_t i = 0;
    if (HasAvx2()) i = CmykToBgrWider(source, destination, width);
    if (HasSsse3()) {
        i += CmykToBgrWide(source + 4 * size_t(i), destination + 3 * size_t(i), width - i);
    }
    return i;
}

#else

uint32_t CopySwapRedBlue(const uint8_t*, uint8_t*, uint32_t) { return 0; }
uint32_t Reduce16To8(const uint8_t*, uint8_t*, uint32_t, uint8_t) { return 0; }
uint32_t Reduce16To8Swap(const uint8_t*, uint8_t*, uint32_t, uint8_t) { return 0; }
uint32_t FourToBgr(const uint8_t*, uint8_t*, uint32_t) { return 0; }
uint32_t BlueOfRaster(const uint32_t*, uint8_t*, uint32_t) { return 0; }
uint32_t CmykToBgr(const uint8_t*, uint8_t*, uint32_t) { return 0; }

#endif  // VELLUM_WIDE_KERNELS

}  // namespace wide
