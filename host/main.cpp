// SPDX-License-Identifier: MIT
// vellum: a command-line host that loads the plug-in like a viewer does and
// turns EPS previews into BMP or PNG files.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/commands.h"
#include "host/file_list.h"
#include "host/file_system.h"
#include "host/preview_host.h"
#include "host/served_file.h"
#include "vellum/version.h"

#if defined(_WIN32)
#include <windows.h>

#include "host/file_system.h"
#endif

// Turns a command line into one command and runs it. Run gathers the options that suit any
// command, the command's name and its remaining words, and only then picks the function to call.
// The info command asks the host's own preview reader first and turns to the plug-in when the host
// does not read that kind itself. The commands carried out here answer 0 for success and 1 for
// work that failed; a command line that cannot be used gives 2. In JSON mode a file's read, open
// and page errors go to standard output with the results, otherwise to standard error.
const char kUsage[] =
    "usage: vellum [--plugin PATH] [--chunk N | --trickle N] COMMAND ...\n"
    "  vellum plugin                       show the plug-in's description records\n"
    "  vellum info [--json] FILE...        page count and each page's description\n"
    "  vellum decode FILE... [-o OUT] [--format bmp|png] [--page N] [--whole] [-j N]\n"
    "                                      write each preview as a BMP or PNG file;\n"
    "                                      OUT is a file (.png means PNG), - for\n"
    "                                      standard output, or a folder (ending in /);\n"
    "                                      FILE - is standard input. Rows are written\n"
    "                                      as they are decoded (--whole: the page in\n"
    "                                      one block); -j N decodes N files at once\n"
    "                                      (default: one for each processor)\n"
    "  vellum thumbnail [-s SIZE] [--strict] INPUT OUTPUT\n"
    "  vellum thumbnail [-s SIZE] [--strict] [-j N] FILE... -o FOLDER/\n"
    "                                      write a PNG of page 0, longest side SIZE\n"
    "                                      (default 256, never enlarged); a file with\n"
    "                                      no preview goes to the desktop's other\n"
    "                                      thumbnailer for EPS, unless --strict\n"
    "  --max-pixels N  decode and thumbnail refuse a page of more than N pixels\n"
    "               (repeated rows counted; default 268435456, 0: no limit)\n"
    "  vellum about                        show the About dialog\n"
    "  vellum --version                    the host's version and the plug-in's\n"
    "  --chunk N    serve the file N bytes at a time, whole chunks covering each request\n"
    "  --trickle N  report at most N more bytes per request, and try a failed\n"
    "               operation again while bytes keep arriving, as for a download\n"
    "  info, decode and thumbnail also take the files named in a list,\n"
    "  --files-from LIST (one a line, or NUL-separated; - is standard input);\n"
    "  -- ends the options\n";

