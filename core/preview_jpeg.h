// SPDX-License-Identifier: MIT
// Photoshop's thumbnail JPEG read with libjpeg, inside the bounds a
// thumbnail has: its size checked before anything is decoded, its scans
// counted, its warnings taken for damage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/preview_reader.h"

// The widest and tallest thumbnail Photoshop writes, and then some.
constexpr uint32_t kMaxThumbnailSide = 4096;

// The JPEG's rows as grey or RGB samples into `samples`, already empty;
// only its size and samples a pixel when `samples` is false. False with
// the reason in `error`.
bool DecodeJpeg(const uint8_t* data, size_t size, uint64_t maxPixels, bool samples,
                PreviewPicture* picture, std::string* error);
