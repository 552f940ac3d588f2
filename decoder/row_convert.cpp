// SPDX-License-Identifier: MIT
// Stored rows and raster rows into bitmap rows. Each kernel makes one pass,
// allocates nothing and uses integer arithmetic only.
#include "decoder/row_convert.h"

#include <cstdlib>
#include <cstring>

#include "decoder/eps_decoder.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define VELLUM_WIDE_KERNELS 1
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

bool HasSsse3() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3") != 0;
    }();
    return has;
}

bool HasAvx2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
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
// = w - (w * X) / 255, since K + (w * X) / 255 never leaves 0..255, where
// the clamp table is the identity; the quotient of a 16-bit product by 255
// is exactly (p * 0x8081) >> 23. Of four pixels' 16 bytes, one shuffle takes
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

// Red and blue exchanged on the way from source to destination, which may
// be the same row.
void CopySwapRedBlue(const uint8_t* source, uint8_t* destination, uint32_t width) {
    uint32_t i = 0;
#if defined(VELLUM_WIDE_KERNELS)
    if (source != destination && width > 33 && HasAvx2()) {
        // Pixel 0 by hand, then 32 pixels a turn from pixel 1.
        destination[0] = source[2];
        destination[1] = source[1];
        destination[2] = source[0];
        i = SwapRedBlueWider(source, destination, width);
    }
    if (HasSsse3())
        i += SwapRedBlueWide(source + 3 * size_t(i), destination + 3 * size_t(i), width - i);
#endif
    for (; i < width; ++i) {
        const size_t at = 3 * size_t(i);
        const uint8_t red = source[at], green = source[at + 1], blue = source[at + 2];
        destination[at] = blue;
        destination[at + 1] = green;
        destination[at + 2] = red;
    }
}

// Reduce16To8 of three-sample pixels and the red/blue exchange in one pass.
void Reduce16To8Swap(const uint8_t* source, uint8_t* destination, uint32_t width, bool invert) {
    const uint8_t flip = invert ? 0xFF : 0x00;
    uint32_t i = 0;
#if defined(VELLUM_WIDE_KERNELS)
    if (HasSsse3()) i = Reduce16To8SwapWide(source, destination, width, flip);
#endif
    for (; i < width; ++i) {
        uint16_t v[3];
        memcpy(v, source + 6 * size_t(i), 6);  // host byte order, possibly unaligned
        uint8_t* out = destination + 3 * size_t(i);
        out[0] = uint8_t((v[2] >> 8) ^ flip);
        out[1] = uint8_t((v[1] >> 8) ^ flip);
        out[2] = uint8_t((v[0] >> 8) ^ flip);
    }
}

}  // namespace

void Unpack2Bit(const uint8_t* source, uint8_t* destination, uint32_t width) {
    // Backwards, so that the kernel also works in place.
    uint32_t i = width;
    while (i > 0) {
        --i;
        destination[i] = uint8_t((source[i >> 2] >> (6 - 2 * (i & 3))) & 3);
    }
}

void Reduce12To8(const uint8_t* source, uint8_t* destination, uint32_t samples, bool invert) {
    const uint8_t flip = invert ? 0xFF : 0x00;
    auto reduce = [flip](uint32_t v) {
        uint32_t r = (v + 7) >> 4;
        return uint8_t((r > 255 ? 255 : r) ^ flip);
    };
    uint32_t i = 0;
    for (; i + 1 < samples; i += 2, source += 3) {
        const uint32_t first = uint32_t(source[0]) << 4 | source[1] >> 4;
        const uint32_t second = uint32_t(source[1] & 0x0F) << 8 | source[2];
        destination[i] = reduce(first);
        destination[i + 1] = reduce(second);
    }
    if (i < samples) destination[i] = reduce(uint32_t(source[0]) << 4 | source[1] >> 4);
}

void Reduce16To8(const uint8_t* source, uint8_t* destination, uint32_t samples, bool invert) {
    const uint8_t flip = invert ? 0xFF : 0x00;
    uint32_t i = 0;
#if defined(VELLUM_WIDE_KERNELS)
    if (HasSsse3()) i = Reduce16To8Wide(source, destination, samples, flip);
#endif
    for (; i < samples; ++i) {
        uint16_t v;
        memcpy(&v, source + 2 * i, 2);  // host byte order, possibly unaligned
        destination[i] = uint8_t((v >> 8) ^ flip);
    }
}

void Expand4BitRgb(const uint8_t* source, uint8_t* destination, uint32_t width) {
    for (uint32_t i = 0; i < width; ++i, source += 2, destination += 3) {
        const uint8_t b0 = source[0], b1 = source[1];
        destination[0] = uint8_t(b1 & 0xF0);
        destination[1] = uint8_t((b0 & 0x0F) << 4);
        destination[2] = uint8_t(b0 & 0xF0);
    }
}

