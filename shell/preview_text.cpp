// SPDX-License-Identifier: MIT
#include "shell/preview_text.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

constexpr size_t kChunk = size_t(1) << 20;
constexpr size_t kEnds = size_t(64) << 10;  // kept of the first and the last lines

bool StartsWith(const std::string& line, const char* prefix) {
    return line.compare(0, strlen(prefix), prefix) == 0;
}

struct Scan {
    std::vector<uint8_t> head;   // whole lines from the start, up to kEnds
    std::vector<uint8_t> block;  // the preview's lines
    const char* endKeyword = nullptr;
    bool headFull = false;
    bool done = false;  // the block ended, or an embedded document began

    // One line with its ending, `cut` when it was longer than was kept.
    void Line(const std::string& line, bool cut) {
        if (endKeyword) {
            if (block.size() + line.size() <= kMaxPreviewBytes)
                block.insert(block.end(), line.begin(), line.end());
            if (StartsWith(line, endKeyword) || block.size() + line.size() > kMaxPreviewBytes)
                done = true;
            return;
        }
        if (!cut && StartsWith(line, "%%BeginDocument")) {
            done = true;
        } else if (!cut && StartsWith(line, "%%BeginPreview:")) {
            endKeyword = "%%EndPreview";
        } else if (!cut && StartsWith(line, "%BeginPhotoshop:")) {
            endKeyword = "%EndPhotoshop";
        }
        if (endKeyword) {
            headFull = true;
            block.assign(line.begin(), line.end());
            return;
        }
        if (!headFull && head.size() + line.size() <= kEnds) {
            head.insert(head.end(), line.begin(), line.end());
        } else {
            headFull = true;
        }
    }
};

}  // namespace

bool LoadPreviewText(const ReadAt& read, uint64_t offset, uint64_t length,
                     std::vector<uint8_t>* out) {
    Scan scan;
    std::string line;
    bool cut = false;
    std::vector<uint8_t> chunk;
    uint64_t at = 0;  // where the scan is
    while (at < length && !scan.done) {
        chunk.resize(size_t(std::min<uint64_t>(kChunk, length - at)));
        if (!read(offset + at, chunk.data(), chunk.size())) return false;
        for (size_t i = 0; i < chunk.size() && !scan.done; ++i, ++at) {
            const char c = char(chunk[i]);
            // A line too long for any keyword is not kept outside a block.
            if (scan.endKeyword || line.size() < kEnds) {
                line += c;
            } else {
                cut = true;
            }
            if (c == '\n' || c == '\r') {
                scan.Line(line, cut);
                line.clear();
                cut = false;
            }
        }
    }
    if (!line.empty() && !scan.done) scan.Line(line, cut);
    *out = scan.head;
    if (scan.endKeyword) {
        out->push_back('\n');
        out->insert(out->end(), scan.block.begin(), scan.block.end());
    }
    // The trailer's lines, from the first line that starts within them.
    const uint64_t tailStart = std::max<uint64_t>(at, length > kEnds ? length - kEnds : 0);
    if (tailStart < length) {
        std::vector<uint8_t> tail(size_t(length - tailStart));
        if (!read(offset + tailStart, tail.data(), tail.size())) return false;
        auto start = std::find_if(tail.begin(), tail.end(),
                                  [](uint8_t c) { return c == '\n' || c == '\r'; });
        if (start != tail.end()) {
            out->push_back('\n');
            out->insert(out->end(), start, tail.end());
        }
    }
    return true;
}