namespace {

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            // An escape is six characters and a terminator, 7 of these 8 bytes.
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// Neither the operation nor the result's name is escaped here, so both must be plain words; the
// callers pass literals such as "open" and "page".
std::string JsonError(const char* operation, int32_t code) {
    return std::string("{\"operation\": \"") + operation + "\", \"name\": \"" +
           QxrResultName(code) + "\", \"code\": " + std::to_string(code) + "}";
}

// A number outside the three known types is still described, as "unknown", and does not fail the
// page.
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

int CommandPlugin(const Options& options) {
    PluginLibrary plugin;
    if (!LoadPlugin(plugin, options)) return 1;
    PlugInInfo* info = nullptr;
    plugin.QXR_GetPlugInInfo(&info);
    printf("description:        %.40s\n", info->description);
    // The precision here and below bounds the read, so a text that fills its field without a
    // terminator still prints correctly.
    printf("formats:            %u\n", info->formatCount);
    for (uint32_t i = 0; i < info->formatCount; ++i) {
        const FormatInfo& format = info->formats[i];
        // Four bytes are copied into five zeroed ones, and the last zero ends the string. The
        // number is printed beside it, since the code's bytes need not be printable.
        char code[5] = {};
        memcpy(code, &format.formatCode, 4);
        printf("format code:        \"%s\" (0x%08X)\n", code, format.formatCode);
        printf("format description: %.40s\n", format.description);
        // The extension is a pointer that may be null, unlike the two names beside it, and then
        // shows as an empty text.
        printf("short texts:        \"%.8s\", \"%s\", \"%.8s\"\n", format.shortName,
               format.extension ? format.extension : "", format.typeName);
    }
    return 0;
}

// A preview the host reads itself: one page, described as it is shown.
int InfoOfPicture(const std::string& path, const HostPreview& preview, bool json) {
    const char* kind = PreviewKindName(preview.kind);
    // The kind is known even when the picture could not be read, so the JSON error still names it.
    if (!preview.read) {
        if (json) {
            printf(
                "{\"file\": %s, \"preview\": \"%s\", \"error\": {\"operation\": \"preview\", "
                "\"message\": %s}}\n",
                JsonString(path).c_str(), kind, JsonString(preview.error).c_str());
        } else {
            fprintf(stderr, "%s: preview: %s\n", path.c_str(), preview.error.c_str());
        }
        return 1;
    }
    const PreviewPicture& picture = preview.picture;
    // One channel is grey; any other count is reported as RGB.
    const char* colour = picture.channels == 1 ? "gray" : "rgb";
    if (json) {
        // The same keys as InfoOne writes for a page from the plug-in, so a reader of the JSON
        // needs no second case. The page count is fixed at 1, and the sample depth is the stored
        // one.
        printf(
            "{\"file\": %s, \"preview\": \"%s\", \"pageCount\": 1, \"multiPage\": false, "
            "\"pages\": [{\"page\": 0, \"colorType\": \"%s\", \"width\": %d, \"height\": %d, "
            "\"bitsPerSample\": %d, \"samplesPerPixel\": %d}]}\n",
            JsonString(path).c_str(), kind, colour, picture.width, picture.height,
            picture.storedBits, picture.channels);
    } else {
        printf("%s: 1 page (%s preview)\n", path.c_str(), kind);
        printf("  page 0: %d x %d, %d bit%s x %d sample%s, %s\n", picture.width, picture.height,
               picture.storedBits, picture.storedBits == 1 ? "" : "s", picture.channels,
               picture.channels == 1 ? "" : "s", colour);
    }
    return 0;
}

// Describes one file and answers 0, or 1 if anything about it failed. The order is load, host
// preview, plug-in open, image record, then each page. A failure before the pages ends the work on
// this file; a failed page does not keep the later ones from being tried.
int InfoOne(PluginLibrary& plugin, const Options& options, const std::string& path, bool json) {
    HostFile file;
    file.path = path;
    std::string error;
    // Nothing is known about the content yet, so this error has no preview kind, unlike the ones
    // further down.
    if (!file.Load(options, &error)) {
        if (!json) fprintf(stderr, "%s\n", error.c_str());
        if (json)
            printf("{\"file\": %s, \"error\": {\"operation\": \"read\"}}\n",
                   JsonString(path).c_str());
        return 1;
    }
    const HostPreview preview = ReadHostPreview(file.input.data(), file.input.size());
    const std::string kind = std::string("\"preview\": \"") + PreviewKindName(preview.kind) + "\"";
    // A preview the host reads itself is finished here, and the plug-in is never asked to open the
    // file.
    if (preview.hostRead()) return InfoOfPicture(path, preview, json);
    OpenImage image(plugin, file);
    // Opening goes through Retried, as the page queries below do, so that a file served bit by bit
    // can have the call tried again when more of it has come.
    int32_t result = file.Retried([&] { return image.Open(); });
    ImageInfo info = {};
    // Follows the call being made, so that the shared error branch names the right one: "open" if
    // opening failed, "info" if the image record did.
    const char* operation = "open";
    if (result == QXR_OK) {
        operation = "info";
        result = plugin.QXR_GetImageInfo(image.decoder(), &info);
    }
    if (result != QXR_OK) {
        if (json) {
            printf("{\"file\": %s, %s, \"error\": %s}\n", JsonString(path).c_str(), kind.c_str(),
                   JsonError(operation, result).c_str());
        } else {
            fprintf(stderr, "%s\n", CodeLine(path, operation, result).c_str());
        }
        return 1;
    }

    int status = 0;
    // JSON pages are collected first and printed only after the check for read trouble, so a file
    // gives one object: either its description or a read error. Plain text goes out line by line,
    // so its page lines may already stand before such an error.
    std::string pages;
    if (!json)
        printf("%s: %d page%s\n", Printable(path).c_str(), info.pageCount,
               info.pageCount == 1 ? "" : "s");
    for (int32_t k = 0; k < info.pageCount; ++k) {
        // Zeroed anew for each page, so no field is carried over from the page before.
        PageInfo page = {};
        result = file.Retried([&] { return plugin.QXR_GetPageInfo(image.decoder(), k, &page); });
        if (json) {
            // The comma goes before each page but the first, which leaves none at the end of the
            // list.
            if (k) pages += ", ";
            pages += "{\"page\": " + std::to_string(k);
            if (result == QXR_OK) {
                pages += std::string(", \"colorType\": \"") + ColorTypeName(page.colorType) +
                         "\", \"width\": " + std::to_string(page.width) +
                         ", \"height\": " + std::to_string(page.height) +
                         ", \"bitsPerSample\": " + std::to_string(page.bitsPerSample) +
                         ", \"samplesPerPixel\": " + std::to_string(page.samplesPerPixel) + "}";
            } else {
                // A failed page keeps its number and its place in the list, with an error in place
                // of the measurements.
                pages += ", \"error\": " + JsonError("page", result) + "}";
            }
        } else if (result == QXR_OK) {
            printf("  page %d: %d x %d, %d bit%s x %d sample%s, %s\n", k, page.width, page.height,
                   page.bitsPerSample, page.bitsPerSample == 1 ? "" : "s", page.samplesPerPixel,
                   page.samplesPerPixel == 1 ? "" : "s", ColorTypeName(page.colorType));
        } else {
            fprintf(stderr, "%s\n",
                    CodeLine(path + " page " + std::to_string(k), "page", result).c_str());
        }
        // One failed page makes the whole file count as failed, though the pages that worked are
        // still shown.
        if (result != QXR_OK) status = 1;
    }
    if (const char* trouble = file.input.Trouble()) {
        // What was described came in part from bytes the file no longer has.
        if (json) {
            printf("{\"file\": %s, \"error\": {\"operation\": \"read\"}}\n",
                   JsonString(path).c_str());
        } else {
            fprintf(stderr, "%s: read: %s\n", Printable(path).c_str(), trouble);
        }
        // Read trouble fails the file even when each page query succeeded.
        return 1;
    }
    if (json) {
        printf("{\"file\": %s, %s, \"pageCount\": %d, \"multiPage\": %s, \"pages\": [%s]}\n",
               JsonString(path).c_str(), kind.c_str(), info.pageCount,
               info.multiPage ? "true" : "false", pages.c_str());
    }
    return status;
}

// Reads the whole command line before loading the plug-in, so a mistake in it is reported as
// status 2 without the plug-in being needed. --json may stand before, between or after the file
// names.
int CommandInfo(const Options& options, const std::vector<std::string>& args) {
    bool json = false;
    FileArguments named;
    for (size_t i = 0; i < args.size(); ++i) {
        // The file arguments get the first look at each word and can move the index past what they
        // use; a word they leave must be --json.
        if (named.Take(args, &i)) continue;
        if (args[i] == "--json") {
            json = true;
        } else {
            fprintf(stderr, "vellum info: unknown option %s\n%s", Printable(args[i]).c_str(),
                    kUsage);
            return 2;
        }
    }
    std::string listError;
    if (!named.Check(&listError)) {
        fprintf(stderr, "%s\n", listError.c_str());
        return 2;
    }
    const std::vector<std::string>& files = named.files();
    // Tested after the check above, so a list that could not be used gives its own message and not
    // the usage text.
    if (files.empty()) {
        fputs(kUsage, stderr);
        return 2;
    }
    // Loaded once and shared by all the files.
    PluginLibrary plugin;
    if (!LoadPlugin(plugin, options)) return 1;
    int status = 0;
    for (const std::string& file : files) {
        // Memory that cannot be had (a pipe of gigabytes) fails that file.
        try {
            // The statuses are or-ed together, so one failure is remembered while the remaining
            // files still get their turn: 0, 1, 0 ends as 1.
            status |= InfoOne(plugin, options, file, json);
        } catch (const std::bad_alloc&) {
            fprintf(stderr, "%s: info: out of memory\n", Printable(file).c_str());
            status = 1;
        } catch (const std::length_error&) {
            // The standard containers throw length_error, not bad_alloc, when asked for more than
            // they could ever hold; to the user both mean the same.
            fprintf(stderr, "%s: info: out of memory\n", Printable(file).c_str());
            status = 1;
        }
    }
    return status;
}

// The host's own version, then the plug-in's from its version resource; a
// plug-in that cannot be loaded or has no version fails the command.
int CommandVersion(const Options& options) {
    // Printed before the plug-in is loaded, so the host's version appears even when the command
    // then fails.
    printf("vellum %s\n", VELLUM_VERSION);
    // Standard output may be buffered while standard error is not; flushing keeps this line ahead
    // of any complaint about the plug-in.
    fflush(stdout);
    PluginLibrary plugin;
    if (!LoadPlugin(plugin, options)) return 1;
    // Needed only for the messages, to show which file was meant when no --plugin was given.
    const std::string path = options.plugin.empty() ? DefaultPluginPath() : options.plugin;
    const std::string version = plugin.Version();
    if (version.empty()) {
        fprintf(stderr, "vellum: %s has no version resource\n", path.c_str());
        return 1;
    }
    printf("plug-in %s (%s)\n", version.c_str(), path.c_str());
    return 0;
}

int CommandAbout(const Options& options) {
    PluginLibrary plugin;
    if (!LoadPlugin(plugin, options)) return 1;
    plugin.QXR_ShowPlugInDialog(nullptr);
    // Says no more than that the plug-in was loaded and the call came back.
    return 0;
}

// Takes --plugin PATH, --chunk N or --trickle N at args[*i]; answers false
// when args[*i] is none of them. A bad value sets *status.
bool TakeGlobalOption(const std::vector<std::string>& args, size_t* i, Options* options,
                      int* status) {
    const std::string& arg = args[*i];
    // One of these options as the very last word has no value and is not taken; Run then treats it
    // like any other word, as the command or as one of the command's own.
    if (*i + 1 >= args.size() || (arg != "--plugin" && arg != "--chunk" && arg != "--trickle")) {
        return false;
    }
    // Moves the caller's index onto the value, and the step of Run's loop then goes past it.
    const std::string& value = args[++*i];
    if (arg == "--plugin") {
        options->plugin = value;
        return true;
    }
    char* end = nullptr;
    const unsigned long long chunk = strtoull(value.c_str(), &end, 10);
    // The number must use up the whole word: "12k" stops at the k and is refused. Zero would serve
    // nothing, and the option's field has 32 bits, hence the upper bound.
    if (*end || chunk == 0 || chunk > UINT32_MAX) {
        fprintf(stderr, "vellum: %s takes a byte count above 0\n", arg.c_str());
        *status = 2;
    }
    (arg == "--chunk" ? options->chunk : options->trickle) = uint32_t(chunk);
    return true;
}

// Sorts the words in one pass, then runs the command. The first word that is not an option handled
// here becomes the command, and later ones are kept in order for it. A bad option value ends the
// pass at once, because the loop tests the status.
int Run(const std::vector<std::string>& args) {
    Options options;
    std::string command;
    std::vector<std::string> rest;
    int status = 0;
    bool version = false;
    // Options that apply to every command may stand before or after it.
    for (size_t i = 0; i < args.size() && status == 0; ++i) {
        // After "--" every word is the command's, a file's name.
        if (args[i] == "--" && !command.empty()) {
            // The "--" goes along with the words after it, so the command can see where its
            // options end: "info -- --json" hands over both words, and --json can then be a file
            // name. Options for every command are no longer looked for either.
            rest.insert(rest.end(), args.begin() + long(i), args.end());
            break;
        }
        // Before a command there is nothing for it to separate, so it is skipped: "vellum -- info
        // a.eps" still runs info.
        if (args[i] == "--") continue;
        if (TakeGlobalOption(args, &i, &options, &status)) continue;
        // Only ahead of the command; after it, -h is handed to the command like any other word.
        // Help that was asked for goes to standard output with status 0.
        if (command.empty() && (args[i] == "-h" || args[i] == "--help")) {
            fputs(kUsage, stdout);
            return 0;
        }
        if (command.empty() && args[i] == "--version") {
            // Only noted here, so that a --plugin further along still decides which plug-in is
            // asked. A command named as well is not run.
            version = true;
            continue;
        }
        if (command.empty()) {
            command = args[i];
        } else {
            rest.push_back(args[i]);
        }
    }
    // Comes before the version and the command, so neither runs with a value that was refused.
    if (status) return status;
    if (version) return CommandVersion(options);
    if (command.empty()) {
        // Here the usage text is a complaint, so it goes to standard error with status 2, unlike
        // the same text under --help.
        fputs(kUsage, stderr);
        return 2;
    }
    if (command == "plugin") return CommandPlugin(options);
    if (command == "info") return CommandInfo(options, rest);
    if (command == "decode") return CommandDecode(options, rest);
    if (command == "thumbnail") return CommandThumbnail(options, rest);
    if (command == "about") return CommandAbout(options);
    fprintf(stderr, "vellum: unknown command %s\n%s", Printable(command).c_str(), kUsage);
    return 2;
}

// Whatever runs out of memory outside a file's work still ends the host
// with a line of its own.
int RunCaught(const std::vector<std::string>& args) {
    try {
        return Run(args);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    // Both handlers are empty and end up here. The text is a literal, so reporting needs no string
    // to be built when memory has just run out.
    fputs("vellum: out of memory\n", stderr);
    return 1;
}

}  // namespace

#if defined(_WIN32)
// The command line as the system holds it, UTF-16, so that any file name
// arrives whole; UTF-8 from here on.
extern "C" int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    // Starts at 1 to leave out the program's own name, as the other entry point does.
    for (int i = 1; i < argc; ++i) args.push_back(Narrow(argv[i]));
    // A console shows the UTF-8 names as they are while the host runs, and
    // gets its own code page back after.
    const UINT codePage = GetConsoleOutputCP();
    // Zero means that no code page could be read, as when there is no console; then it is neither
    // changed here nor put back below.
    if (codePage) SetConsoleOutputCP(CP_UTF8);
    const int status = RunCaught(args);
    // Reached after running out of memory too, since RunCaught turns that into a status.
    if (codePage) SetConsoleOutputCP(codePage);
    return status;
}
#else
int main(int argc, char** argv) {
    // Past a file size limit (ulimit -f) a write fails with EFBIG, which is
    // that file's failure, instead of the signal ending the whole batch.
    signal(SIGXFSZ, SIG_IGN);
    // The range leaves out the program's name. With no further words it is empty, and Run answers
    // with the usage text and status 2.
    return RunCaught(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
