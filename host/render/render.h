// SPDX-License-Identifier: MIT
// The page of an EPS file's PostScript, rendered by Ghostscript (run as a
// program, never linked) in Vellum's own confinement: for files with no
// preview Vellum can show, or when a batch asks for the page itself.
// PostScript never runs unconfined: where the confinement cannot be had,
// nothing runs and the answer says why.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/preview_reader.h"
#include "host/render/bounding_box.h"
#include "host/render/confinement.h"

constexpr int kDefaultRenderDpi = 72;
constexpr int kMaxRenderDpi = 10000;

struct RenderSettings {
    int dpi = kDefaultRenderDpi;
    uint64_t maxPixels = 0;  // the page's, and what the limits scale with
    // For the tests alone, which play a Ghostscript taken over: its own
    // checks off, another program in its place.
    bool safer = true;
    std::string program;  // empty: Ghostscript, as FindGhostscript finds it
};

enum class RenderStatus {
    kRendered,
    kUnavailable,    // no Ghostscript, or no confinement: nothing ran
    kNotPostScript,  // the file holds none
    kNoPage,         // the PostScript gives no page size to crop to
    kRefused,        // the page is over the work limit
    kFailed,         // it ran and made no page
    kInterrupted,
};

struct RenderResult {
    RenderStatus status = RenderStatus::kFailed;
    PreviewPicture picture;  // rows top first, red, green, blue
    std::string error;       // why not, for a line "FILE: render: ERROR"
};

// The full name of the Ghostscript program, /usr/local/bin/gs or else
// /usr/bin/gs, or empty when there is none.
std::string FindGhostscript();

// Why PostScript cannot be rendered here (no Ghostscript, no confinement),
// or empty.
std::string RenderUnavailable();

// The resolution at which the page's longest side is at least `pixels`.
int DpiForLongestSide(const BoundingBox& box, int32_t pixels);

// What Ghostscript may spend on a page, in proportion to the pages it may
// be given, as the decoder's limits are.
RenderLimits RenderLimitsFor(uint64_t maxPixels, size_t postScriptSize);

// The arguments Ghostscript gets after its name.
std::vector<std::string> GhostscriptArgs(int dpi, bool safer);

// Renders the file's page (its PostScript section, cropped to its
// %%BoundingBox) at `settings.dpi`.
RenderResult RenderPage(const uint8_t* data, size_t size, const RenderSettings& settings);

// The page Ghostscript's ppmraw output holds, checked against what was
// asked: at most `most` pixels on either side, one page, nothing more.
bool ParsePixmap(const std::vector<uint8_t>& bytes, int64_t mostWidth, int64_t mostHeight,
                 PreviewPicture* picture, std::string* error);

// Whether the file's page can be rendered here, for `vellum info`: as a
// line ("render: the %%BoundingBox 0 0 300 180, 300 x 180 points" or
// "render: not possible: WHY"), or as a JSON member ("render": {...}).
// Empty for a file that holds no PostScript.
std::string RenderInfoLine(const uint8_t* data, size_t size);
std::string RenderInfoJson(const uint8_t* data, size_t size);
