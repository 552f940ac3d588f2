// SPDX-License-Identifier: MIT
// Previews: EPSI and Photoshop previews read from the file.
#include "core/preview_reader.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/dos_eps.h"
#include "core/preview_jpeg.h"
#include "core/thumbnail_reducer.h"

namespace {

uint32_t Be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
uint16_t Be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

// The PostScript a file holds: a DOS-EPS file's section (cut to the file),
// or the whole of any other file.
struct Text {
    const char* begin = nullptr;
    const char* end = nullptr;
};

Text PostScriptOf(const uint8_t* data, size_t size) {
    Text text;
    DosEpsHeader header;
    if (!ReadDosEpsHeader(data, size, &header)) {
        text.begin = reinterpret_cast<const char*>(data);
        text.end = text.begin + size;
        return text;
    }
    const uint32_t offset = header.postScriptOffset;
    const uint32_t length = header.postScriptLength;
    if (offset >= size) return text;
    text.begin = reinterpret_cast<const char*>(data) + offset;
    text.end = text.begin + std::min<uint64_t>(length, size - offset);
    return text;
}

// Lines of the PostScript, ended by CR, LF or CR LF.
class Lines {
public:
    explicit Lines(Text text) : at_(text.begin), end_(text.end) {}
    bool Next(const char** line, size_t* length) {
        if (!at_ || at_ >= end_) return false;
        const char* stop = at_;
        while (stop < end_ && *stop != '\n' && *stop != '\r') ++stop;
        *line = at_;
        *length = size_t(stop - at_);
        if (stop < end_ && *stop == '\r') ++stop;
        if (stop < end_ && *stop == '\n') ++stop;
        at_ = stop;
        return true;
    }
    const char* at() const { return at_; }
    size_t left() const { return at_ ? size_t(end_ - at_) : 0; }

private:
    const char* at_;
    const char* end_;
};

bool StartsWith(const char* line, size_t length, const char* prefix) {
    const size_t n = strlen(prefix);
    return length >= n && memcmp(line, prefix, n) == 0;
}

// Where a preview's block starts, and the numbers after its keyword. An
// embedded document's previews belong to it, not to the page, so the
// search passes over %%BeginDocument ... %%EndDocument (nested ones
// counted); a document never ended holds the rest of the file.
struct Block {
    bool found = false;
    std::string arguments;
    Lines after{Text()};
};

Block FindBlock(Text text, const char* keyword) {
    Block block;
    Lines lines(text);
    const char* line;
    size_t length;
    uint32_t embedded = 0;
    while (lines.Next(&line, &length)) {
        if (StartsWith(line, length, "%%BeginDocument")) {
            ++embedded;
        } else if (embedded) {
            if (StartsWith(line, length, "%%EndDocument")) --embedded;
        } else if (StartsWith(line, length, keyword)) {
            block.found = true;
            const size_t n = strlen(keyword);
            block.arguments.assign(line + n, length - n);
            block.after = lines;
            return block;
        }
    }
    return block;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Bytes from the hex digits of the comment lines that follow a block's
// first line: `wanted` bytes, then the line `endKeyword`. A line of the
// data holds hex digits and blanks only; any other line before the end, a
// line of anything else, too few digits or too many, is a damaged block.
bool HexComments(Lines lines, const char* endKeyword, size_t wanted, std::vector<uint8_t>* bytes) {
    bytes->clear();
    bytes->reserve(wanted);
    int high = -1;
    const char* line;
    size_t length;
    while (lines.Next(&line, &length)) {
        if (StartsWith(line, length, endKeyword)) return bytes->size() == wanted && high < 0;
        if (length == 0 || line[0] != '%') return false;
        for (size_t i = 1; i < length; ++i) {
            if (line[i] == ' ' || line[i] == '\t') continue;
            const int value = HexValue(line[i]);
            if (value < 0 || bytes->size() == wanted) return false;
            if (high < 0) {
                high = value;
            } else {
                bytes->push_back(uint8_t(high << 4 | value));
                high = -1;
            }
        }
    }
    return false;
}

// Counts after a block's keyword: plain decimal numbers between blanks,
// and nothing after them.
bool ParseCounts(const std::string& text, uint64_t* values, int count) {
    size_t at = 0;
    auto blanks = [&] {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    };
    for (int i = 0; i < count; ++i) {
        blanks();
        const size_t start = at;
        uint64_t value = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 12)
            value = value * 10 + uint64_t(text[at++] - '0');
        if (at == start || (at < text.size() && text[at] != ' ' && text[at] != '\t')) return false;
        values[i] = value;
    }
    blanks();
    return at == text.size();
}

bool ParseNumbers(const std::string& text, double* values, int count) {
    const char* at = text.c_str();
    for (int i = 0; i < count; ++i) {
        char* end = nullptr;
        values[i] = strtod(at, &end);
        if (end == at) return false;
        at = end;
    }
    return true;
}

// The bounding box's width and height in points, from the first
// %%BoundingBox that has numbers (one that says "(atend)" is followed by one
// in the trailer). False when there is none or it is empty.
bool BoundingBox(Text text, double* width, double* height) {
    Lines lines(text);
    const char* line;
    size_t length;
    while (lines.Next(&line, &length)) {
        if (StartsWith(line, length, "%%BeginDocument")) break;
        if (!StartsWith(line, length, "%%BoundingBox:")) continue;
        double box[4];
        if (!ParseNumbers(std::string(line + 14, length - 14), box, 4)) continue;
        *width = box[2] - box[0];
        *height = box[3] - box[1];
        return *width > 0 && *height > 0;
    }
    return false;
}

bool ReadEpsi(Text text, uint64_t maxPixels, PreviewPicture* picture, std::string* error) {
    const Block block = FindBlock(text, "%%BeginPreview:");
    uint64_t numbers[4];
    if (!block.found || !ParseCounts(block.arguments, numbers, 4)) {
        *error = "the EPSI preview has no width, height, depth and line count";
        return false;
    }
    const uint64_t width = numbers[0], height = numbers[1], depth = numbers[2];
    if (!(width >= 1 && height >= 1 && width <= 1000000 && height <= 1000000) ||
        (depth != 1 && depth != 2 && depth != 4 && depth != 8)) {
        *error = "the EPSI preview's size or depth is not one it can have";
        return false;
    }
    const int32_t w = int32_t(width), h = int32_t(height);
    const int bits = int(depth);
    const uint64_t rowBytes = (uint64_t(w) * uint64_t(bits) + 7) / 8;
    // Two hex digits a byte: a count the file cannot hold is refused before
    // anything is allocated for it.
    if (uint64_t(w) * uint64_t(h) > maxPixels) {
        *error = "the EPSI preview of " + std::to_string(w) + " x " + std::to_string(h) +
                 " is larger than the host reads";
        return false;
    }
    if (rowBytes * uint64_t(h) * 2 > block.after.left()) {
        *error = "the EPSI preview ends early";
        return false;
    }
    std::vector<uint8_t> packed;
    if (!HexComments(block.after, "%%EndPreview", size_t(rowBytes * uint64_t(h)), &packed)) {
        *error = "the EPSI preview is damaged: its rows do not fill its size";
        return false;
    }
    picture->kind = PreviewKind::kEpsi;
    picture->width = w;
    picture->height = h;
    picture->channels = 1;
    picture->storedBits = bits;
    picture->samples.resize(size_t(w) * size_t(h));
    // 0 is white and the largest value black, the reverse of setgray.
    const unsigned maximum = (1u << bits) - 1;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = packed.data() + size_t(rowBytes) * size_t(y);
        uint8_t* out = picture->samples.data() + size_t(w) * size_t(y);
        for (int32_t x = 0; x < w; ++x) {
            const size_t bit = size_t(x) * size_t(bits);
            const unsigned value = (row[bit / 8] >> (8 - bits - int(bit % 8))) & maximum;
            out[x] = uint8_t(255 - value * 255 / maximum);
        }
    }
    picture->shownWidth = w;
    picture->shownHeight = h;
    double boxWidth = 0, boxHeight = 0;
    if (BoundingBox(text, &boxWidth, &boxHeight)) {
        // The side that is too long for the box's proportions is shortened;
        // within a pixel, as writers round, the samples stand as they are.
        if (double(w) * boxHeight > double(h) * boxWidth) {
            const double shown = double(h) * boxWidth / boxHeight;
            if (w - shown > 1) picture->shownWidth = std::max<int32_t>(1, int32_t(shown + 0.5));
        } else {
            const double shown = double(w) * boxHeight / boxWidth;
            if (h - shown > 1) picture->shownHeight = std::max<int32_t>(1, int32_t(shown + 0.5));
        }
    }
    return true;
}

