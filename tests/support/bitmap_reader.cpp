// SPDX-License-Identifier: MIT

#include "tests/support/bitmap_reader.h"

#include <cstring>
#include <functional>
#include <memory>

#include "host/images/bmp.h"

namespace fixture {

namespace {

// Reads a packed bitmap's geometry and pixels from its bytes, and decodes pages by the plug-in's
// two routes. The offsets are those of a 40-byte header followed by palette and rows, so the
// header must be present before an accessor is called. DecodeWhole copies the block behind the
// returned handle; DecodeRows runs start, a step for each row and stop, while RowDib assembles the
// rows. Both pass their calls through Call, which retries them when given a host.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

}  // namespace

int32_t Dib::width() const { return int32_t(U32(bytes, 4)); }
int32_t Dib::height() const { return int32_t(U32(bytes, 8)); }
int Dib::bitCount() const { return bytes[14] | bytes[15] << 8; }
uint32_t Dib::colours() const { return U32(bytes, 32); }
// Rows are padded to whole 32-bit words: 37 pixels of 24 bits are 888 bits, and (888 + 31) / 32 *
// 4 gives 112 bytes.
uint32_t Dib::stride() const { return (uint32_t(width()) * uint32_t(bitCount()) + 31) / 32 * 4; }

Rgb Dib::PaletteEntry(uint32_t index) const {
    const uint8_t* q = bytes.data() + 40 + 4 * size_t(index);
    // Palette entries are stored blue first, with a fourth byte unused.
    return {q[2], q[1], q[0]};
}

const uint8_t* Dib::Row(int32_t yFromTop) const {
    // The top row is stored last: with a height of 11, yFromTop 0 selects stored row 10.
    return bytes.data() + 40 + 4 * size_t(colours()) + size_t(height() - 1 - yFromTop) * stride();
}

Rgb Dib::At(int32_t x, int32_t y) const {
    const uint8_t* row = Row(y);
    switch (bitCount()) {
        case 1:
            // The leftmost pixel is the highest bit, so x = 0 shifts by 7.
            return PaletteEntry((row[x / 8] >> (7 - x % 8)) & 1);
        case 4:
            // Even columns lie in the high half of the byte.
            return PaletteEntry(x % 2 ? row[x / 2] & 0x0F : row[x / 2] >> 4);
        case 8:
            return PaletteEntry(row[x]);
        default:
            return {row[3 * x + 2], row[3 * x + 1], row[3 * x]};
    }
}

namespace {

int32_t Call(ScriptedHost* retrying, const std::function<int32_t()>& operation) {
    return retrying ? retrying->Retried(operation) : operation();
}

}  // namespace

Decoded DecodeWhole(PluginLibrary& plugin, QxrDecoder decoder, ScriptedProgress* progress,
                    ScriptedHost* retrying) {
    ScriptedProgress none;
    ScriptedProgress& used = progress ? *progress : none;
    DecodeProgress record = used.Record();
    DecodedPage page = {};
    Decoded out;
    out.result = Call(retrying, [&] {
        // The block of a failed attempt is the host's to free.
        if (page.handle) GlobalFree(page.handle);
        // Without this reset, a retry that returns no handle would leave the freed one here, to be
        // locked and freed again below.
        page = {};
        return plugin.QXR_PageDecode(decoder, &record, &page);
    });
    if (page.handle) {
        const uint8_t* block = static_cast<const uint8_t*>(GlobalLock(page.handle));
        // The header comes first, because the accessors that give the block's full size read it.
        out.dib.bytes.assign(block, block + 40);
        const size_t total =
            40 + 4 * size_t(out.dib.colours()) + size_t(out.dib.height()) * out.dib.stride();
        out.dib.bytes.assign(block, block + total);
        GlobalUnlock(page.handle);
        GlobalFree(page.handle);
    }
    return out;
}

Decoded DecodeRows(PluginLibrary& plugin, QxrDecoder decoder, ScriptedHost* retrying) {
    // Not static: decoders on several threads use this at once.
    const std::unique_ptr<DecodeStartInfo> record(new DecodeStartInfo());
    const DecodeStartInfo& start = *record;
    Decoded out;
    out.result =
        Call(retrying, [&] { return plugin.QXR_PageDecodeStart(decoder, 0, record.get()); });
    // A failed start returns an empty bitmap and calls no stop.
    if (out.result != QXR_OK) return out;
    RowDib dib(start);
    for (int32_t r = 0; r < start.height; ++r) {
        DecodeStepInfo step = {};
        out.result = Call(retrying, [&] { return plugin.QXR_PageDecodeStep(decoder, &step); });
        if (out.result != QXR_OK) break;
        dib.Place(r, step.row);
    }
    // Reached after a failed step too; the rows placed before it stay in the result.
    plugin.QXR_PageDecodeStop(decoder);
    out.dib.bytes = dib.bytes();
    return out;
}

}  // namespace fixture
