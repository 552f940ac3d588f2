// SPDX-License-Identifier: MIT
// Previews: the host's own previews read, confined on Linux.
#include "host/previews/preview_host.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "core/dos_eps.h"
#include "core/thumbnail_rows.h"
#include "core/work_limit.h"
#include "host/images/thumbnail.h"

#if !defined(_WIN32)
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/sandbox/sandbox.h"
#endif

// Keeps `read`, `picture` and `error` in step: however the reading ends, a picture is left only
// when `read` is true. For a kind other than the two named here it sets `kind` and returns,
// leaving the other fields as the caller had them; the callers here pass a fresh HostPreview.
void ReadPreviewHere(const uint8_t* data, size_t size, PreviewReading reading,
                     HostPreview* preview) {
    preview->kind = FindPreview(data, size);
    if (preview->kind != PreviewKind::kEpsi && preview->kind != PreviewKind::kPhotoshop) return;
    PreviewPicture& picture = preview->picture;
    try {
        // Two limits apply: kMaxPreviewPixels goes into the reading itself, while the caller's
        // maxPixels is held against the stored width and height afterwards, before either branch
        // below moves on to the shown size.
        preview->read = ReadPreview(data, size, preview->kind, kMaxPreviewPixels, &picture,
                                    &preview->error, reading.samples);
        const std::string over =
            preview->read ? PageOverLimit(picture.width, picture.height, reading.maxPixels) : "";
        if (!over.empty()) {
            preview->read = false;
            preview->error = over;
        } else if (preview->read && !picture.samples.empty()) {
            ShowPicture(&picture);
        } else if (preview->read) {
            // Without samples there is nothing to convert, so the shown size just replaces the
            // stored one.
            picture.width = picture.shownWidth;
            picture.height = picture.shownHeight;
        }
    } catch (const std::exception&) {
        // bad_alloc, or length_error for a vector past what it can hold
        preview->read = false;
        preview->picture = PreviewPicture();
        preview->error = "out of memory";
    }
    // Also covers the failures that did not throw, such as a picture over the caller's limit whose
    // samples were already read.
    if (!preview->read) picture = PreviewPicture();
}

