// vellum: a command-line host that loads the plug-in like a viewer does and
// turns EPS previews into BMP files.
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <direct.h>
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

#include "host/bmp.h"
#include "host/output_file.h"
#include "host/plugin_library.h"
#include "host/png.h"
#include "host/thumbnail.h"
#if !defined(_WIN32)
#include <csignal>

#include "host/sandbox.h"
#endif

namespace {

// Not a result code of the plug-in's: the output could not be written.
constexpr int32_t kWriteFailed = 1;

const char kUsage[] =
    "usage: vellum [--plugin PATH] [--chunk N] COMMAND ...\n"
    "  vellum plugin                       show the plug-in's description records\n"
    "  vellum info [--json] FILE...        page count and each page's description\n"
    "  vellum decode FILE... [-o OUT] [--format bmp|png] [--page N] [--rows]\n"
    "                                      write each preview as a BMP or PNG file;\n"
    "                                      OUT is a file (.png means PNG), - for\n"
    "                                      standard output, or a folder (ending in /)\n"
    "  vellum thumbnail [-s SIZE] INPUT OUTPUT\n"
    "                                      write a PNG of page 0, longest side SIZE\n"
    "                                      (default 256, never enlarged)\n"
    "  vellum about                        show the About dialog\n";

struct Options {
    std::string plugin;
    uint32_t chunk = 0;  // 0: the whole file on the first request
};

// One file in memory, served to the plug-in through the data callback.
struct HostFile {
    std::string path;
    std::vector<uint8_t> bytes;
    uint32_t chunk = 0;
    uint32_t served = 0;
};

int32_t QXR_CDECL ServeFile(void* userData, uint32_t count, uint32_t* available) {
    HostFile& file = *static_cast<HostFile*>(userData);
    const uint32_t size = uint32_t(file.bytes.size());
    uint32_t target = count < size ? count : size;
    if (file.chunk && target > file.served) {
        // Hand out whole chunks until the request is covered, as a slow
        // disk delivers blocks.
        const uint64_t chunks = (uint64_t(target) + file.chunk - 1) / file.chunk;
        const uint64_t end = chunks * file.chunk;
        target = end < size ? uint32_t(end) : size;
    } else if (!file.chunk) {
        target = size;
    }
    if (target > file.served) file.served = target;
    if (available) *available = file.served;
    return 1;
}

void ReportCode(const std::string& file, const char* operation, int32_t code) {
    fprintf(stderr, "%s: %s: %s (%d)\n", file.c_str(), operation, QxrResultName(code), code);
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

std::string JsonError(const char* operation, int32_t code) {
    return std::string("{\"operation\": \"") + operation + "\", \"name\": \"" +
           QxrResultName(code) + "\", \"code\": " + std::to_string(code) + "}";
}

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

// An image open in the plug-in; closed when it goes out of scope.
class OpenImage {
public:
    OpenImage(PluginLibrary& plugin, HostFile& file) : plugin_(plugin) {
        source_.reserved = 0;
        source_.name = file.path.c_str();
        source_.data = file.bytes.data();
        source_.size = uint32_t(file.bytes.size());
        source_.dataCallback = ServeFile;
        source_.userData = &file;
    }
    ~OpenImage() { plugin_.QXR_CloseImage(decoder_); }
    int32_t Open() { return plugin_.QXR_OpenImage(&source_, &decoder_); }
    QxrDecoder decoder() const { return decoder_; }

private:
    PluginLibrary& plugin_;
    ImageSource source_;
    QxrDecoder decoder_ = nullptr;
};

bool LoadPlugin(PluginLibrary& plugin, const Options& options) {
    std::string error;
    if (!plugin.Load(options.plugin.empty() ? DefaultPluginPath() : options.plugin, &error)) {
        fprintf(stderr, "vellum: %s\n", error.c_str());
        return false;
    }
    plugin.QXR_Init(nullptr);
    return true;
}

bool LoadFile(HostFile& file, const Options& options) {
    std::string error;
    file.chunk = options.chunk;
    if (!ReadWholeFile(file.path, &file.bytes, &error)) {
        fprintf(stderr, "%s: read: %s\n", file.path.c_str(), error.c_str());
        return false;
    }
    return true;
}

int CommandPlugin(const Options& options) {
    PluginLibrary plugin;
    if (!LoadPlugin(plugin, options)) return 1;
    PlugInInfo* info = nullptr;
    plugin.QXR_GetPlugInInfo(&info);
    printf("description:        %.40s\n", info->description);
    printf("formats:            %u\n", info->formatCount);
    for (uint32_t i = 0; i < info->formatCount; ++i) {
        const FormatInfo& format = info->formats[i];
        char code[5] = {};
        memcpy(code, &format.formatCode, 4);
        printf("format code:        \"%s\" (0x%08X)\n", code, format.formatCode);
        printf("format description: %.40s\n", format.description);
        printf("short texts:        \"%.8s\", \"%s\", \"%.8s\"\n", format.shortName,
               format.extension ? format.extension : "", format.typeName);
    }
    return 0;
}

int InfoOne(PluginLibrary& plugin, const Options& options, const std::string& path, bool json) {
    HostFile file;
    file.path = path;
    if (!LoadFile(file, options)) {
        if (json)
            printf("{\"file\": %s, \"error\": {\"operation\": \"read\"}}\n",
                   JsonString(path).c_str());
        return 1;
    }
    OpenImage image(plugin, file);
    int32_t result = image.Open();
    ImageInfo info = {};
    const char* operation = "open";
    if (result == QXR_OK) {
        operation = "info";
        result = plugin.QXR_GetImageInfo(image.decoder(), &info);
    }
    if (result != QXR_OK) {
        if (json) {
            printf("{\"file\": %s, \"error\": %s}\n", JsonString(path).c_str(),
                   JsonError(operation, result).c_str());
        } else {
            ReportCode(path, operation, result);
        }
        return 1;
    }

    int status = 0;
    std::string pages;
    if (!json)
        printf("%s: %d page%s\n", path.c_str(), info.pageCount, info.pageCount == 1 ? "" : "s");
    for (int32_t k = 0; k < info.pageCount; ++k) {
        PageInfo page = {};
        result = plugin.QXR_GetPageInfo(image.decoder(), k, &page);
        if (json) {
            if (k) pages += ", ";
            pages += "{\"page\": " + std::to_string(k);
            if (result == QXR_OK) {
                pages += std::string(", \"colorType\": \"") + ColorTypeName(page.colorType) +
                         "\", \"width\": " + std::to_string(page.width) +
                         ", \"height\": " + std::to_string(page.height) +
                         ", \"bitsPerSample\": " + std::to_string(page.bitsPerSample) +
                         ", \"samplesPerPixel\": " + std::to_string(page.samplesPerPixel) + "}";
            } else {
                pages += ", \"error\": " + JsonError("page", result) + "}";
            }
        } else if (result == QXR_OK) {
            printf("  page %d: %d x %d, %d bit%s x %d sample%s, %s\n", k, page.width, page.height,
                   page.bitsPerSample, page.bitsPerSample == 1 ? "" : "s", page.samplesPerPixel,
                   page.samplesPerPixel == 1 ? "" : "s", ColorTypeName(page.colorType));
        } else {
            ReportCode(path + " page " + std::to_string(k), "page", result);
        }
        if (result != QXR_OK) status = 1;
    }
    if (json) {
        printf("{\"file\": %s, \"pageCount\": %d, \"multiPage\": %s, \"pages\": [%s]}\n",
               JsonString(path).c_str(), info.pageCount, info.multiPage ? "true" : "false",
               pages.c_str());
    }
    return status;
}

int CommandInfo(const Options& options, const std::vector<std::string>& args) {
    bool json = false;
    std::vector<std::string> files;
    for (const std::string& arg : args) {
        if (arg == "--json") {
            json = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            fprintf(stderr, "vellum info: unknown option %s\n%s", arg.c_str(), kUsage);
            return 2;
        } else {
            files.push_back(arg);
        }
    }
    if (files.empty()) {
        fputs(kUsage, stderr);
        return 2;
    }
    PluginLibrary plugin;
    if (!LoadPlugin(plugin, options)) return 1;
    int status = 0;
    for (const std::string& file : files) status |= InfoOne(plugin, options, file, json);
    return status;
}

// A progress bar on stderr, only when a person is watching it.
struct ProgressBar {
    bool shown = false;
    std::string label;
    int lastPercent = -1;

    void Update(int32_t done, int32_t total) {
        if (!shown || total <= 0) return;
        const int percent = int(int64_t(done) * 100 / total);
        if (percent == lastPercent) return;
        lastPercent = percent;
        char bar[31];
        const int filled = percent * 30 / 100;
        for (int i = 0; i < 30; ++i) bar[i] = i < filled ? '#' : '.';
        bar[30] = '\0';
        fprintf(stderr, "\r%s [%s] %3d%%", label.c_str(), bar, percent);
        fflush(stderr);
    }
    void Finish() {
        if (shown && lastPercent >= 0) fputs("\r\033[K", stderr);
    }
};

int32_t QXR_STDCALL OnProgress(void* userData, int32_t row, int32_t total) {
    static_cast<ProgressBar*>(userData)->Update(row, total);
    return 1;
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string WithoutExtension(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
        dot == (slash == std::string::npos ? 0 : slash + 1)) {
        return path;
    }
    return path.substr(0, dot);
}

bool IsDirectory(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && (status.st_mode & S_IFMT) == S_IFDIR;
}

bool MakeDirectory(const std::string& path) {
#if defined(_WIN32)
    return _mkdir(path.c_str()) == 0 || errno == EEXIST;
#else
    return mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
#endif
}

// Where a decoded packed DIB goes; answers false when it could not be written.
typedef std::function<bool(const uint8_t* dib, uint64_t size)> DibSink;

// Decodes with PageDecode and writes the plug-in's block as it stands.
int32_t DecodeWhole(PluginLibrary& plugin, QxrDecoder decoder, ProgressBar& bar,
                    const DibSink& sink, const char** operation) {
    DecodeProgress progress = {};
    progress.progressCallback = OnProgress;
    progress.userData = &bar;
    DecodedPage decoded = {};
    *operation = "decode";
    int32_t result = plugin.QXR_PageDecode(decoder, &progress, &decoded);
    if (decoded.handle) {
        if (result == QXR_OK) {
            const uint8_t* block = static_cast<const uint8_t*>(GlobalLock(decoded.handle));
            if (!sink(block, PackedDibSize(block))) result = kWriteFailed;
            GlobalUnlock(decoded.handle);
        }
        GlobalFree(decoded.handle);
    }
    return result;
}

// Decodes row by row and assembles the same packed DIB from the rows.
int32_t DecodeRows(PluginLibrary& plugin, QxrDecoder decoder, ProgressBar& bar, const DibSink& sink,
                   const char** operation) {
    static DecodeStartInfo start;
    memset(&start, 0, sizeof start);
    *operation = "decode-start";
    int32_t result = plugin.QXR_PageDecodeStart(decoder, 0, &start);
    if (result != QXR_OK) return result;
    RowDib dib(start);

    *operation = "decode-step";
    for (int32_t r = 0; r < start.height; ++r) {
        DecodeStepInfo step = {};
        result = plugin.QXR_PageDecodeStep(decoder, &step);
        if (result != QXR_OK) break;
        bar.Update(step.progressDone, step.progressTotal);
        dib.Place(r, step.row);
    }
    plugin.QXR_PageDecodeStop(decoder);
    if (result == QXR_OK && start.height == 0) result = QXR_ERR_FAILED;
    if (result == QXR_OK && !sink(dib.bytes().data(), dib.bytes().size())) result = kWriteFailed;
    return result;
}

enum class OutputFormat { kBmp, kPng };

const char* Extension(OutputFormat format) {
    return format == OutputFormat::kPng ? ".png" : ".bmp";
}

bool EndsWithPng(const std::string& path) {
    if (path.size() < 4) return false;
    std::string tail = path.substr(path.size() - 4);
    for (char& c : tail) c = char(tolower(static_cast<unsigned char>(c)));
    return tail == ".png";
}

int DecodeOne(PluginLibrary& plugin, const Options& options, const std::string& path,
              const std::string& output, OutputFormat format, int32_t pageIndex, bool rows) {
    HostFile file;
    file.path = path;
    if (!LoadFile(file, options)) return 1;
    OpenImage image(plugin, file);
    int32_t result = image.Open();
    if (result != QXR_OK) {
        ReportCode(path, "open", result);
        return 1;
    }
    if (pageIndex >= 0) {
        PageInfo page = {};
        result = plugin.QXR_GetPageInfo(image.decoder(), pageIndex, &page);
        if (result != QXR_OK) {
            ReportCode(path, "page", result);
            return 1;
        }
    }

    ProgressBar bar;
    bar.shown = isatty(fileno(stderr)) != 0;
    bar.label = path;
    std::string error;
    OutputFile out;
    const DibSink sink = [&](const uint8_t* dib, uint64_t size) {
        if (!out.Open(output, &error)) return false;
        if (format == OutputFormat::kPng) {
            if (!WritePng(out.stream(), dib, &error)) return false;
        } else if (!WriteBmp(out.stream(), dib, size)) {
            error = "write failed";
            return false;
        }
        return out.Commit(&error);
    };
    const char* operation = "decode";
    result = rows ? DecodeRows(plugin, image.decoder(), bar, sink, &operation)
                  : DecodeWhole(plugin, image.decoder(), bar, sink, &operation);
    bar.Finish();
    if (result != QXR_OK && result != kWriteFailed) {
        ReportCode(path, operation, result);
        return 1;
    }
    if (result == kWriteFailed) {
        fprintf(stderr, "%s: write %s: %s\n", path.c_str(), output.c_str(), error.c_str());
        return 1;
    }
    if (output != "-") printf("%s -> %s\n", path.c_str(), output.c_str());
    return 0;
}

int CommandDecode(const Options& options, const std::vector<std::string>& args) {
    std::vector<std::string> files;
    std::string output;
    int32_t pageIndex = -1;
    bool rows = false;
    bool formatGiven = false;
    OutputFormat format = OutputFormat::kBmp;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if ((arg == "-o" || arg == "--page" || arg == "--format") && i + 1 < args.size()) {
            if (arg == "-o") {
                output = args[++i];
            } else if (arg == "--format") {
                const std::string& name = args[++i];
                if (name != "bmp" && name != "png") {
                    fprintf(stderr, "vellum decode: --format takes bmp or png\n");
                    return 2;
                }
                formatGiven = true;
                format = name == "png" ? OutputFormat::kPng : OutputFormat::kBmp;
            } else {
                char* end = nullptr;
                const long value = strtol(args[++i].c_str(), &end, 10);
                if (*end || value < 0 || value > INT32_MAX) {
                    fprintf(stderr, "vellum decode: --page takes a page number from 0\n");
                    return 2;
                }
                pageIndex = int32_t(value);
            }
        } else if (arg == "--rows") {
            rows = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            fprintf(stderr, "vellum decode: unknown option %s\n%s", arg.c_str(), kUsage);
            return 2;
        } else {
            files.push_back(arg);
        }
    }
    if (files.empty()) {
        fputs(kUsage, stderr);
        return 2;
    }
    const bool toFolder = !output.empty() && output != "-" &&
                          (output.back() == '/' || output.back() == '\\' || IsDirectory(output));
    if (files.size() > 1 && output == "-") {
        fprintf(stderr, "vellum decode: standard output takes one file\n");
        return 2;
    }
    if (files.size() > 1 && !output.empty() && !toFolder) {
        fprintf(stderr, "vellum decode: with several files, -o names a folder (end it with /)\n");
        return 2;
    }
    if (toFolder && !IsDirectory(output) && !MakeDirectory(output)) {
        fprintf(stderr, "vellum decode: cannot make folder %s: %s\n", output.c_str(),
                strerror(errno));
        return 1;
    }

    PluginLibrary plugin;
    if (!LoadPlugin(plugin, options)) return 1;
    int status = 0;
    for (const std::string& file : files) {
        std::string target;
        if (toFolder) {
            target = output;
            if (target.back() != '/' && target.back() != '\\') target += '/';
            target += BaseName(file) + Extension(format);
        } else if (!output.empty()) {
            target = output;
        } else {
            target = WithoutExtension(file) + Extension(format);
        }
        const OutputFormat chosen =
            formatGiven || toFolder || output.empty() || !EndsWithPng(target) ? format
                                                                              : OutputFormat::kPng;
        status |= DecodeOne(plugin, options, file, target, chosen, pageIndex, rows);
    }
    return status;
}

int CommandThumbnail(const Options& options, const std::vector<std::string>& args) {
    int32_t size = kDefaultThumbnailSize;
    std::vector<std::string> names;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if ((arg == "-s" || arg == "--size") && i + 1 < args.size()) {
            char* end = nullptr;
            const long value = strtol(args[++i].c_str(), &end, 10);
            if (*end || value < 1 || value > 65535) {
                fprintf(stderr, "vellum thumbnail: -s takes a size from 1 to 65535\n");
                return 2;
            }
            size = int32_t(value);
        } else if (arg.size() > 1 && arg[0] == '-') {
            fprintf(stderr, "vellum thumbnail: unknown option %s\n%s", arg.c_str(), kUsage);
            return 2;
        } else {
            names.push_back(arg);
        }
    }
    if (names.size() != 2) {
        fputs(kUsage, stderr);
        return 2;
    }
    const std::string& input = names[0];
    const std::string& output = names[1];

