// SPDX-License-Identifier: MIT
// The catalogue of pages that the decode tests, the fuzz corpus and the
// cross-build comparison share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/fixture_builder.h"

namespace fixture {

// How the expected pixels are worked out.
enum class Expect {
    Oracle,   // exactly libtiff's RGBA reading
    Reduced,  // 12/16-bit samples reduced from the stored values
    // The integer CMYK rule on the stored values, as 8-bit inks (16-bit ones
    // at 16 bits, then the high byte); three inks have no black. libtiff's
    // reader (four 8-bit inks only) rounds differently.
    Cmyk,
    Nibbles,  // four 4-bit samples, each times 16
    Widened,  // three 4-bit samples, each times 17
    // Alpha composited over white from the stored samples (and colour map),
    // colour and alpha of 8 bits or of 16 taken to their high byte after.
    OverWhite,
};

struct CatalogueEntry {
    std::string name;
    TiffPage page;
    fixture::ByteOrder order = fixture::ByteOrder::Little;
    Expect expect = Expect::Oracle;
    int32_t repeat = 1;  // bitmap rows from each stored row
    // libtiff's RGBA reader refuses the page, drops its alpha or reduces it
    // by other rules: the bitmap is also held against ImageMagick's reading,
    // within one level.
    bool imageMagick = false;
};

// Every page kind the decoder handles, in the codecs this libtiff encodes.
std::vector<CatalogueEntry> Catalogue();

// A small picture for demonstrations.
Bytes SampleEps();

// Three pages unlike each other (grey, palette with a resolution ratio, RGB
// bottom-up), their directories before their pixels as a file read front to
// back wants them.
Bytes ThreePagesEps();

}  // namespace fixture