void RgbxToBgr(const uint8_t* source, uint8_t* destination, uint32_t width) {
    uint32_t i = 0;
#if defined(VELLUM_WIDE_KERNELS)
    if (HasSsse3()) i = FourToBgrWide(source, destination, width);
#endif
    source += 4 * size_t(i);
    destination += 3 * size_t(i);
    for (; i < width; ++i, source += 4, destination += 3) {
        destination[0] = source[2];
        destination[1] = source[1];
        destination[2] = source[0];
    }
}

void Expand4BitRgb3(const uint8_t* source, uint8_t* destination, uint32_t width) {
    // Two pixels are three bytes; a row of odd width ends in the high nibbles
    // of a pixel and a half.
    auto nibble = [source](size_t n) {
        return uint8_t(((n & 1) ? source[n >> 1] & 0x0F : source[n >> 1] >> 4) * 17);
    };
    for (uint32_t i = 0; i < width; ++i, destination += 3) {
        const size_t n = 3 * size_t(i);
        destination[0] = nibble(n + 2);
        destination[1] = nibble(n + 1);
        destination[2] = nibble(n);
    }
}

void FirstOf2x16(const uint8_t* source, uint8_t* destination, uint32_t width) {
    for (uint32_t i = 0; i < width; ++i) {
        uint16_t v;
        memcpy(&v, source + 4 * size_t(i), 2);  // host byte order, possibly unaligned
        destination[i] = uint8_t(v >> 8);
    }
}

namespace {

inline uint32_t OverWhite(uint32_t colour, uint32_t alpha, bool associated) {
    if (associated) {
        const uint32_t v = colour + 255 - alpha;
        return v > 255 ? 255 : v;
    }
    return (colour * alpha + 127) / 255 + 255 - alpha;
}

inline uint32_t OverWhite16(uint32_t colour, uint32_t alpha, bool associated) {
    if (associated) {
        const uint32_t v = colour + 65535 - alpha;
        return v > 65535 ? 65535 : v;
    }
    return (colour * alpha + 32767) / 65535 + 65535 - alpha;  // below 2^32
}

}  // namespace

void GrayAlphaOverWhite(const uint8_t* source, uint8_t* destination, uint32_t width,
                        bool associated, bool invert) {
    const uint32_t flip = invert ? 0xFF : 0x00;
    for (uint32_t i = 0; i < width; ++i, source += 2) {
        destination[i] = uint8_t(OverWhite(source[0] ^ flip, source[1], associated) ^ flip);
    }
}

void GrayAlpha16OverWhite(const uint8_t* source, uint8_t* destination, uint32_t width,
                          bool associated, bool invert) {
    const uint32_t flip = invert ? 0xFFFF : 0x0000;
    for (uint32_t i = 0; i < width; ++i, source += 4) {
        uint16_t v[2];
        memcpy(v, source, 4);  // host byte order, possibly unaligned
        destination[i] = uint8_t((OverWhite16(v[0] ^ flip, v[1], associated) ^ flip) >> 8);
    }
}

void RgbAlphaOverWhite(const uint8_t* source, uint8_t* destination, uint32_t width,
                       bool associated) {
    for (uint32_t i = 0; i < width; ++i, source += 4, destination += 3) {
        const uint32_t a = source[3];
        destination[0] = uint8_t(OverWhite(source[2], a, associated));
        destination[1] = uint8_t(OverWhite(source[1], a, associated));
        destination[2] = uint8_t(OverWhite(source[0], a, associated));
    }
}

void Rgb4AlphaOverWhite(const uint8_t* source, uint8_t* destination, uint32_t width,
                        bool associated) {
    for (uint32_t i = 0; i < width; ++i, source += 2, destination += 3) {
        const uint32_t a = (source[1] & 0x0Fu) * 17;
        destination[0] = uint8_t(OverWhite(source[1] & 0xF0u, a, associated));
        destination[1] = uint8_t(OverWhite((source[0] & 0x0Fu) << 4, a, associated));
        destination[2] = uint8_t(OverWhite(source[0] & 0xF0u, a, associated));
    }
}

void Rgbx16ToBgr(const uint8_t* source, uint8_t* destination, uint32_t width, bool alpha,
                 bool associated) {
    for (uint32_t i = 0; i < width; ++i, source += 8, destination += 3) {
        uint16_t v[4];
        memcpy(v, source, 8);  // host byte order, possibly unaligned
        for (int k = 0; k < 3; ++k) {
            const uint32_t c = alpha ? OverWhite16(v[2 - k], v[3], associated) : v[2 - k];
            destination[k] = uint8_t(c >> 8);
        }
    }
}

