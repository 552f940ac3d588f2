// SPDX-License-Identifier: MIT
// Drives one file through every entry point a viewer uses, under a host
// whose behaviour the input chooses.
//
// Input: five control bytes, then the file.
//   byte 0  bits 0-1  0 whole file at the first call; 1 chunks of N until a
//                     request is covered; 2 one chunk of N per call (fewer
//                     bytes than asked for), a failed operation tried again
//                     while bytes keep arriving; 3 one byte more per call
//           bit 2     the host stops short at A bytes
//           bit 3     the host refuses the open probe
//           bit 4     another page is selected between decode start and steps
//           bit 5     no progress callback (only for pages within the row budget)
//           bit 6     no file name
//   byte 1            N: 1..128, or 256 × (byte − 127)
//   bytes 2-3         A as a fraction of the file size, little-endian /65535
//   byte 4            the progress callback stops at this row (0: never)
//
// The file sits in a heap block of exactly its size, and every byte the host
// has not reported is poisoned: the sanitizer reports any read beyond the end
// or beyond what the host said it holds.
//
// A host that retries (mode 2, never stopping short) must end up with exactly
// what a host that had the whole file from the start gets: the same file goes
// through both, and every answer, record, row and bitmap is compared.
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/dib_rows.h"
#include "vellum/qxr.h"

// Allocations above 64 MB fail instead of being made: a hostile file can ask
// for up to 4 GB, and the decoder must then answer QXR_ERR_FAILED, which is
// exercised here, instead of the fuzzer wasting its time filling buffers.
// The first megabyte of every allocation is filled, so that there the rows
// of a bitmap a decode did not reach read the same in both runs of an input
// (filling more costs the fuzzer most of its speed on pages that claim to be
// huge).
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1:max_allocation_size_mb=64:max_malloc_fill_size=1048576";
}

namespace {

// A broken promise of the interface is a fault like any crash.
[[noreturn]] void Broken(const char* what, int line) {
    fprintf(stderr, "vellum_fuzz: line %d: %s\n", line, what);
    abort();
}
#define Check(condition) ((condition) ? void(0) : Broken(#condition, __LINE__))

constexpr size_t kControlBytes = 5;
// Rows converted per page and decode; enough to reach every row kind, few
// enough to keep an execution short.
constexpr int32_t kRowBudget = 64;
constexpr int kPageBudget = 8;
// The RGBA path fills a raster of the whole page at decode start. Pages
// whose raster would fit under the allocation cap but exceed this many
// pixels are not decoded: the time goes into filling memory. Larger pages
// are cheap again, since some buffer cannot be had and the decode fails.
constexpr uint64_t kPixelBudget = uint64_t(1) << 22;
constexpr uint64_t kCapPixels = uint64_t(64) << 20 >> 2;

bool WithinBudget(const PageInfo& page) {
    const uint64_t pixels = uint64_t(uint32_t(page.width)) * uint32_t(page.height);
    return pixels <= kPixelBudget || pixels > kCapPixels;
}

// What the host has seen so far, folded into one value (FNV-1a), and
// whether this input's runs are compared.
uint64_t digest;
bool comparing;
void Mix(const void* bytes, size_t count) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    // Eight bytes a step: bitmaps of a megabyte are folded in on every run.
    for (; count >= 8; p += 8, count -= 8) {
        uint64_t word;
        memcpy(&word, p, 8);
        digest = (digest ^ word) * 0x100000001b3ull;
    }
    for (; count; ++p, --count) digest = (digest ^ *p) * 0x100000001b3ull;
}

struct Host {
    uint8_t* buffer;
    uint32_t size;
    uint32_t served;
    uint32_t stopAt;
    uint32_t chunk;
    int mode;
    bool refuseProbe;
    bool retry;

    // Runs the operation again while it fails and the attempt made more
    // bytes arrive, as a viewer showing a download does.
    template <typename Operation>
    int32_t Retried(Operation operation) {
        for (;;) {
            const uint32_t before = served;
            const int32_t result = operation();
            if (result == QXR_OK || !retry || served == before) return result;
        }
    }

