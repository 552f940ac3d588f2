// SPDX-License-Identifier: MIT
// vellum info: each file's pages as the plug-in or the host's own preview
// readers describe them, as text or one JSON object a file.
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/batches/file_report.h"
#include "host/commands/commands.h"
#include "host/files/file_list.h"
#include "host/files/file_system.h"
#include "host/previews/failure_words.h"
#include "host/previews/preview_host.h"
#if !defined(_WIN32)
#include "host/render/render.h"
#endif
#include "host/previews/tiff_tags.h"

namespace {

// The preview's kind as people name it.
const char* KindName(PreviewKind kind) {
    // Only the names people read differ here; other kinds fall through to PreviewKindName, whose
    // spelling the JSON output uses for every kind.
    switch (kind) {
        case PreviewKind::kTiff:
            return "TIFF";
        case PreviewKind::kEpsi:
            return "EPSI";
        case PreviewKind::kPhotoshop:
            return "Photoshop";
        default:
            return PreviewKindName(kind);
    }
}

// The colour model the TIFF preview stores page `page` in, or null.
const char* StoredColourModel(const uint8_t* data, size_t size, int32_t page) {
    // The tags are read from the file's own bytes, without the plug-in, so a page's model can be
    // known even when the plug-in fails on that page.
    const TiffSection section = FindTiffSection(data, size);
    TiffPageTags tags;
    // The offset must be below the size before the subtraction: both are unsigned, so an offset of
    // 120 in 100 bytes would wrap to a huge length instead of a negative one.
    if (!section.present || section.offset >= size ||
        !ReadTiffPageTags(data + section.offset, size - section.offset, page, &tags))
        return nullptr;
    return ColourModelName(tags);
}

// Words for the plug-in's colour type constants; a value outside the three still gives a printable
// word, so callers need no null check.
const char* ColorTypeName(int32_t colorType) {
    switch (colorType) {
        case PAGE_RGB:
            return "rgb";
        case PAGE_GRAY:
            return "gray";
        case PAGE_PALETTE:
            return "palette";
        default:
            return "unknown";
    }
}

// A preview the host reads itself: one page, described as it is shown.
// Whether the page itself can be rendered (Linux), as info's last line or
// JSON member; empty for a file without PostScript.
std::string RenderNote(const HostFile& file, bool json) {
#if defined(_WIN32)
    (void)file;
    (void)json;
    return std::string();
#else
    return json ? RenderInfoJson(file.input.data(), file.input.size())
                : RenderInfoLine(file.input.data(), file.input.size());
#endif
}

// Describes a preview that needs no plug-in, always as a single page 0, and returns the file's
// status: 1 when the preview could not be read, else 0. The render text is added only on success.
int InfoOfPicture(const std::string& path, const HostPreview& preview, bool json,
                  const std::string& render) {
    const char* kind = PreviewKindName(preview.kind);
    if (!preview.read) {
        if (json) {
            // The reader refused the file's preview, or could not run at all.
            const bool refused = preview.kind != PreviewKind::kNone;
            const std::string error =
                JsonError("preview", refused ? QXR_ERR_FORMAT : QXR_ERR_FAILED, preview.error);
            printf("{\"file\": %s, \"preview\": \"%s\", \"error\": %s}\n", JsonString(path).c_str(),
                   kind, error.c_str());
        } else {
            fprintf(stderr, "%s: preview: %s\n", Printable(path).c_str(), preview.error.c_str());
        }
        return 1;
    }
    const PreviewPicture& picture = preview.picture;
    // The colour type follows from the channel count alone: one channel is gray, anything else is
    // rgb.
    const char* colour = picture.channels == 1 ? "gray" : "rgb";
    // EPSI stores 0 for white; a Photoshop thumbnail is a JPEG's grey or RGB.
    const char* model = preview.kind == PreviewKind::kEpsi ? "WhiteIsZero"
                        : picture.channels == 1            ? "BlackIsZero"
                                                           : "RGB";
    if (json) {
        printf(
            "{\"file\": %s, \"preview\": \"%s\", \"pageCount\": 1, \"multiPage\": false, "
            "\"pages\": [{\"page\": 0, \"colorType\": \"%s\", \"width\": %d, \"height\": %d, "
            "\"bitsPerSample\": %d, \"samplesPerPixel\": %d, \"colorModel\": \"%s\"}]%s}\n",
            JsonString(path).c_str(), kind, colour, picture.width, picture.height,
            picture.storedBits, picture.channels, model, render.c_str());
    } else {
        printf("%s: 1 page (%s preview)\n", Printable(path).c_str(), KindName(preview.kind));
        // A 96 x 128 EPSI preview of one bit reads "page 0: 96 x 128, 1 bit x 1 sample,
        // WhiteIsZero, as gray"; at 8 bits and 3 channels the plurals appear, "8 bits x 3
        // samples".
        printf("  page 0: %d x %d, %d bit%s x %d sample%s, %s, as %s\n", picture.width,
               picture.height, picture.storedBits, picture.storedBits == 1 ? "" : "s",
               picture.channels, picture.channels == 1 ? "" : "s", model, colour);
        fputs(render.c_str(), stdout);
    }
    return 0;
}

// Describes one file and returns 0 or 1. It loads the file, lets the host's own readers try first,
// and opens the plug-in's decoder only if they don't take the preview. In JSON mode each way out
// prints exactly one object.
int InfoOne(PluginLibrary& plugin, const Options& options, const std::string& path, bool json) {
    HostFile file;
    file.path = path;
    std::string error;
    if (!file.Load(options, &error)) {
        if (json) {
            // The load error is a whole line that already names the file, so text mode prints it
            // as it is, while JSON keeps only its words beside the separate file member.
            printf("{\"file\": %s, \"error\": %s}\n", JsonString(path).c_str(),
                   JsonError("read", 0, ParseFailureLine(path, "", error).words).c_str());
        } else {
            fprintf(stderr, "%s\n", error.c_str());
        }
        return 1;
    }
    // info describes: no limit of work, and no JPEG decoded for its size
    const HostPreview preview =
        ReadHostPreview(file.input.data(), file.input.size(), {0, false}, file.input.descriptor());
    // A ready-made JSON member, shared by the plug-in path's open or info error and its final
    // object.
    const std::string kind = std::string("\"preview\": \"") + PreviewKindName(preview.kind) + "\"";
    // Made before the paths part, as each may append it. In JSON it goes straight after the
    // previous member or bracket, so it has to bring its own comma.
    const std::string render = RenderNote(file, json);
    if (preview.hostRead()) return InfoOfPicture(path, preview, json, render);
    // Declared after the file, so it is destroyed first, while the file's bytes still exist.
    OpenImage image(plugin, file);
    int32_t result = file.Retried([&] { return image.Open(); });
    ImageInfo info = {};
    // Names the step under way, so that the shared failure branch below reports the one that
    // failed.
    const char* operation = "open";
    if (result == QXR_OK) {
        operation = "info";
        result = plugin.QXR_GetImageInfo(image.decoder(), &info);
    }
    const uint8_t* bytes = file.input.data();
    const size_t size = file.input.size();
    if (result != QXR_OK) {
        // The last argument is true only when opening failed. Comparing as std::string compares
        // the text, not the pointers.
        const std::string words =
            FailureWords(bytes, size, result, 0, std::string(operation) == "open");
        if (json) {
            printf("{\"file\": %s, %s, \"error\": %s%s}\n", JsonString(path).c_str(), kind.c_str(),
                   JsonError(operation, result, words).c_str(), render.c_str());
        } else {
            fprintf(stderr, "%s\n", WordsLine(path, words, operation, result).c_str());
            // No pages to follow: the line names the file.
            if (!render.empty()) printf("%s:%s", Printable(path).c_str(), render.c_str() + 1);
        }
        return 1;
    }

    int status = 0;
    // JSON pages are gathered here and printed only after the check for lost bytes, so a read
    // failure can replace them with one error object. Text lines go out as they are made.
    std::string pages;
    if (!json)
        printf("%s: %d page%s (TIFF preview)\n", Printable(path).c_str(), info.pageCount,
               info.pageCount == 1 ? "" : "s");
    // A page that fails is reported in its place and the loop goes on, so the remaining pages are
    // still described; the failure only turns the status to 1.
    for (int32_t k = 0; k < info.pageCount; ++k) {
        PageInfo page = {};
        result = file.Retried([&] { return plugin.QXR_GetPageInfo(image.decoder(), k, &page); });
        const char* model = StoredColourModel(bytes, size, k);
        if (json) {
            // The separator goes before every page but the first, so two pages give "{...}, {...}"
            // with no trailing comma.
            if (k) pages += ", ";
            pages += "{\"page\": " + std::to_string(k);
            if (result == QXR_OK) {
                pages += std::string(", \"colorType\": \"") + ColorTypeName(page.colorType) +
                         "\", \"width\": " + std::to_string(page.width) +
                         ", \"height\": " + std::to_string(page.height) +
                         ", \"bitsPerSample\": " + std::to_string(page.bitsPerSample) +
                         ", \"samplesPerPixel\": " + std::to_string(page.samplesPerPixel);
                // Without a known model the member is left out rather than written as null or
                // empty.
                if (model) pages += std::string(", \"colorModel\": \"") + model + "\"";
                pages += "}";
            } else {
                pages += ", \"error\": " +
                         JsonError("page", result, FailureWords(bytes, size, result, k, false)) +
                         "}";
            }
        } else if (result == QXR_OK) {
            // The model and ", as " appear or vanish together: "RGB, as rgb" with a model, plain
            // "rgb" without one.
            printf("  page %d: %d x %d, %d bit%s x %d sample%s, %s%s%s\n", k, page.width,
                   page.height, page.bitsPerSample, page.bitsPerSample == 1 ? "" : "s",
                   page.samplesPerPixel, page.samplesPerPixel == 1 ? "" : "s", model ? model : "",
                   model ? ", as " : "", ColorTypeName(page.colorType));
        } else {
            fprintf(stderr, "%s\n",
                    WordsLine(path + " page " + std::to_string(k),
                              FailureWords(bytes, size, result, k, false), "page", result)
                        .c_str());
        }
        if (result != QXR_OK) status = 1;
    }
    // Asked after the loop, since the pages are read from the file's bytes during it. In text mode
    // the page lines are already out, so the error line and status 1 qualify them.
    if (const char* trouble = file.input.Trouble()) {
        // What was described came in part from bytes the file no longer has.
        if (json) {
            printf("{\"file\": %s, \"error\": %s}\n", JsonString(path).c_str(),
                   JsonError("read", 0, trouble).c_str());
        } else {
            fprintf(stderr, "%s: read: %s\n", Printable(path).c_str(), trouble);
        }
        return 1;
    }
    if (json) {
        // Printed even when some pages failed; their entries then carry an error member, and the
        // status returned is 1.
        printf("{\"file\": %s, %s, \"pageCount\": %d, \"multiPage\": %s, \"pages\": [%s]%s}\n",
               JsonString(path).c_str(), kind.c_str(), info.pageCount,
               info.multiPage ? "true" : "false", pages.c_str(), render.c_str());
    } else {
        fputs(render.c_str(), stdout);
    }
    return status;
}

}  // namespace