namespace {

#if !defined(_WIN32)
// What the confined reader hands back through its one writable file.
struct Report {
    // Nine 4-byte fields make 36 bytes without padding, sent raw because writer and parser are the
    // same program. The error's text follows, then the samples; RunPreviewReader and ParseReport
    // must change together.
    uint32_t mark;
    int32_t kind;
    int32_t read;
    int32_t width;
    int32_t height;
    int32_t channels;
    int32_t storedBits;
    int32_t errorLength;
    int32_t hasSamples;
};
constexpr uint32_t kReportMark = 0x56505256;  // "VPRV"

// write may take fewer bytes than asked, so each round goes on from where the last one stopped. A
// size of 0 writes nothing and answers true, which lets an empty error text or sample array pass.
bool WriteAll(int fd, const void* data, size_t size) {
    const char* at = static_cast<const char*>(data);
    while (size) {
        const ssize_t done = write(fd, at, size);
        if (done <= 0) return false;
        at += done;
        size -= size_t(done);
    }
    return true;
}

// The child is not trusted either: every field is checked before use.
bool ParseReport(const std::vector<uint8_t>& bytes, HostPreview* preview) {
    Report report;
    if (bytes.size() < sizeof report) return false;
    memcpy(&report, bytes.data(), sizeof report);
    // The kind is held between kNone and kMetafile before it is cast below; 200 is the cap
    // RunPreviewReader puts on the text.
    if (report.mark != kReportMark || report.kind < int32_t(PreviewKind::kNone) ||
        report.kind > int32_t(PreviewKind::kMetafile) || report.errorLength < 0 ||
        report.errorLength > 200)
        return false;
    preview->kind = PreviewKind(report.kind);
    size_t at = sizeof report;
    if (bytes.size() - at < size_t(report.errorLength)) return false;
    // The confined reader's words, printed only as plain text on one line.
    const std::string said =
        ChildMessage(reinterpret_cast<const char*>(&bytes[at]), size_t(report.errorLength));
    preview->error.clear();
    // Stops one short of the end, so the last character ChildMessage returns is left off; a
    // newline before it becomes the four characters \x0a.
    for (size_t i = 0; i + 1 < said.size(); ++i)
        preview->error += said[i] == '\n' ? std::string("\\x0a") : std::string(1, said[i]);
    at += size_t(report.errorLength);
    preview->read = report.read == 1;
    // A failed read must end right after its text; one byte more makes the report invalid.
    if (!preview->read) return bytes.size() == at;
    // The product is taken in 64 bits because 32 would wrap: 65536 by 65536 would come out as 0
    // and pass the limit.
    if (report.width < 1 || report.height < 1 || (report.channels != 1 && report.channels != 3) ||
        uint64_t(report.width) * uint64_t(report.height) > kMaxPreviewPixels)
        return false;
    const size_t samples =
        report.hasSamples ? size_t(report.width) * size_t(report.height) * size_t(report.channels)
                          : 0;
    // The samples must fill the rest exactly: 10 by 20 with 3 channels needs 600 bytes, so 599 or
    // 601 is refused. A report of the size alone must have 0 left.
    if (bytes.size() - at != samples) return false;
    PreviewPicture& picture = preview->picture;
    picture.kind = preview->kind;
    picture.width = picture.shownWidth = report.width;
    picture.height = picture.shownHeight = report.height;
    picture.channels = report.channels;
    picture.storedBits = report.storedBits;
    picture.samples.assign(bytes.begin() + ptrdiff_t(at), bytes.end());
    return true;
}

// Bounds of the reader's own, far beyond what a preview of its size needs.
SandboxLimits ReaderLimits(uint64_t size) {
    SandboxLimits limits;
    limits.cpuSeconds = 30;
    limits.wallSeconds = 60;
    limits.memoryBytes = (uint64_t(1) << 30) + size;
    // Three bytes a pixel is the most a report's picture takes; the extra 1 MiB leaves room for
    // the struct and the text.
    limits.outputBytes = kMaxPreviewPixels * 3 + (uint64_t(1) << 20);
    return limits;
}
#endif

}  // namespace

#if !defined(_WIN32)
int RunPreviewReader(const char* parent, const char* maxPixels, const char* samples,
                     const char* bytes) {
    PreviewReading reading;
    reading.samples = strcmp(samples, "0") != 0;
    if (!ParseMaxPixels(maxPixels, &reading.maxPixels)) return 1;
    constexpr int kInput = 3, kOutput = 4;
    struct stat info;
    uint64_t most = 0;
    if (fstat(kInput, &info) != 0 || info.st_size < 0 || !ParseMaxPixels(bytes, &most)) return 1;
    // The file as the parent has it: one that grew since is read no further.
    const size_t size = size_t(std::min<uint64_t>(uint64_t(info.st_size), most));
    void* mapped = nullptr;
    // mmap refuses a length of 0, so an empty file goes on with a null pointer and size 0.
    if (size) {
        mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, kInput, 0);
        if (mapped == MAP_FAILED) return 1;
    }
    const uint8_t* data = static_cast<const uint8_t*>(mapped);
    std::string error;
    // The file's contents are first looked at after this call, in ReadPreviewHere. If confinement
    // fails the reader exits with 1 rather than read without it.
    if (!ConfineSelf(pid_t(strtol(parent, nullptr, 10)), kOutput, ReaderLimits(size), &error))
        return 1;
    HostPreview found;
    ReadPreviewHere(data, size, reading, &found);
    Report report = {kReportMark,
                     int32_t(found.kind),
                     found.read ? 1 : 0,
                     found.picture.width,
                     found.picture.height,
                     found.picture.channels,
                     found.picture.storedBits,
                     int32_t(std::min<size_t>(found.error.size(), 200)),
                     found.picture.samples.empty() ? 0 : 1};
    // Same order as ParseReport reads: struct, text, samples. The first failed write skips the
    // rest, and the exit status of 1 makes the parent ignore the file.
    const bool written = WriteAll(kOutput, &report, sizeof report) &&
                         WriteAll(kOutput, found.error.data(), size_t(report.errorLength)) &&
                         (!found.read || WriteAll(kOutput, found.picture.samples.data(),
                                                  found.picture.samples.size()));
    return written ? 0 : 1;
}
#endif