    void Reveal(uint32_t count) {
        if (count <= served) return;
        ASAN_UNPOISON_MEMORY_REGION(buffer + served, count - served);
        served = count;
    }

    int32_t Serve(uint32_t count, uint32_t* available) {
        if (!available) return refuseProbe ? 0 : 1;  // the open probe
        const uint64_t limit = std::min(size, stopAt);
        uint64_t target = served;
        switch (mode) {
            case 0:
                target = size;
                break;
            case 1:
                if (count > served)
                    target = served + uint64_t(count - served + chunk - 1) / chunk * chunk;
                break;
            case 2:
                target = uint64_t(served) + chunk;
                break;
            default:
                target = uint64_t(served) + 1;
                break;
        }
        Reveal(uint32_t(std::min(target, limit)));
        *available = served;
        return served >= std::min(count, size) ? 1 : 0;
    }

    static int32_t QXR_CDECL Callback(void* user, uint32_t count, uint32_t* available) {
        return static_cast<Host*>(user)->Serve(count, available);
    }
};

struct Progress {
    int32_t stopAt;
    int32_t lastRow;
    int32_t total;

    static int32_t QXR_STDCALL Callback(void* user, int32_t row, int32_t total) {
        auto* self = static_cast<Progress*>(user);
        // Rows come 1, 2, ... height, each before it is produced.
        Check(row == self->lastRow + 1 && total == self->total && row <= total);
        self->lastRow = row;
        return row >= self->stopAt ? 0 : 1;
    }
};

bool KnownResult(int32_t result) {
    switch (result) {
        case QXR_OK:
        case QXR_ERR_FAILED:
        case QXR_ERR_STATE:
        case QXR_ERR_UNSUPPORTED:
        case QXR_ERR_FORMAT:
        case QXR_ERR_CORRUPT:
        case QXR_ERR_PAGE:
        case QXR_ERR_ABORTED:
            return true;
        default:
            return false;
    }
}

Host* host;  // the host of the run in progress

int32_t Call(int32_t result) {
    Check(KnownResult(result));
    Mix(&result, sizeof result);
    return result;
}

uint64_t Stride(uint64_t width, uint64_t bitsPerPixel) {
    return BitmapStride64(width, bitsPerPixel);
}

// Reads every byte, so that the sanitizer checks the whole range is ours.
void Touch(const uint8_t* bytes, size_t count) { Mix(bytes, count); }

bool ValidBitCount(int32_t bits) { return bits == 1 || bits == 4 || bits == 8 || bits == 24; }

void DecodeWhole(QxrDecoder decoder, const PageInfo& page, int32_t abortRow, bool noCallback) {
    Progress progress = {abortRow > 0 ? std::min(abortRow, kRowBudget) : kRowBudget, 0,
                         page.height};
    DecodeProgress record;
    memset(&record, 0x5A, sizeof record);
    record.progressCallback =
        noCallback && page.height <= kRowBudget ? nullptr : &Progress::Callback;
    record.userData = &progress;
    DecodedPage out;
    memset(&out, 0xA5, sizeof out);
    out.handle = nullptr;
    const DecodedPage before = out;

    const int32_t result = Call(host->Retried([&] {
        // The block of a failed attempt is the host's to free.
        if (out.handle) GlobalFree(out.handle);
        out = before;
        progress.lastRow = 0;
        return QXR_PageDecode(decoder, &record, &out);
    }));
    Check(out.hostReserved == before.hostReserved);
    if (!out.handle) {
        Check(result != QXR_OK && out.extra == before.extra);
        return;
    }
    Check(out.extra == 0);
    const auto* bytes = static_cast<const uint8_t*>(GlobalLock(out.handle));
    Check(bytes != nullptr);
    BITMAPINFOHEADER header;
    memcpy(&header, bytes, sizeof header);
    Check(header.biSize == 40 && header.biPlanes == 1);
    // A page without a row conversion gets its header and the answer
    // QXR_ERR_UNSUPPORTED at the first row; a bit count that a bitmap cannot
    // have is only wrong on a page that decodes.
    Check(result != QXR_OK || ValidBitCount(header.biBitCount));
    Check(header.biWidth == page.width && header.biHeight == page.height);
    Check(header.biClrUsed <= 256);
    const uint64_t size =
        40 + 4 * uint64_t(header.biClrUsed) +
        uint64_t(header.biHeight) * Stride(uint32_t(header.biWidth), header.biBitCount);
    Check(GlobalSize(out.handle) >= size);
    // The header and palette are always written, rows only when produced;
    // the first and the last row show that the block holds them all. Runs
    // that are compared read every row (those not reached hold the
    // allocator's fill).
    const size_t head = size_t(40 + 4 * uint64_t(header.biClrUsed));
    const size_t stride = size_t(Stride(uint32_t(header.biWidth), header.biBitCount));
    if (comparing) {
        // What lies beyond the filled part of the block (less the
        // platform's own header in front of it) differs from run to run.
        constexpr uint64_t kFilled = (uint64_t(1) << 20) - 64;
        Touch(bytes, size_t(std::min(size, kFilled)));
    } else {
        Touch(bytes, head);
        if (header.biHeight > 0) {
            Touch(bytes + head, stride);
            Touch(bytes + size - stride, stride);
        }
    }
    GlobalUnlock(out.handle);
    Check(GlobalFree(out.handle) == nullptr);
}