    PluginLibrary plugin;
    if (!LoadPlugin(plugin, options)) return 1;
    HostFile file;
    file.path = input;
    if (!LoadFile(file, options)) return 1;
    // The buffer is set before any write, so that stdio needs nothing more
    // of the system once the decode is confined.
    std::vector<char> buffer(1 << 16);
    OutputFile out;
    std::string error;
    if (!out.Open(output, &error)) {
        fprintf(stderr, "%s: write %s: %s\n", input.c_str(), output.c_str(), error.c_str());
        return 1;
    }
    setvbuf(out.stream(), buffer.data(), _IOFBF, buffer.size());

    const auto work = [&]() -> int {
        OpenImage image(plugin, file);
        int32_t result = image.Open();
        if (result != QXR_OK) {
            ReportCode(input, "open", result);
            return 1;
        }
        const char* operation = "decode";
        result = WriteThumbnail(plugin, image.decoder(), size, out.stream(), &operation, &error);
        if (result == QXR_OK && fflush(out.stream()) != 0) {
            error = strerror(errno);
            result = kThumbnailWriteFailed;
        }
        if (result == kThumbnailWriteFailed) {
            fprintf(stderr, "%s: write %s: %s\n", input.c_str(), output.c_str(), error.c_str());
            return 1;
        }
        if (result != QXR_OK) {
            ReportCode(input, operation, result);
            return 1;
        }
        return 0;
    };
#if defined(_WIN32)
    const int status = work();
#else
    const SandboxOutcome outcome = RunSandboxed(out.descriptor(), work);
    if (!outcome.ran) {
        fprintf(stderr, "%s: thumbnail: %s\n", input.c_str(), outcome.error.c_str());
        return 1;
    }
    if (outcome.signal == SIGSYS) {
        fprintf(stderr, "%s: thumbnail: the decoder made a system call the sandbox forbids\n",
                input.c_str());
    } else if (outcome.signal) {
        fprintf(stderr, "%s: thumbnail: the decoder died of signal %d (%s)\n", input.c_str(),
                outcome.signal, strsignal(outcome.signal));
    }
    const int status = outcome.signal ? 1 : outcome.exitCode;
#endif
    if (status != 0) return 1;
    if (!out.Commit(&error)) {
        fprintf(stderr, "%s: write %s: %s\n", input.c_str(), output.c_str(), error.c_str());
        return 1;
    }
    return 0;
}

