// SPDX-License-Identifier: MIT
// vellum thumbnail: page 0 reduced as its rows come into a PNG, the decode
// confined on Linux; one file as the desktop asks, or a batch into a folder.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include "core/work_limit.h"
#include "host/batches/batch.h"
#include "host/batches/batch_plan.h"
#include "host/batches/file_report.h"
#include "host/commands/commands.h"
#include "host/files/file_kind.h"
#include "host/files/file_list.h"
#include "host/files/file_system.h"
#include "host/files/interrupt.h"
#include "host/files/output_file.h"
#include "host/images/thumbnail.h"
#include "host/previews/failure_words.h"
#include "host/previews/preview_host.h"
#if !defined(_WIN32)
#include "host/previews/handover.h"
#include "host/render/render_thumbnail.h"
#include "host/sandbox/confined_thumbnail.h"
#endif

namespace {

constexpr char kOutOfMemory[] = ": thumbnail: out of memory\n";

// `fillEmpty`: the one thumbnail a desktop asked for, whose service may have
// made the empty output itself and read it through its own descriptor.
#if !defined(_WIN32)
// The other thumbnailer writes a file of its own: the output's temporary,
// committed only when it wrote one, or for standard output, a device or a
// pipe, a temporary of Vellum's copied there afterwards.
HandOverResult HandOverInto(OutputFile& out, const std::string& input, int32_t size,
                            const SandboxLimits& limits) {
    if (!out.isSequential()) {
        if (FILE* stream = out.stream()) fflush(stream);
        return HandOver(input, out.temporaryPath(), size, limits);
    }
    const char* folder = getenv("TMPDIR");
    std::string path = std::string(folder && *folder ? folder : "/tmp") + "/vellum-XXXXXX.png";
    const int fd = mkstemps(&path[0], 4);
    HandOverResult handed;
    if (fd < 0) {
        handed.tried = true;
        handed.said = Printable(input) + ": thumbnail: " + path + ": " + strerror(errno) + "\n";
        return handed;
    }
    handed = HandOver(input, path, size, limits);
    if (handed.status == 0) {
        std::vector<char> block(1 << 16);
        for (ssize_t got; (got = read(fd, block.data(), block.size())) > 0;) {
            if (fwrite(block.data(), 1, size_t(got), out.stream()) != size_t(got)) {
                handed.status = 1;
                handed.said = Printable(input) + ": thumbnail: write: " + strerror(errno) + "\n";
                break;
            }
        }
    }
    close(fd);
    unlink(path.c_str());
    return handed;
}
#endif

Outcome ThumbnailOne(PluginLibrary& plugin, const Options& options, const std::string& input,
                     const std::string& output, int32_t size, bool strict, bool handOver,
                     bool fillEmpty, uint64_t maxPixels) {
    Outcome outcome;
    outcome.status = 1;
    HostFile file;
    file.path = input;
    std::string error;
    if (!file.Load(options, &error)) {
        outcome.err = error + "\n";
        return outcome;
    }
    // The buffer is set before any write, so that stdio needs nothing more
    // of the system once the decode is confined; it is left unwritten here,
    // as each page the parent zeroed would be copied when the child writes.
    const size_t bufferSize = size_t(1) << 16;
    std::unique_ptr<char[]> buffer(new char[bufferSize]);
    OutputFile out;
    if (!out.Open(output, &error, fillEmpty)) {
        outcome.err = WriteErrorLine(input, output, error);
        return outcome;
    }
    setvbuf(out.stream(), buffer.get(), _IOFBF, bufferSize);

    std::string said;  // the failure's line
    const auto work = [&]() -> int {
        // Which preview the file has is found here, confined: the parent
        // only hears that there is none it can show.
        HostPreview preview;
        ReadPreviewHere(file.input.data(), file.input.size(), {maxPixels, true}, &preview);
        if (preview.kind == PreviewKind::kEpsi || preview.kind == PreviewKind::kPhotoshop) {
            if (!preview.read) {
                said = Printable(input) + ": preview: " + preview.error + "\n";
                return 1;
            }
            if (IsBlank(preview.picture)) {
                said = Printable(input) + ": preview: it is blank, and shows nothing of the page\n";
                return kNoPreviewStatus;
            }
            if (WritePictureThumbnail(preview.picture, size, out.stream(), &error) != 0 ||
                fflush(out.stream()) != 0) {
                if (error.empty()) error = WriteError();
                said = WriteErrorLine(input, output, error);
                return 1;
            }
            if (file.input.LostPages()) {
                said = Printable(input) + ": read: " + kShortenedMessage + "\n";
                return 1;
            }
            return 0;
        }
        OpenImage image(plugin, file);
        int32_t result = file.Retried([&] { return image.Open(); });
        const uint8_t* bytes = file.input.data();
        const size_t bytesSize = file.input.size();
        if (result != QXR_OK) {
            said = WordsLine(input, FailureWords(bytes, bytesSize, result), "open", result) + "\n";
            return preview.kind == PreviewKind::kTiff ? 1 : kNoPreviewStatus;
        }
        const char* operation = "decode";
        result = WriteThumbnail(plugin, image.decoder(), size, out.stream(), &operation, &error,
                                &file, maxPixels);
        if (result == kThumbnailRefused) {
            said = Printable(input) + ": thumbnail: " + error + "\n";
            return 1;
        }
        // The confined child read the mapping and may ask the system
        // nothing; the parent looks at the size after.
        if (result == QXR_OK && file.input.LostPages()) {
            said = Printable(input) + ": read: " + kShortenedMessage + "\n";
            return 1;
        }
        if (result == QXR_OK && fflush(out.stream()) != 0) {
            error = WriteError();
            result = kThumbnailWriteFailed;
        }
        if (result == kThumbnailWriteFailed) {
            said = WriteErrorLine(input, output, error);
            return 1;
        }
        if (result != QXR_OK) {
            said = WordsLine(input, FailureWords(bytes, bytesSize, result, 0, false), operation,
                             result) +
                   "\n";
            return 1;
        }
        return 0;
    };
    // Allocation fails in the decode's process, which must give its line
    // and nothing else: a confined child may not go on as its parent.
    const auto guarded = [&]() -> int {
        try {
            return work();
        } catch (const std::bad_alloc&) {
        } catch (const std::length_error&) {
        }
        said = Printable(input) + kOutOfMemory;
        return 1;
    };
#if defined(_WIN32)
    (void)strict;  // nothing is handed on here
    (void)handOver;
    const int status = guarded();
#else
    int status = 1;
    if (!RunConfined(input, out.descriptor(), ThumbnailLimits(maxPixels, file.input.size(), size),
                     guarded, &said, &status)) {
        outcome.err = said;
        return outcome;
    }
#endif
    if (Interrupted()) return outcome;  // abandoned, the target as it was
    if (const char* trouble = file.input.Trouble()) {
        outcome.err = Printable(input) + ": read: " + trouble + "\n";
        return outcome;
    }
#if !defined(_WIN32)
    // No preview to show: the page itself, rendered confined, unless the
    // user is strict. A rendering that failed is not tried again by a
    // thumbnailer that would run the same PostScript unconfined.
    if (status == kNoPreviewStatus && !strict && !Interrupted()) {
        std::string why;
        status = RenderThumbnail(input, file.input.data(), file.input.size(), size, maxPixels,
                                 out.stream(), &why);
        if (Interrupted()) return outcome;  // abandoned, the target as it was
        if (status != 0 && !why.empty()) said = why;
    }
    // Where it cannot be rendered here (no Ghostscript, no confinement, no
    // page size), the desktop's other thumbnailer for the type gets the
    // file, as it would have without Vellum, unless the user is strict.
    // Standard input is read already: there is nothing left to hand on.
    // Only PostScript is the other thumbnailer's: a PDF or a PNG named .eps
    // fails here with the decode's line.
    if (status == kNoPreviewStatus && !strict && handOver && input != "-" && !Interrupted() &&
        IsEpsOrPostScript(file.input.data(), file.input.size()) && !StartedByHandOver()) {
        const HandOverResult handed =
            HandOverInto(out, input, size, ThumbnailLimits(maxPixels, file.input.size(), size));
        if (Interrupted()) return outcome;  // abandoned, the target as it was
        if (handed.tried) {
            if (handed.status == 0 && !out.Commit(&error)) {
                outcome.err = WriteErrorLine(input, output, error);
                return outcome;
            }
            outcome.status = handed.status;
            outcome.err = handed.status ? said + handed.said : "";
            return outcome;
        }
    }
#endif
    if (status != 0) {
        // The caller that turned the hand-over off hands the file on itself.
        if (status == kNoPreviewStatus && !handOver) outcome.status = kNoPreviewStatus;
        outcome.err = said;
        return outcome;
    }
    if (Interrupted()) return outcome;  // abandoned, the target as it was
    if (!out.Commit(&error)) {
        outcome.err = WriteErrorLine(input, output, error);
        return outcome;
    }
    outcome.status = 0;
    return outcome;
}

}  // namespace

