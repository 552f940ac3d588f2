// SPDX-License-Identifier: MIT
// The pages the benchmark decodes: DOS-EPS files with a TIFF preview in the
// layouts real previews come in, at a thumbnail-like and a full-page size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/fixture_builder.h"

namespace bench {

struct Layout {
    const char* name;
    const char* what;  // for the summary
    uint16_t bitsPerSample;
    uint16_t samplesPerPixel;
    uint16_t photometric;
    uint16_t compression;
    bool tiled;     // tiled pages take the RGBA path
    bool scanline;  // the plug-in reads it row by row with its own kernels
};

const std::vector<Layout>& Layouts();

struct Size {
    uint32_t width;
    uint32_t height;
};

const std::vector<Size>& Sizes();

// The benchmark's picture in the layout at the size, ready for the builder.
fixture::TiffPage Picture(const Layout& layout, const Size& size);

// One benchmarked file. `eps` is built on first use.
struct Page {
    std::string name;  // "rgb24-lzw/4000x3000"
    std::string what;
    uint32_t width = 0;
    uint32_t height = 0;
    bool scanline = true;
    const Layout* layout = nullptr;  // null for a real file
    std::string realPath;

    const fixture::Bytes& Eps();
    // The TIFF section inside Eps(), by the offset at byte 20.
    const uint8_t* Section();
    uint64_t SectionSize();

private:
    fixture::Bytes eps_;
};

// Every page: each layout at each size, then the real files that are present.
std::vector<Page>& Pages();

}  // namespace bench