int CommandAbout(const Options& options) {
    PluginLibrary plugin;
    if (!LoadPlugin(plugin, options)) return 1;
    plugin.QXR_ShowPlugInDialog(nullptr);
    return 0;
}

// Takes --plugin PATH or --chunk N at args[*i]; answers false when args[*i]
// is neither. A bad value sets *status.
bool TakeGlobalOption(const std::vector<std::string>& args, size_t* i, Options* options,
                      int* status) {
    const std::string& arg = args[*i];
    if (*i + 1 >= args.size() || (arg != "--plugin" && arg != "--chunk")) return false;
    const std::string& value = args[++*i];
    if (arg == "--plugin") {
        options->plugin = value;
        return true;
    }
    char* end = nullptr;
    const unsigned long long chunk = strtoull(value.c_str(), &end, 10);
    if (*end || chunk == 0 || chunk > UINT32_MAX) {
        fprintf(stderr, "vellum: --chunk takes a byte count above 0\n");
        *status = 2;
    }
    options->chunk = uint32_t(chunk);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string command;
    std::vector<std::string> rest;
    int status = 0;
    // Options that apply to every command may stand before or after it.
    for (size_t i = 0; i < args.size() && status == 0; ++i) {
        if (TakeGlobalOption(args, &i, &options, &status)) continue;
        if (command.empty() && (args[i] == "-h" || args[i] == "--help")) {
            fputs(kUsage, stdout);
            return 0;
        }
        if (command.empty()) {
            command = args[i];
        } else {
            rest.push_back(args[i]);
        }
    }
    if (status) return status;
    if (command.empty()) {
        fputs(kUsage, stderr);
        return 2;
    }
    if (command == "plugin") return CommandPlugin(options);
    if (command == "info") return CommandInfo(options, rest);
    if (command == "decode") return CommandDecode(options, rest);
    if (command == "thumbnail") return CommandThumbnail(options, rest);
    if (command == "about") return CommandAbout(options);
    fprintf(stderr, "vellum: unknown command %s\n%s", command.c_str(), kUsage);
    return 2;
}
