// SPDX-License-Identifier: MIT
// The 32-bit DLL's own memcpy and memset (plugin/short_copies.c), linked into
// this program as into the DLL: every length around the inline ones' limits,
// at every alignment, copies and fills exactly its bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

#if defined(_WIN32) && !defined(_WIN64)
constexpr bool kOwnCopies = true;
#else
constexpr bool kOwnCopies = false;
#endif

// Through pointers the compiler cannot see into, so that each call reaches
// the library function rather than an inline expansion.
void* (*volatile copy)(void*, const void*, size_t) = memcpy;
void* (*volatile fill)(void*, int, size_t) = memset;

constexpr size_t kGuard = 16;
constexpr uint8_t kUntouched = 0xA5;

const size_t kLengths[] = {0,   1,   2,   3,   4,   5,   7,   8,    9,   15,  16,
                           17,  31,  32,  33,  63,  64,  65,  66,   67,  127, 128,
                           129, 255, 256, 257, 511, 512, 513, 1000, 4099};

TEST(ShortCopies, CopiesExactlyTheBytesAtAnyAlignment) {
    if (!kOwnCopies) GTEST_SKIP() << "the C library's memcpy here";
    for (size_t length : kLengths) {
        for (size_t from = 0; from < 4; ++from) {
            for (size_t to = 0; to < 4; ++to) {
                std::vector<uint8_t> source(length + 8),
                    target(length + 8 + 2 * kGuard, kUntouched);
                for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(i * 7 + 1);
                uint8_t* out = target.data() + kGuard + to;
                EXPECT_EQ(copy(out, source.data() + from, length), out);
                for (size_t i = 0; i < target.size(); ++i) {
                    const bool inside = i >= kGuard + to && i < kGuard + to + length;
                    const uint8_t expected = inside ? source[from + i - kGuard - to] : kUntouched;
                    ASSERT_EQ(target[i], expected) << "length " << length << ", from +" << from
                                                   << ", to +" << to << ", byte " << i;
                }
            }
        }
    }
}

TEST(ShortCopies, FillsExactlyTheBytesWithAnyValue) {
    if (!kOwnCopies) GTEST_SKIP() << "the C library's memset here";
    for (int value : {0x00, 0x01, 0x7F, 0x80, 0xFF, 0x1FF, -1}) {
        for (size_t length : kLengths) {
            for (size_t to = 0; to < 4; ++to) {
                std::vector<uint8_t> target(length + 4 + 2 * kGuard, kUntouched);
                uint8_t* out = target.data() + kGuard + to;
                EXPECT_EQ(fill(out, value, length), out);
                for (size_t i = 0; i < target.size(); ++i) {
                    const bool inside = i >= kGuard + to && i < kGuard + to + length;
                    ASSERT_EQ(target[i], inside ? uint8_t(value) : kUntouched)
                        << "value " << value << ", length " << length << ", to +" << to << ", byte "
                        << i;
                }
            }
        }
    }
}

}  // namespace
