// SPDX-License-Identifier: MIT
// EPS files whose preview is not TIFF: EPSI (hex rows in PostScript
// comments) and Photoshop's thumbnail (a JPEG or raw RGB in image
// resources), written from known samples so that a reader's pixels can be
// checked exactly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fixture {

struct EpsiOptions {
    int32_t width = 0;
    int32_t height = 0;
    int depth = 8;  // 1, 2, 4 or 8 bits
    // Samples as stored (0 white, 2^depth - 1 black), top row first.
    std::vector<uint8_t> values;
    // The bounding box's size in points; 0: the sample counts.
    double boxWidth = 0;
    double boxHeight = 0;
    int lineDigits = 64;  // hex digits a comment line carries
    bool dosEps = false;  // inside a DOS-EPS file with no TIFF section
    std::string header;   // PostScript lines before the preview, after the first line
};

std::vector<uint8_t> BuildEpsi(const EpsiOptions& options);

struct PhotoshopOptions {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgb;  // red, green, blue, top row first
    uint16_t resource = 1036;  // 1033 stores blue, green, red
    bool jpeg = true;          // false: raw rows
    int quality = 100;
    // A progressive JPEG of one scan for each coefficient of each colour,
    // 190 in all, where a writer makes a dozen.
    bool manyScans = false;
};

// An EPS file with a %BeginPhotoshop block holding some other resource and
// then the thumbnail.
std::vector<uint8_t> BuildPhotoshopEps(const PhotoshopOptions& options);

// JPEG of RGB samples (libjpeg, 4:4:4 at the quality given).
std::vector<uint8_t> EncodeJpeg(int32_t width, int32_t height, const std::vector<uint8_t>& rgb,
                                int quality, bool manyScans = false);

// A DOS-EPS file whose only preview is a Windows Metafile section.
std::vector<uint8_t> BuildMetafileEps();

}  // namespace fixture