void PaletteAlphaOverWhite(const uint8_t* source, uint8_t* destination, uint32_t width,
                           const uint16_t* const colorMap[3], bool associated) {
    // At the colour map's 16 bits, then the high byte, as the palette's
    // entries take it: full alpha gives the entry's colour.
    for (uint32_t i = 0; i < width; ++i, source += 2, destination += 3) {
        const uint8_t index = source[0];
        const uint32_t a = source[1] * 257u;
        destination[0] = uint8_t(OverWhite16(colorMap[2][index], a, associated) >> 8);
        destination[1] = uint8_t(OverWhite16(colorMap[1][index], a, associated) >> 8);
        destination[2] = uint8_t(OverWhite16(colorMap[0][index], a, associated) >> 8);
    }
}

void SwapRedBlue(uint8_t* row, uint32_t width) { CopySwapRedBlue(row, row, width); }

void InvertBytes(uint8_t* row, size_t count) {
    for (size_t i = 0; i < count; ++i) row[i] = uint8_t(~row[i]);
}

bool HasRowConversion(int samples, int bits, uint16_t photometric) {
    switch (samples) {
        case 1:
            return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 12 || bits == 16;
        case 2:
            return bits == 8 || bits == 16;
        case 3:
            return bits == 4 || bits == 8 || bits == 12 || bits == 16;
        case 4:
            return bits == 4 || bits == 8 || bits == 16 ||
                   (photometric == PHOTOMETRIC_SEPARATED && bits == 1);
        default:
            return false;
    }
}

bool Mirror1(uint8_t* row, uint32_t width) {
    const size_t bytes = (size_t(width) + 7) / 8;
    uint8_t fixed[1024];
    uint8_t* scratch = fixed;
    if (bytes > sizeof fixed) {
        scratch = static_cast<uint8_t*>(malloc(bytes));
        if (!scratch) return false;
    }
    memset(scratch, 0, bytes);
    for (uint32_t p = 0; p < width; ++p) {
        if (row[p >> 3] & (0x80 >> (p & 7))) {
            const uint32_t q = width - 1 - p;
            scratch[q >> 3] = uint8_t(scratch[q >> 3] | (0x80 >> (q & 7)));
        }
    }
    memcpy(row, scratch, bytes);
    if (scratch != fixed) free(scratch);
    return true;
}

void Mirror4(uint8_t* row, uint32_t width) {
    auto get = [row](uint32_t p) { return (p & 1) ? row[p >> 1] & 0x0F : row[p >> 1] >> 4; };
    auto put = [row](uint32_t p, int v) {
        row[p >> 1] =
            (p & 1) ? uint8_t((row[p >> 1] & 0xF0) | v) : uint8_t((row[p >> 1] & 0x0F) | (v << 4));
    };
    for (uint32_t i = 0, j = width - 1; width > 0 && i < j; ++i, --j) {
        const int a = get(i), b = get(j);
        put(i, b);
        put(j, a);
    }
}

void Mirror8(uint8_t* row, uint32_t width) {
    for (uint32_t i = 0; i < width / 2; ++i) {
        const uint8_t t = row[i];
        row[i] = row[width - 1 - i];
        row[width - 1 - i] = t;
    }
}

void Mirror24(uint8_t* row, uint32_t width) {
    for (uint32_t i = 0; i < width / 2; ++i) {
        uint8_t* a = row + 3 * size_t(i);
        uint8_t* b = row + 3 * size_t(width - 1 - i);
        for (int k = 0; k < 3; ++k) {
            const uint8_t t = a[k];
            a[k] = b[k];
            b[k] = t;
        }
    }
}

CmykConverter::CmykConverter() : clampTable(static_cast<uint8_t*>(malloc(512))) {
    if (!clampTable) return;
    memset(clampTable, 0, 256);
    for (int v = 0; v < 256; ++v) clampTable[256 + v] = uint8_t(v);
}

CmykConverter::~CmykConverter() { free(clampTable); }

void CmykConverter::Convert4(const uint8_t* source, uint8_t* destination, uint32_t width) const {
    const uint8_t* clamp = clampTable + 256;
    for (uint32_t i = 0; i < width; ++i, source += 2, destination += 3) {
        // Each 4-bit ink times 16, as 4-bit RGB samples are widened.
        const uint32_t c = source[0] & 0xF0u, m = (source[0] & 0x0Fu) << 4;
        const uint32_t y = source[1] & 0xF0u, k = (source[1] & 0x0Fu) << 4;
        const uint32_t rest = 255 - k;
        destination[0] = uint8_t(255 - clamp[k + rest * y / 255]);
        destination[1] = uint8_t(255 - clamp[k + rest * m / 255]);
        destination[2] = uint8_t(255 - clamp[k + rest * c / 255]);
    }
}

