// SPDX-License-Identifier: MIT
// Finding the TIFF preview in a DOS-EPS file and serving it to libtiff from
// the host's buffer.
#include <cstdio>
#include <cstring>

#include "core/dos_eps.h"
#include "decoder/eps_decoder.h"

namespace {

static_assert(kDecodeBufferLimit <= uint64_t(TIFF_TMSIZE_T_MAX), "libtiff can express the cap");

PreviewStream* Self(thandle_t handle) { return static_cast<PreviewStream*>(handle); }

}  // namespace

// Bytes the host has not reported are never read: nobody has filled them.
bool PreviewStream::Ensure(uint32_t wanted) {
    if (available < wanted) source.dataCallback(source.userData, wanted, &available);
    return available >= wanted;
}

int32_t EpsDecoder::OpenPreview() {
    const ImageSource& source = stream_.source;
    const uint32_t fileSize = source.size;
    if (fileSize < kDosEpsTiffFieldEnd || !stream_.Ensure(kDosEpsTiffFieldEnd))
        return QXR_ERR_CORRUPT;

    const uint32_t offset = DosEpsTiffOffset(source.data);
    if (offset >= fileSize || fileSize - offset < 2) return QXR_ERR_CORRUPT;

    stream_.sectionOffset = offset;
    stream_.sectionSize = fileSize - offset;
    stream_.position = 0;

    if (!stream_.Ensure(offset + 2)) return QXR_ERR_CORRUPT;
    const uint8_t* mark = source.data + offset;
    if (!(mark[0] == 'I' && mark[1] == 'I') && !(mark[0] == 'M' && mark[1] == 'M')) {
        return QXR_ERR_CORRUPT;
    }

    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) return QXR_ERR_FORMAT;
    // The most a decode of a page can need from libtiff in one block is a
    // strip or tile decoded, which PlanDecode holds to the decode's own limit.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(kDecodeBufferLimit));
    TIFFOpenOptionsSetErrorHandlerExtR(options, HandleDiagnostic, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, HandleDiagnostic, nullptr);
    tiff_ =
        TIFFClientOpenExt(source.name ? source.name : "", "rb", &stream_, PreviewStream::Read,
                          PreviewStream::Write, PreviewStream::Seek, PreviewStream::Close,
                          PreviewStream::Size, PreviewStream::Map, PreviewStream::Unmap, options);
    TIFFOpenOptionsFree(options);
    if (!tiff_) return QXR_ERR_FORMAT;

    const uint16_t directories = uint16_t(TIFFNumberOfDirectories(tiff_));
    // Directories not yet arrived would be counted as absent.
    const int32_t counted = LibraryCall(directories != 0);
    if (counted != QXR_OK) return counted;
    return MapPages(directories);
}

tmsize_t PreviewStream::Read(thandle_t handle, void* destination, tmsize_t count) {
    PreviewStream& self = *Self(handle);
    if (count <= 0) return 0;
    const uint64_t start = uint64_t(self.sectionOffset) + self.position;
    const uint64_t end = start + uint64_t(count);
    if (end > self.available) {
        const uint32_t asked = end > UINT32_MAX ? UINT32_MAX : uint32_t(end);
        self.source.dataCallback(self.source.userData, asked, &self.available);
    }
    // Only what the host reported, and never past the end of the file.
    uint64_t limit = self.available < self.source.size ? self.available : self.source.size;
    uint64_t copied = 0;
    if (limit > start) copied = limit - start < uint64_t(count) ? limit - start : uint64_t(count);
    // Short of bytes the host may still supply, as opposed to past the end
    // of a truncated file: the operation must fail, whatever libtiff makes of it.
    if (copied < uint64_t(count) && limit < self.source.size) self.starved = true;
    if (copied) memcpy(destination, self.source.data + start, size_t(copied));
    self.position += uint32_t(copied);
    return tmsize_t(copied);
}

tmsize_t PreviewStream::Write(thandle_t, void*, tmsize_t) { return 0; }

toff_t PreviewStream::Seek(thandle_t handle, toff_t offset, int whence) {
    PreviewStream& self = *Self(handle);
    const int64_t signedOffset = int64_t(offset);
    int64_t target;
    switch (whence) {
        case SEEK_SET:
            target = signedOffset;
            break;
        case SEEK_CUR:
            target = int64_t(self.position) + signedOffset;
            break;
        case SEEK_END:
            target = int64_t(self.sectionSize) + signedOffset;
            break;
        default:
            return self.position;
    }
    if (target >= 0 && target < int64_t(self.sectionSize)) self.position = uint32_t(target);
    return self.position;
}

int PreviewStream::Close(thandle_t) { return 1; }

toff_t PreviewStream::Size(thandle_t handle) { return Self(handle)->sectionSize; }

int PreviewStream::Map(thandle_t, void**, toff_t*) { return 0; }

void PreviewStream::Unmap(thandle_t, void*, toff_t) {}

void FormatDiagnostic(char* out, const char* module, const char* format, va_list args) {
    constexpr size_t kRoom = 256;
    int prefix = snprintf(out, kRoom, "%s: ", module ? module : "");
    if (prefix < 0) {
        out[0] = '\0';
        return;
    }
    if (size_t(prefix) >= kRoom - 1) return;  // already cut and terminated
    // The C library's formatting understands every conversion libtiff uses
    // (%f, 64-bit integers), and is bounded to the buffer.
    va_list copy;
    va_copy(copy, args);
    if (vsnprintf(out + prefix, kRoom - size_t(prefix), format, copy) < 0) out[prefix] = '\0';
    va_end(copy);
}

void DiagnosticHandler(const char* module, const char* format, va_list args) {
    char text[256];
    FormatDiagnostic(text, module, format, args);
    OutputDebugStringA(text);
}

int HandleDiagnostic(TIFF*, void*, const char* module, const char* format, va_list args) {
    DiagnosticHandler(module, format, args);
    return 1;
}