HostPreview ReadHostPreview(const uint8_t* data, size_t size, PreviewReading reading, int fd) {
    HostPreview preview;
    if (NamesTiffSection(data, size)) {
        preview.kind = PreviewKind::kTiff;
        return preview;
    }
#if defined(_WIN32)
    (void)fd;  // read here, from the mapping
    ReadPreviewHere(data, size, reading, &preview);
#else
    // Decodes and info run on worker threads, so the reader is this program
    // started anew rather than a fork; it gets the bytes and its one
    // writable file as descriptors 3 and 4. A mapped file is mapped by the
    // reader too; only bytes read from a pipe are copied to it.
    const bool copied = fd < 0;
    // Copying leaves the position at the end of the file, which does not matter: the reader takes
    // the size from fstat and maps from offset 0.
    const int input = copied ? memfd_create("vellum-input", MFD_CLOEXEC) : fd;
    fd = memfd_create("vellum-preview", MFD_CLOEXEC);
    if (input < 0 || fd < 0 || (copied && !WriteAll(input, data, size))) {
        preview.error = std::string("memfd_create: ") + strerror(errno);
        // A descriptor passed in stays the caller's to close; the copy made here is closed here.
        if (copied && input >= 0) close(input);
        if (fd >= 0) close(fd);
        return preview;
    }
    const SandboxOutcome outcome = RunSpawnedSandbox(
        {"vellum", kPreviewReaderMode, std::to_string(getpid()), std::to_string(reading.maxPixels),
         reading.samples ? "1" : "0", std::to_string(size)},
        {input, fd}, ReaderLimits(size));
    if (copied) close(input);
    std::vector<uint8_t> bytes;
    struct stat info;
    // The size is checked before the resize, so the child cannot decide how much the parent
    // allocates. With any other ending `bytes` stays empty and ParseReport refuses it.
    if (outcome.ran && outcome.signal == 0 && outcome.exitCode == 0 && fstat(fd, &info) == 0 &&
        info.st_size > 0 && uint64_t(info.st_size) <= kMaxPreviewPixels * 3 + 4096) {
        bytes.resize(size_t(info.st_size));
        if (pread(fd, bytes.data(), bytes.size(), 0) != ssize_t(bytes.size())) bytes.clear();
    }
    close(fd);
    // Interrupt and timeout are asked about before the signal, since a reader stopped for either
    // may also carry one. ParseReport comes last, when none of these explains the run.
    if (!outcome.ran) {
        preview.error = outcome.error;
    } else if (outcome.interrupted) {
        preview.error = "interrupted";
    } else if (outcome.timedOut) {
        preview.error = "the preview's reader took too long";
    } else if (outcome.signal) {
        preview.error = outcome.signal == SIGSYS
                            ? "the preview's reader made a system call the sandbox forbids"
                            : std::string("the preview's reader died of signal ") +
                                  std::to_string(outcome.signal);
    } else if (!ParseReport(bytes, &preview)) {
        // ParseReport fills in fields as it goes and can fail halfway, so what it left is thrown
        // away before the error is set.
        preview = HostPreview();
        preview.error = "the preview's reader gave no answer";
    }
#endif
    return preview;
}

int WritePictureThumbnail(const PreviewPicture& picture, int32_t size, FILE* file,
                          std::string* error) {
    try {
        bool grey = picture.channels == 1;
        if (!grey) {
            grey = true;
            // Stops at the first pixel whose three samples differ: 90, 90, 90 keeps `grey` true,
            // 90, 90, 91 ends the loop. The bound on i + 2 keeps an incomplete last pixel from
            // being read.
            for (size_t i = 0; grey && i + 2 < picture.samples.size(); i += 3)
                grey = picture.samples[i] == picture.samples[i + 1] &&
                       picture.samples[i] == picture.samples[i + 2];
        }
        PngThumbnailOut out(file, error, grey);
        return PictureThumbnail(picture, size, out) == QXR_OK ? 0 : 1;
    } catch (const std::bad_alloc&) {
        *error = "out of memory";
        return 1;
    }
}