void CmykConverter::Convert16(const uint8_t* source, uint8_t* destination, uint32_t width) const {
    // The rule at 16 bits, then the high byte: inks cut to 8 bits first would
    // put the two truncations together, up to 3 levels off.
    for (uint32_t i = 0; i < width; ++i, source += 8, destination += 3) {
        uint16_t v[4];
        memcpy(v, source, 8);  // host byte order, possibly unaligned
        const uint32_t k = v[3], rest = 65535 - k;
        destination[0] = uint8_t((65535 - (k + rest * v[2] / 65535)) >> 8);
        destination[1] = uint8_t((65535 - (k + rest * v[1] / 65535)) >> 8);
        destination[2] = uint8_t((65535 - (k + rest * v[0] / 65535)) >> 8);
    }
}

void CmykConverter::Convert1(const uint8_t* source, uint8_t* destination, uint32_t width) const {
    // With every ink 0 or 255 the rule gives 0 or 255: black where K is set,
    // else each channel without its ink.
    for (uint32_t i = 0; i < width; ++i, destination += 3) {
        const uint32_t inks = (i & 1) ? source[i >> 1] & 0x0Fu : source[i >> 1] >> 4u;
        const bool black = inks & 1u;
        destination[0] = black || (inks & 2u) ? 0 : 255;
        destination[1] = black || (inks & 4u) ? 0 : 255;
        destination[2] = black || (inks & 8u) ? 0 : 255;
    }
}

void CmykConverter::Convert(const uint8_t* source, uint8_t* destination, uint32_t width) const {
    const uint8_t* clamp = clampTable + 256;
    uint32_t i = 0;
#if defined(VELLUM_WIDE_KERNELS)
    if (HasAvx2()) i = CmykToBgrWider(source, destination, width);
    if (HasSsse3()) {
        i += CmykToBgrWide(source + 4 * size_t(i), destination + 3 * size_t(i), width - i);
    }
#endif
    source += 4 * size_t(i);
    destination += 3 * size_t(i);
    for (; i < width; ++i, source += 4, destination += 3) {
        const uint32_t c = source[0], m = source[1], y = source[2], k = source[3];
        const uint32_t rest = 255 - k;
        const uint8_t blue = uint8_t(255 - clamp[k + rest * y / 255]);
        const uint8_t green = uint8_t(255 - clamp[k + rest * m / 255]);
        const uint8_t red = uint8_t(255 - clamp[k + rest * c / 255]);
        destination[0] = blue;
        destination[1] = green;
        destination[2] = red;
    }
}