void DecodeRows(QxrDecoder decoder, const PageInfo& page, int32_t otherPage) {
    DecodeStartInfo start;
    memset(&start, 0xA5, sizeof start);
    if (Call(host->Retried([&] { return QXR_PageDecodeStart(decoder, 0, &start); })) != QXR_OK) {
        return;
    }
    Mix(&start, sizeof start);
    Check(start.paletteEntries >= 0 && start.paletteEntries <= 256);
    Check(start.width == page.width && start.height == page.height);
    Check(start.rowOrder == ROWS_TOP_FIRST || start.rowOrder == ROWS_BOTTOM_FIRST);
    if (otherPage >= 0) {
        PageInfo other;
        Call(host->Retried([&] { return QXR_GetPageInfo(decoder, otherPage, &other); }));
    }
    const size_t stride = size_t(Stride(uint32_t(start.width), uint32_t(start.bitsPerPixel)));
    for (int32_t row = 0; row <= kRowBudget; ++row) {
        DecodeStepInfo step;
        memset(&step, 0xA5, sizeof step);
        const int32_t result =
            Call(host->Retried([&] { return QXR_PageDecodeStep(decoder, &step); }));
        Check(step.rowRect.top == row && step.rowNumber == row + 1);
        if (result != QXR_OK) {
            // Past the last row there is nothing more to deliver.
            Check(row < start.height || result == QXR_ERR_STATE);
            break;
        }
        Check(row < start.height && step.row != nullptr && ValidBitCount(start.bitsPerPixel));
        Touch(step.row, stride);
    }
    Call(QXR_PageDecodeStop(decoder));
}

struct Controls {
    bool switchPage;
    bool noCallback;
    int32_t abortRow;
    const char* name;
};