int CommandThumbnail(const Options& options, const std::vector<std::string>& args) {
#if !defined(_WIN32)
    EndWithBatch();
#endif
    int32_t size = kDefaultThumbnailSize;
    unsigned jobs = DefaultJobs();
    std::string folder;
    bool strict = false;
    bool handOver = true;
    uint64_t maxPixels = kDefaultMaxPixels;
    FileArguments named;
    CommandLine line("thumbnail", kUsage);
    line.Value({"-s", "--size"}, "-s takes a size from 1 to 65535", [&](const std::string& text) {
        long value;
        if (!ParseWholeNumber(text, 1, 65535, &value)) return false;
        size = int32_t(value);
        return true;
    });
    line.Value({"-j"}, "-j takes a number of threads from 1",
               [&](const std::string& text) { return ParseJobs(text, &jobs); });
    line.Value({"-o"}, "", [&](const std::string& value) {
        folder = value;
        return true;
    });
    line.Flag({"--strict"}, [&] { strict = true; });
    line.Flag({"--no-hand-over"}, [&] { handOver = false; });
    bool json = false;
    line.Flag({"--json"}, [&] { json = true; });
    line.Value({"--max-pixels"}, "--max-pixels takes a number of pixels (0: no limit)",
               [&](const std::string& text) { return ParseMaxPixels(text, &maxPixels); });
    if (const int refused = line.Parse(args, &named)) return refused;
    const std::vector<std::string>& names = named.files();
    // INPUT OUTPUT, as a desktop's thumbnailer entry gives them; or inputs
    // and -o FOLDER/, each thumbnail named after its input.
    std::vector<std::string> inputs, outputs;
    if (folder.empty() && names.size() == 2 && named.allNamed()) {
        inputs = {names[0]};
        outputs = {names[1]};
    } else if (!folder.empty() && !names.empty() && folder != "-") {
        inputs = names;
        outputs = OutputNames(inputs, folder, true, ".png");
    } else if (names.empty()) {
        return UsageError("vellum thumbnail: no file given");
    } else {
        return UsageError("vellum thumbnail: give INPUT OUTPUT, or files and -o FOLDER/");
    }
    if (const int refused =
            PrepareOutputs("thumbnail", inputs, outputs,
                           std::vector<PictureFormat>(outputs.size(), PictureFormat::kPng), folder))
        return refused;

    PluginLibrary plugin;
    if (!LoadPlugin(plugin, options)) return 1;
    CatchInterrupts();
    const int status = RunFileBatch(
        inputs.size(), jobs, json, [&](size_t i) { return inputs[i]; },
        [&](size_t i) { return outputs[i]; },
        [&](size_t i, ProgressBar*) {
            Outcome outcome;
            try {
#if defined(_WIN32)
                outcome = ThumbnailOne(plugin, options, inputs[i], outputs[i], size, strict,
                                       handOver, folder.empty(), maxPixels);
#else
                outcome = inputs.size() == 1
                              ? ThumbnailOne(plugin, options, inputs[i], outputs[i], size, strict,
                                             handOver, folder.empty(), maxPixels)
                              : ThumbnailSpawned(options, inputs[i], folder, size, strict, handOver,
                                                 maxPixels);
#endif
                // Of a batch, only that it failed: statuses of files are or'ed.
                if (outcome.status == kNoPreviewStatus && !folder.empty()) outcome.status = 1;
            } catch (const std::bad_alloc&) {
                outcome = {std::string(), Printable(inputs[i]) + kOutOfMemory, 1};
            } catch (const std::length_error&) {
                outcome = {std::string(), Printable(inputs[i]) + kOutOfMemory, 1};
            }
            if (outcome.status == 0 && !folder.empty())
                outcome.out = Printable(inputs[i]) + " -> " + Printable(outputs[i]) + "\n";
            return outcome;
        });
    if (Interrupted()) {
        fprintf(stderr, "vellum thumbnail: interrupted\n");
        return 130;
    }
    return status;
}