int32_t EpsDecoder::ConvertRow(uint8_t* destination) const {
    const uint32_t width = uint32_t(page.width);
    const int bits = page.bitsPerSample;
    const int samples = page.samplesPerPixel;
    const bool threeChannels = layout.samplesPerPixel == 3;
    // Rows of three bytes a pixel never go into a one-channel row, nor the
    // other way round: nothing is written past stride.
    if ((samples >= 3 || PaletteOverWhite()) != threeChannels) return QXR_ERR_UNSUPPORTED;

    bool swap = false;
    const bool separated = photometric == PHOTOMETRIC_SEPARATED;
    const bool invert = photometric == PHOTOMETRIC_MINISWHITE || separated;
    const bool associated = alpha == EXTRASAMPLE_ASSOCALPHA;
    switch (samples) {
        case 1:
            switch (bits) {
                case 1:
                case 4:
                case 8:
                    memcpy(destination, readRow, stride);
                    break;
                case 2:
                    Unpack2Bit(readRow, destination, width);
                    break;
                case 12:
                    Reduce12To8(readRow, destination, width, false);
                    break;
                case 16:
                    Reduce16To8(readRow, destination, width, false);
                    break;
                default:
                    return QXR_ERR_UNSUPPORTED;
            }
            break;
        case 2:
            if (bits == 8 && PaletteOverWhite()) {
                PaletteAlphaOverWhite(readRow, destination, width, colorMap, associated);
            } else if (bits == 8 && alpha) {
                GrayAlphaOverWhite(readRow, destination, width, associated, invert);
            } else if (bits == 8) {
                for (uint32_t i = 0; i < width; ++i) destination[i] = readRow[2 * size_t(i)];
            } else if (bits == 16 && alpha) {
                GrayAlpha16OverWhite(readRow, destination, width, associated, invert);
            } else if (bits == 16) {
                FirstOf2x16(readRow, destination, width);
            } else {
                return QXR_ERR_UNSUPPORTED;
            }
            break;
        case 3:
            switch (bits) {
                case 4:
                    Expand4BitRgb3(readRow, destination, width);
                    if (separated) InvertBytes(destination, 3 * size_t(width));
                    break;
                case 8:
                    // The copy exchanges red and blue as it goes; the bytes
                    // after the pixels are copied as they are.
                    CopySwapRedBlue(readRow, destination, width);
                    memcpy(destination + 3 * size_t(width), readRow + 3 * size_t(width),
                           stride - 3 * size_t(width));
                    // Three inks and no black: the CMYK rule with K = 0.
                    if (separated) InvertBytes(destination, 3 * size_t(width));
                    break;
                case 12:
                    Reduce12To8(readRow, destination, 3 * width, invert);
                    swap = true;
                    break;
                case 16:
                    Reduce16To8Swap(readRow, destination, width, invert);
                    break;
                default:
                    return QXR_ERR_UNSUPPORTED;
            }
            break;
        case 4:
            if (bits == 4 && separated) {
                cmykConverter->Convert4(readRow, destination, width);
            } else if (bits == 4 && alpha) {
                Rgb4AlphaOverWhite(readRow, destination, width, associated);
            } else if (bits == 4) {
                Expand4BitRgb(readRow, destination, width);
            } else if (bits == 8 && separated) {
                cmykConverter->Convert(readRow, destination, width);
            } else if (bits == 8 && alpha) {
                RgbAlphaOverWhite(readRow, destination, width, associated);
            } else if (bits == 8) {
                RgbxToBgr(readRow, destination, width);
            } else if (bits == 16 && separated) {
                cmykConverter->Convert16(readRow, destination, width);
            } else if (bits == 16) {
                Rgbx16ToBgr(readRow, destination, width, alpha != 0, associated);
            } else if (bits == 1 && separated) {
                cmykConverter->Convert1(readRow, destination, width);
            } else {
                return QXR_ERR_UNSUPPORTED;
            }
            break;
        default:
            return QXR_ERR_UNSUPPORTED;
    }
    if (swap) SwapRedBlue(destination, width);

    if (mirror) {
        switch (layout.bitsPerSample * layout.samplesPerPixel) {
            case 1:
                if (!Mirror1(destination, width)) return QXR_ERR_FAILED;
                break;
            case 4:
                Mirror4(destination, width);
                break;
            case 8:
                Mirror8(destination, width);
                break;
            case 24:
                Mirror24(destination, width);
                break;
        }
    }
    return QXR_OK;
}

void EpsDecoder::ExtractRgbaRow(int32_t stored, uint8_t* destination) const {
    const uint32_t width = uint32_t(page.width);
    const int32_t storedHeight = page.height / rowRepeat;
    const uint32_t* pixel = raster + size_t(storedHeight - 1 - stored) * width;
    uint32_t i = 0;
    if (alpha) {
        // The reader's colour is premultiplied (associated) but where it is
        // as stored.
        const bool premultiplied = !rasterStraight;
        const bool gray = page.colorType == PAGE_GRAY;
        for (; i < width; ++i) {
            const uint32_t p = pixel[i], a = p >> 24;
            if (gray) {
                destination[i] = uint8_t(OverWhite(p >> 16 & 0xFF, a, premultiplied));
                continue;
            }
            uint8_t* out = destination + 3 * size_t(i);
            out[0] = uint8_t(OverWhite(p >> 16 & 0xFF, a, premultiplied));
            out[1] = uint8_t(OverWhite(p >> 8 & 0xFF, a, premultiplied));
            out[2] = uint8_t(OverWhite(p & 0xFF, a, premultiplied));
        }
    } else if (page.colorType == PAGE_GRAY) {
#if defined(VELLUM_WIDE_KERNELS)
        if (HasSsse3()) i = BlueOfRasterWide(pixel, destination, width);
#endif
        for (; i < width; ++i) destination[i] = uint8_t(pixel[i] >> 16);
    } else {
#if defined(VELLUM_WIDE_KERNELS)
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(pixel);
        if (HasSsse3()) i = FourToBgrWide(bytes, destination, width);
#endif
        destination += 3 * size_t(i);
        for (; i < width; ++i, destination += 3) {
            const uint32_t p = pixel[i];
            destination[0] = uint8_t(p >> 16);
            destination[1] = uint8_t(p >> 8);
            destination[2] = uint8_t(p);
        }
    }
}