int CommandInfo(const Options& options, const std::vector<std::string>& args) {
    bool json = false;
    FileArguments named;
    CommandLine line("info", kUsage);
    line.Flag({"--json"}, [&] { json = true; });
    // A nonzero answer from parsing ends the command with that status, before the plug-in is
    // loaded or a file opened. The json flag is settled only once this has run.
    if (const int refused = line.Parse(args, &named)) return refused;
    const std::vector<std::string>& files = named.files();
    if (files.empty()) return UsageError("vellum info: no file given");
    // Loaded once and shared by all the files; if it fails, no file is described, not even one the
    // host could read itself.
    PluginLibrary plugin;
    if (!LoadPlugin(plugin, options)) return 1;
    int status = 0;
    for (const std::string& file : files) {
        // Memory that cannot be had (a pipe of gigabytes) fails that file.
        try {
            // Statuses are 0 or 1, so or-ing them keeps 1 once any file has failed, while the
            // later files are still described.
            status |= InfoOne(plugin, options, file, json);
        } catch (const std::bad_alloc&) {
            fprintf(stderr, "%s: info: out of memory\n", Printable(file).c_str());
            status = 1;
        } catch (const std::exception&) {
            fprintf(stderr, "%s: info: out of memory\n", Printable(file).c_str());
            status = 1;
        }
    }
    return status;
}