// Photoshop's image resources: "8BIM", a 16-bit id, a Pascal name padded
// to an even length, a 32-bit size and the data, padded to even.
bool FindResource(const std::vector<uint8_t>& bytes, uint16_t id, const uint8_t** data,
                  size_t* size) {
    size_t at = 0;
    while (at + 8 <= bytes.size() && memcmp(&bytes[at], "8BIM", 4) == 0) {
        const uint16_t found = Be16(&bytes[at + 4]);
        size_t next = at + 6;
        next += (size_t(bytes[next]) + 2) & ~size_t(1);
        if (next + 4 > bytes.size()) return false;
        const uint32_t length = Be32(&bytes[next]);
        next += 4;
        if (length > bytes.size() - next) return false;
        if (found == id) {
            *data = &bytes[next];
            *size = length;
            return true;
        }
        at = next + length + (length & 1);
    }
    return false;
}

bool ReadPhotoshop(Text text, uint64_t maxPixels, bool samples, PreviewPicture* picture,
                   std::string* error) {
    const Block block = FindBlock(text, "%BeginPhotoshop:");
    uint64_t count = 0;
    if (!block.found || !ParseCounts(block.arguments, &count, 1) || count < 1 ||
        count > block.after.left() / 2) {
        *error = "the Photoshop block's length is not one the file can hold";
        return false;
    }
    std::vector<uint8_t> bytes;
    if (!HexComments(block.after, "%EndPhotoshop", size_t(count), &bytes)) {
        *error = "the Photoshop block is damaged: its data does not fill its length";
        return false;
    }
    const uint8_t* resource = nullptr;
    size_t size = 0;
    bool swapped = false;
    if (!FindResource(bytes, 1036, &resource, &size)) {
        if (!FindResource(bytes, 1033, &resource, &size)) {
            *error = "the Photoshop block holds no thumbnail";
            return false;
        }
        swapped = true;  // the older resource keeps blue, green, red
    }
    if (size < 28) {
        *error = "the Photoshop thumbnail is cut short";
        return false;
    }
    const uint32_t format = Be32(resource);
    const uint32_t width = Be32(resource + 4), height = Be32(resource + 8);
    const uint32_t rowBytes = Be32(resource + 12);
    const uint16_t bitsPerPixel = Be16(resource + 24);
    const uint8_t* body = resource + 28;
    const size_t bodySize = size - 28;
    picture->kind = PreviewKind::kPhotoshop;
    picture->storedBits = 8;
    if (format == 1) {
        if (!DecodeJpeg(body, bodySize, maxPixels, samples, picture, error)) return false;
    } else if (format == 0 && bitsPerPixel == 24 && width >= 1 && height >= 1 &&
               width <= kMaxThumbnailSide && height <= kMaxThumbnailSide &&
               uint64_t(width) * height <= maxPixels && rowBytes >= uint64_t(width) * 3 &&
               uint64_t(rowBytes) * height <= bodySize) {
        picture->width = int32_t(width);
        picture->height = int32_t(height);
        picture->channels = 3;
        if (samples) picture->samples.resize(size_t(width) * 3 * height);
        for (uint32_t y = 0; samples && y < height; ++y)
            memcpy(&picture->samples[size_t(y) * width * 3], body + size_t(y) * rowBytes,
                   size_t(width) * 3);
    } else {
        *error = "the Photoshop thumbnail is in a form the host does not read";
        return false;
    }
    if (swapped && picture->channels == 3) {
        for (size_t i = 0; i + 2 < picture->samples.size(); i += 3)
            std::swap(picture->samples[i], picture->samples[i + 2]);
    }
    picture->shownWidth = picture->width;
    picture->shownHeight = picture->height;
    return true;
}

}  // namespace

