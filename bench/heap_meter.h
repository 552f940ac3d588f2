// SPDX-License-Identifier: MIT
// The heap's high-water mark over a stretch of code. The benchmark program
// replaces malloc and its relatives, so every allocation of the plug-in,
// libtiff and zlib is seen, whichever library makes it.
#pragma once

#include <cstddef>

namespace heap {

// Bytes in use on the heap now, as malloc_usable_size counts them.
size_t InUse();

// Measures from construction: Peak() is the most in use since then, above
// the level at construction.
class Meter {
public:
    Meter();
    size_t Peak() const;

private:
    size_t start_;
};

}  // namespace heap
