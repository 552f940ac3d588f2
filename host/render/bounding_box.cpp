// SPDX-License-Identifier: MIT
// Rendering: the PostScript section and its %%BoundingBox.
#include "host/render/bounding_box.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/dos_eps.h"

namespace {

// The line is not null-terminated, so its length is tested first; otherwise memcmp could run past
// the end of the section.
bool Starts(const char* line, size_t length, const char* prefix) {
    const size_t n = strlen(prefix);
    return length >= n && memcmp(line, prefix, n) == 0;
}

// Four numbers and nothing else but blanks; false otherwise.
bool ParseBox(const std::string& text, BoundingBox* box) {
    double values[4];
    const char* at = text.c_str();
    for (double& value : values) {
        char* end = nullptr;
        value = strtod(at, &end);
        // `end == at` means strtod found no number, as for the fourth value of "0 0 612". It also
        // accepts "inf" and "nan", which the second test turns away.
        if (end == at || !std::isfinite(value)) return false;
        at = end;
    }
    while (*at == ' ' || *at == '\t') ++at;
    if (*at) return false;
    box->llx = values[0];
    box->lly = values[1];
    box->urx = values[2];
    box->ury = values[3];
    return true;
}

}  // namespace

PostScriptSection FindPostScript(const uint8_t* data, size_t size) {
    PostScriptSection section;
    DosEpsHeader header;
    if (!ReadDosEpsHeader(data, size, &header)) {
        section.data = data;
        section.size = size;
        return section;
    }
    const uint32_t offset = header.postScriptOffset, length = header.postScriptLength;
    // An offset inside the header or past the end of the file gives an empty section, not an
    // error.
    if (offset < kDosEpsHeaderSize || offset >= size) return section;
    section.data = data + offset;
    // The length is compared with what is left, avoiding a sum that could overflow: offset 100 and
    // length 2000 in a file of 1000 bytes give 900.
    section.size = length < size - offset ? length : size - offset;
    return section;
}

BoundingBox FindBoundingBox(const PostScriptSection& text) {
    BoundingBox box;
    const char* at = reinterpret_cast<const char*>(text.data);
    const char* end = at + text.size;
    bool atEnd = false;
    int nested = 0;
    while (at && at < end) {
        const char* stop = at;
        while (stop < end && *stop != '\n' && *stop != '\r') ++stop;
        const char* line = at;
        const size_t length = size_t(stop - at);
        // Takes CR, LF or CR LF as one line end.
        at = stop < end && *stop == '\r' ? stop + 1 : stop;
        if (at < end && *at == '\n') ++at;
        if (Starts(line, length, "%%BeginDocument")) ++nested;
        // An end without a beginning is ignored, so `nested` cannot go below 0 and hide the page's
        // own comments.
        if (Starts(line, length, "%%EndDocument") && nested) --nested;
        if (nested || !Starts(line, length, "%%BoundingBox:")) continue;
        const std::string value(line + 14, length - 14);
        // Ghostscript crops to a box in the header only.
        if (value.find("(atend)") != std::string::npos) {
            atEnd = true;
            break;
        }
        // A box that does not parse is passed over and the search goes on to later lines.
        if (ParseBox(value, &box)) {
            box.found = true;
            break;
        }
    }
    if (!box.found) {
        box.error = atEnd
                        ? "its %%BoundingBox is given only at the end, where Ghostscript does not "
                          "crop to it"
                        : "it has no %%BoundingBox, so the page's size is not known";
    } else if (!(box.width() > 0 && box.height() > 0)) {
        // Both sides must be above 0, so swapped corners count as empty too.
        box.found = false;
        box.error = "its %%BoundingBox is empty";
    } else if (box.width() > 1e6 || box.height() > 1e6) {
        box.found = false;
        box.error = "its %%BoundingBox is larger than any page";
    }
    return box;
}

void PagePixels(const BoundingBox& box, int dpi, int64_t* width, int64_t* height) {
    // Ghostscript crops to whole points around the box.
    const double w = std::ceil(box.urx) - std::floor(box.llx);
    // For a box from 0.5 to 100.2 the span is 101 - 0 = 101 points; at 144 dpi that makes 202
    // pixels, and 203 with the one added.
    const double h = std::ceil(box.ury) - std::floor(box.lly);
    *width = int64_t(std::ceil(w * dpi / 72.0)) + 1;
    *height = int64_t(std::ceil(h * dpi / 72.0)) + 1;
}