const char* PreviewKindName(PreviewKind kind) {
    switch (kind) {
        case PreviewKind::kTiff:
            return "tiff";
        case PreviewKind::kEpsi:
            return "epsi";
        case PreviewKind::kPhotoshop:
            return "photoshop";
        case PreviewKind::kMetafile:
            return "metafile";
        case PreviewKind::kNone:
            break;
    }
    return "none";
}

PreviewKind FindPreview(const uint8_t* data, size_t size) {
    DosEpsHeader header;
    const bool dosEps = ReadDosEpsHeader(data, size, &header);
    // Whatever the section holds, the plug-in is the one to say.
    if (dosEps && header.tiffOffset != 0) return PreviewKind::kTiff;
    const Text text = PostScriptOf(data, size);
    if (FindBlock(text, "%%BeginPreview:").found) return PreviewKind::kEpsi;
    if (FindBlock(text, "%BeginPhotoshop:").found) return PreviewKind::kPhotoshop;
    if (dosEps && header.metafileOffset != 0 && header.metafileLength != 0)
        return PreviewKind::kMetafile;
    return PreviewKind::kNone;
}

bool ReadPreview(const uint8_t* data, size_t size, PreviewKind kind, uint64_t maxPixels,
                 PreviewPicture* picture, std::string* error, bool samples) {
    *picture = PreviewPicture();
    const Text text = PostScriptOf(data, size);
    if (kind == PreviewKind::kEpsi) return ReadEpsi(text, maxPixels, picture, error);
    if (kind == PreviewKind::kPhotoshop)
        return ReadPhotoshop(text, maxPixels, samples, picture, error);
    *error = "no preview the host reads";
    return false;
}

void ShowPicture(PreviewPicture* picture) {
    if (picture->shownWidth == picture->width && picture->shownHeight == picture->height) return;
    ThumbnailReducer reducer(picture->width, picture->height, picture->shownWidth,
                             picture->shownHeight, picture->channels);
    const size_t stride = size_t(picture->width) * size_t(picture->channels);
    const size_t shownStride = size_t(picture->shownWidth) * size_t(picture->channels);
    std::vector<uint8_t> shown(shownStride * size_t(picture->shownHeight));
    for (int32_t y = 0; y < picture->height; ++y) {
        if (const uint8_t* row = reducer.AddRow(&picture->samples[stride * size_t(y)]))
            memcpy(&shown[shownStride * size_t(reducer.rowsDone() - 1)], row, shownStride);
    }
    picture->samples.swap(shown);
    picture->width = picture->shownWidth;
    picture->height = picture->shownHeight;
}

bool IsBlank(const PreviewPicture& picture) {
    for (const uint8_t sample : picture.samples)
        if (sample != picture.samples[0]) return false;
    return true;
}
