// SPDX-License-Identifier: MIT
// Thumbnails of a page, decoded row by row and reduced as the rows come, so
// that memory beyond the file stays a few rows whatever the page's size.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "host/session/plugin_library.h"
#include "host/session/served_file.h"

// Not result codes of the plug-in's: the PNG could not be written; the
// page is over the work limit (`error` says why for both).
constexpr int32_t kThumbnailWriteFailed = 1;
constexpr int32_t kThumbnailRefused = 2;

constexpr int32_t kDefaultThumbnailSize = 256;

// Decodes the decoder's current page and writes a PNG of it to `file`,
// longest side `size`, unless the page has more than `maxPixels` pixels
// (0: any size). Answers QXR_OK; a plug-in result code with the operation
// that gave it in `operation` (QXR_ERR_ABORTED when interrupted); or
// kThumbnailWriteFailed or kThumbnailRefused with the reason in `error`.
// With `arriving`, the file's host, a failed decode start or step is tried
// again as HostFile::Retried does.
int32_t WriteThumbnail(PluginLibrary& plugin, QxrDecoder decoder, int32_t size, FILE* file,
                       const char** operation, std::string* error, HostFile* arriving = nullptr,
                       uint64_t maxPixels = 0);