// One image through every entry point, served by `served` from `file`.
void Run(const uint8_t* file, uint32_t fileSize, Host served, const Controls& controls) {
    // Exactly the file's size: the block ends where the file ends.
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[fileSize]);
    memcpy(buffer.get(), file, fileSize);
    ASAN_POISON_MEMORY_REGION(buffer.get(), fileSize);
    served.buffer = buffer.get();
    host = &served;

    ImageSource source = {};
    source.name = controls.name;
    source.data = buffer.get();
    source.size = fileSize;
    source.dataCallback = &Host::Callback;
    source.userData = &served;

    QxrDecoder decoder = reinterpret_cast<QxrDecoder>(&served);  // must be overwritten
    if (Call(served.Retried([&] { return QXR_OpenImage(&source, &decoder); })) != QXR_OK) {
        Check(decoder == nullptr);
        ASAN_UNPOISON_MEMORY_REGION(buffer.get(), fileSize);
        return;
    }
    Check(decoder != nullptr);

    ImageInfo image;
    Check(Call(QXR_GetImageInfo(decoder, &image)) == QXR_OK);
    Check(image.pageCount >= 1 && image.pageCount <= 65535);
    Check(image.multiPage == (image.pageCount > 1 ? 1 : 0) && image.formatCode == QXR_FORMAT_EPS);
    Mix(&image, sizeof image);

    // A step before any decode start has nothing to deliver.
    DecodeStepInfo early;
    Check(Call(QXR_PageDecodeStep(decoder, &early)) == QXR_ERR_STATE);

    PageInfo page;
    memset(&page, 0xA5, sizeof page);
    const PageInfo untouched = page;
    Check(Call(QXR_GetPageInfo(decoder, -1, &page)) == QXR_ERR_PAGE);
    Check(Call(QXR_GetPageInfo(decoder, image.pageCount, &page)) == QXR_ERR_PAGE);
    Check(memcmp(&page, &untouched, sizeof page) == 0);

    const int pages = std::min(image.pageCount, kPageBudget);
    for (int index = 0; index < pages; ++index) {
        memset(&page, 0xA5, sizeof page);
        if (Call(served.Retried([&] { return QXR_GetPageInfo(decoder, index, &page); })) !=
            QXR_OK) {
            Check(memcmp(&page, &untouched, sizeof page) == 0);
            continue;
        }
        Mix(&page, sizeof page);
        Check(page.width >= 0 && page.height >= 0);
        Check(page.colorType == PAGE_RGB || page.colorType == PAGE_GRAY ||
              page.colorType == PAGE_PALETTE);
        Check(Call(QXR_GetImageInfo(decoder, &image)) == QXR_OK);
        Check(image.width == page.width && image.height == page.height);

        if (!WithinBudget(page)) continue;
        DecodeWhole(decoder, page, controls.abortRow, controls.noCallback);
        DecodeRows(decoder, page, controls.switchPage ? (index + 1) % image.pageCount : -1);
    }

    Call(QXR_CloseImage(decoder));
    ASAN_UNPOISON_MEMORY_REGION(buffer.get(), fileSize);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kControlBytes || size - kControlBytes > UINT32_MAX) return 0;
    const uint8_t flags = data[0];
    const uint8_t* file = data + kControlBytes;
    const uint32_t fileSize = uint32_t(size - kControlBytes);

    Host served = {};
    served.size = fileSize;
    served.mode = flags & 3;
    served.chunk = data[1] < 128 ? data[1] + 1u : (data[1] - 127u) * 256u;
    served.stopAt = fileSize;
    if (flags & 4) served.stopAt = uint32_t(uint64_t(fileSize) * (data[2] | data[3] << 8) / 65535);
    served.refuseProbe = (flags & 8) != 0;
    served.retry = served.mode == 2;
    const Controls controls = {(flags & 16) != 0, (flags & 32) != 0, data[4],
                               (flags & 64) ? nullptr : "fuzz.eps"};
    Call(QXR_Init(nullptr));

    // Every operation is retried until it stops bringing bytes, and each
    // attempt reads what the last one read again: blocks big enough to keep
    // the attempts to a few hundred.
    if (served.retry) served.chunk = std::max(served.chunk, fileSize / 32 + 1);
    const bool compared = served.retry && !(flags & 4) && !served.refuseProbe;
    uint64_t whole = 0;
    comparing = compared;
    if (compared) {
        Host reference = served;
        reference.mode = 0;
        reference.retry = false;
        digest = 0xcbf29ce484222325ull;
        Run(file, fileSize, reference, controls);
        whole = digest;
    }
    digest = 0xcbf29ce484222325ull;
    Run(file, fileSize, served, controls);
    // What a host retrying while the file arrives finally gets is the whole
    // file's answer, row for row.
    if (compared && digest != whole) Broken("a retried operation answered otherwise", __LINE__);
    return 0;
}
