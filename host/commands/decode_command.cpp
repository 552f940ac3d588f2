// SPDX-License-Identifier: MIT
// vellum decode: each file's preview streamed row by row into its BMP (or
// whole with --whole), a batch spread over worker threads, and no output
// written over an input or over another output of the same batch.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

#include "core/row_driver.h"
#include "core/work_limit.h"
#include "host/batches/batch.h"
#include "host/batches/batch_plan.h"
#include "host/batches/file_report.h"
#include "host/batches/memory_budget.h"
#include "host/commands/commands.h"
#include "host/files/file_list.h"
#include "host/files/file_system.h"
#include "host/files/interrupt.h"
#include "host/files/output_file.h"
#include "host/images/bmp.h"
#include "host/images/png.h"
#include "host/previews/failure_words.h"
#include "host/previews/preview_host.h"
#if !defined(_WIN32)
#include "host/render/render.h"
#endif

namespace {

// Turns the decode command's arguments into one picture for each input file. CommandDecode reads
// and checks the options, settles the output names before the plug-in is loaded, then has
// RunFileBatch call DecodeOne for each job. DecodeOne picks the source: a rendered page, a preview
// the host reads itself, or the plug-in's, as rows or as one block. All but the block pass through
// OutputRows, whose Begin, Put and Finish go in that order. An output is committed only after its
// decode has succeeded and the input has reported no trouble.
const char* Extension(PictureFormat format) {
    return format == PictureFormat::kPng ? ".png" : ".bmp";
}

// The extension of a file name (no folder), in lower case; empty if none.
std::string LowerExtension(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder: "out.d/page" has no extension, while
    // "out.d/page.PNG" gives "png".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string tail = path.substr(dot + 1);
    // tolower is undefined for negative values, which a plain char can hold for bytes above 127,
    // hence the cast.
    for (char& c : tail) c = char(tolower(static_cast<unsigned char>(c)));
    return tail;
}

// Extensions that promise a picture of a format the host does not write: a
// BMP under such a name would be read wrongly or not at all.
bool NamesOtherPicture(const std::string& extension) {
    // The entries are in lower case to match what LowerExtension answers. An extension found
    // neither here nor as "png" is let through, and the file becomes a BMP.
    static const char* const kOthers[] = {"jpg",  "jpeg", "jpe",  "jfif", "tif", "tiff", "gif",
                                          "webp", "avif", "heic", "heif", "jxl", "jp2",  "ico",
                                          "tga",  "ppm",  "pgm",  "pbm",  "pnm", "pcx",  "svg",
                                          "eps",  "epsf", "epsi", "ps",   "pdf", "ai",   "psd"};
    for (const char* other : kOthers)
        if (extension == other) return true;
    return false;
}

// One file of a batch.
struct Job {
    std::string input;
    std::string output;
    PictureFormat format;
};

// What the options ask of every file in the batch; the jobs share one copy and only read it.
struct DecodeSettings {
    // -1 means no --page was given. Page 0 is then decoded, but DecodeOne does not ask the plug-in
    // about that page first, as it does for an explicit --page 0.
    int32_t page = -1;
    bool whole = false;
    uint64_t maxPixels = kDefaultMaxPixels;
    bool render = false;  // the PostScript's own page, rendered confined
    // 0 means no --dpi was given, which its parser never yields as it accepts values from 1;
    // RenderOne then uses kDefaultRenderDpi.
    int dpi = 0;
};

// Called back during PageDecode. `userData` is the ProgressBar, or null when the file has none;
// the interrupt is looked at either way, and the answer turns from 1 to 0 once one has come.
int32_t QXR_STDCALL OnProgress(void* userData, int32_t row, int32_t total) {
    if (userData) static_cast<ProgressBar*>(userData)->Update(row, total, nullptr);
    return Interrupted() ? 0 : 1;
}

// Not the plug-in's codes: the output could not be written; the page is
// over the work limit (`error` says why for both).
constexpr int32_t kWriteFailed = 1;
// DecodeOne tests for these two before it hands a result to FailureWords, which words the
// plug-in's own codes.
constexpr int32_t kRefused = 2;

// PageDecode, and the plug-in's block written as it stands.
int32_t DecodeWhole(PluginLibrary& plugin, HostFile& file, QxrDecoder decoder,
                    const DecodeSettings& settings, ProgressBar* bar, OutputFile& target,
                    PictureFormat format, const char** operation, std::string* error) {
    PageInfo page = {};
    *operation = "page";
    // The page's size is asked for before the decode, so that a page over the limit is refused
    // before the plug-in builds a block for it. `*operation` follows the step under way, for the
    // error line.
    int32_t result = file.Retried([&] {
        return plugin.QXR_GetPageInfo(decoder, settings.page >= 0 ? settings.page : 0, &page);
    });
    if (result != QXR_OK) return result;
    const std::string over = PageOverLimit(page.width, page.height, settings.maxPixels);
    if (!over.empty()) {
        *error = over;
        return kRefused;
    }
    DecodeProgress progress = {};
    progress.progressCallback = OnProgress;
    progress.userData = bar;
    DecodedPage decoded = {};
    *operation = "decode";
    result = file.Retried([&] {
        // The block of a failed attempt is ours to free.
        if (decoded.handle) GlobalFree(decoded.handle);
        // Clearing the handle as well keeps a retry that fails before setting it from leaving a
        // freed handle to be freed again below.
        decoded = {};
        return plugin.QXR_PageDecode(decoder, &progress, &decoded);
    });
    // A failed decode may still have left a block, so the handle is freed whatever the result; the
    // block is written only on QXR_OK.
    if (decoded.handle) {
        if (result == QXR_OK) {
            const uint8_t* block = static_cast<const uint8_t*>(GlobalLock(decoded.handle));
            // The block comes without a length, so its size is worked out from its own header.
            const uint64_t size = PackedDibSize(block);
            if (format == PictureFormat::kPng) {
                // The comma in the BMP branch clears the recorded write error just before writing,
                // so that WriteError then speaks of this write and not of an earlier one.
                if (!WritePng(target.stream(), block, error)) result = kWriteFailed;
            } else if (ClearWriteError(), !WriteBmp(target.stream(), block, size)) {
                *error = WriteError();
                result = kWriteFailed;
            }
            // The writers read straight from the locked memory, so it is unlocked only once they
            // are done, and freed after that.
            GlobalUnlock(decoded.handle);
        }
        GlobalFree(decoded.handle);
    }
    return result;
}

// Where delivered rows go: a BMP file takes each block of rows at its place;
// a PNG takes rows in order (the writer holds those that come early); a BMP
// on a pipe or a device, whose first row comes last when rows come top
// first, is put together in memory. Pages over the work limit are refused.
class OutputRows : public RowSink {
public:
    OutputRows(OutputFile& target, PictureFormat format, std::string* error, uint64_t maxPixels = 0,
               ProgressBar* bar = nullptr)
        : target_(target), format_(format), error_(error), maxPixels_(maxPixels), bar_(bar) {}

    // Sets exactly one of the three writers, which Put and Finish then find by testing the
    // pointers. The limit comes first, so a refused page creates no writer and writes nothing.
    int32_t Begin(const DecodeStartInfo& start) override {
        const std::string over = PageOverLimit(start.width, start.height, maxPixels_);
        if (!over.empty()) {
            *error_ = over;
            return kRefused;
        }
        if (format_ == PictureFormat::kPng) {
            png_.reset(new PngWriter);
            // The stream belongs to the OutputFile; the PNG writer gets its palette and depth from
            // the start information, so both must be filled in before Begin.
            return png_->Start(target_.stream(),
                               BitmapPngFormat(start.width, start.height, start.bitsPerPixel,
                                               start.palette, start.paletteEntries),
                               error_)
                       ? QXR_OK
                       : kWriteFailed;
        }
        // A pipe cannot be sought in, so the rows are gathered in a RowDib and nothing is written
        // until Finish.
        if (target_.isSequential()) {
            dib_.reset(new RowDib(start));
            return QXR_OK;
        }
        bmp_.reset(new BmpRowWriter(start, target_.descriptor()));
        return bmp_->Begin() ? QXR_OK : Failed();
    }
    // `pictureRow` is the row's place in the picture, used by the PNG writer and the in-memory
    // bitmap. Any failure also fills in `*error_`, which DecodeOne prints for kWriteFailed.
    int32_t Put(const DecodeStepInfo& step, int32_t pictureRow) override {
        if (bar_) bar_->Update(step.progressDone, step.progressTotal, nullptr);
        if (png_) return png_->PutRow(pictureRow, step.row, error_) ? QXR_OK : kWriteFailed;
        if (dib_) {
            dib_->PlaceAt(pictureRow, step.row);
            return QXR_OK;
        }
        // This writer gets the row without its number, so it depends on rows being put in the
        // order that the start information given to Begin announces.
        return bmp_->Put(step.row) ? QXR_OK : Failed();
    }
    // Must be called after the last row: the PNG is completed here, a bitmap held in memory is
    // written here for the first time, and a BMP file is checked for missing rows.
    int32_t Finish() override {
        if (png_) return png_->Finish(error_) ? QXR_OK : kWriteFailed;
        if (dib_) {
            // Any error recorded before this point would otherwise be reported as the reason for a
            // failure of the write below.
            ClearWriteError();
            return WriteBmp(target_.stream(), dib_->bytes().data(), dib_->bytes().size())
                       ? QXR_OK
                       : Failed();
        }
        if (!bmp_->Finish()) {
            *error_ = "the page ended early";
            return kWriteFailed;
        }
        return QXR_OK;
    }

private:
    // Reads the recorded write error, so it has to be called straight after the write that failed,
    // before anything else clears or replaces it.
    int32_t Failed() {
        *error_ = WriteError();
        return kWriteFailed;
    }

    // Held by reference, as `error_` and `bar_` are held by pointer: all of them belong to the
    // caller and must outlive this object.
    OutputFile& target_;
    PictureFormat format_;
    std::string* error_;
    // 0, the constructor's default, means no limit, as it does for --max-pixels.
    uint64_t maxPixels_;
    ProgressBar* bar_;
    // At most one of these three is set, by Begin. Put and Finish fall through to `bmp_` when the
    // other two are null, so neither may be called before Begin has succeeded.
    std::unique_ptr<PngWriter> png_;
    std::unique_ptr<RowDib> dib_;
    std::unique_ptr<BmpRowWriter> bmp_;
};

// The row-by-row operations, each row written as it comes.
int32_t DecodeRows(PluginLibrary& plugin, HostFile& file, QxrDecoder decoder,
                   const DecodeSettings& settings, ProgressBar* bar, OutputFile& target,
                   PictureFormat format, const char** operation, std::string* error) {
    OutputRows rows(target, format, error, settings.maxPixels, bar);
    // The driver calls the sink's Begin, Put and Finish; `rows` lives on this stack frame, so it
    // is gone when the drive returns.
    return DriveRows(plugin, decoder, &file, rows, operation);
}

// A preview the host read itself, through the same writers as the
// plug-in's rows: 8-bit grey with the grey ramp, or 24-bit rows.
int32_t DecodePicture(const PreviewPicture& picture, OutputFile& target, PictureFormat format,
                      std::string* error) {
    DecodeStartInfo start;
    // Fields not set below, such as the palette count of a 24-bit picture, have to read as zero.
    memset(&start, 0, sizeof start);
    start.rowOrder = ROWS_TOP_FIRST;
    start.width = picture.width;
    start.height = picture.height;
    start.bitsPerPixel = picture.channels == 1 ? 8 : 24;
    // An 8-bit bitmap stores palette indexes, not shades. Entry i is the grey (i, i, i), so sample
    // 200 shows as grey 200 and the samples can be copied unchanged.
    if (picture.channels == 1) {
        start.paletteEntries = 256;
        for (int i = 0; i < 256; ++i) {
            start.palette[i].rgbRed = start.palette[i].rgbGreen = start.palette[i].rgbBlue =
                uint8_t(i);
        }
    }
    // No limit and no bar are passed: settings.maxPixels was already given to the code that
    // produced the picture.
    OutputRows rows(target, format, error);
    int32_t result = rows.Begin(start);
    if (result != QXR_OK) return result;
    // The vector starts zeroed and the loop writes only the first `samples` bytes, so any padding
    // up to the stride stays zero in every row.
    std::vector<uint8_t> row(BitmapStride(start.width, start.bitsPerPixel));
    DecodeStepInfo step = {};
    // One buffer serves all the rows: `step.row` keeps pointing at it while its contents are
    // replaced before each Put.
    step.row = row.data();
    const size_t samples = size_t(picture.width) * size_t(picture.channels);
    for (int32_t y = 0; y < picture.height; ++y) {
        // The picture's rows are packed without padding: with width 3 and 3 channels, `samples` is
        // 9 and row 2 starts at index 18.
        const uint8_t* from = &picture.samples[samples * size_t(y)];
        if (picture.channels == 1) {
            memcpy(row.data(), from, samples);
        } else {
            // The picture holds red, green, blue, and a 24-bit bitmap wants blue first: the bytes
            // 10, 20, 30 are stored as 30, 20, 10.
            for (size_t x = 0; x < samples; x += 3) {
                row[x] = from[x + 2];
                row[x + 1] = from[x + 1];
                row[x + 2] = from[x];
            }
        }
        result = rows.Put(step, y);
        if (result != QXR_OK) return result;
    }
    return rows.Finish();
}

#if !defined(_WIN32)
// --render: the page the PostScript draws, whatever preview the file has.
Outcome RenderOne(HostFile& file, const Job& job, const DecodeSettings& settings) {
    Outcome outcome;
    // Failure is the starting assumption, so each early return below reports status 1 without
    // setting it.
    outcome.status = 1;
    const std::string& path = job.input;
    // Both an absent --page (-1) and --page 0 pass.
    if (settings.page > 0) {
        outcome.err = Printable(path) + ": render: a page draws only page 0\n";
        return outcome;
    }
    RenderSettings render;
    render.dpi = settings.dpi ? settings.dpi : kDefaultRenderDpi;
    render.maxPixels = settings.maxPixels;
    const RenderResult page = RenderPage(file.input.data(), file.input.size(), render);
    // No line for this file: CommandDecode prints a single one for the whole interrupted run.
    if (page.status == RenderStatus::kInterrupted) return outcome;
    if (page.status != RenderStatus::kRendered) {
        outcome.err = Printable(path) + ": render: " + page.error + "\n";
        return outcome;
    }
    // Opened only once there is a picture, so a failed rendering never touches the output.
    OutputFile target;
    std::string error;
    if (!target.Open(job.output, &error)) {
        outcome.err = WriteErrorLine(path, job.output, error);
        return outcome;
    }
    const bool toStandardOutput = target.isStandardOutput();
    // Stands in as the reason when a failing step below leaves no words of its own.
    error = "write failed";
    // Input trouble is looked at before anything is written: a page drawn from bytes that could
    // not all be read must not be committed as a good one. Commit runs only if DecodePicture
    // succeeded.
    if (const char* trouble = file.input.Trouble()) {
        outcome.err = Printable(path) + ": read: " + trouble + "\n";
    } else if (DecodePicture(page.picture, target, job.format, &error) != QXR_OK ||
               !target.Commit(&error)) {
        outcome.err = WriteErrorLine(path, job.output, error);
    } else {
        // The line for people goes to standard output too, where it would end up in the middle of
        // the picture's bytes.
        if (!toStandardOutput)
            outcome.out = Printable(path) + " -> " + Printable(job.output) + "\n";
        outcome.status = 0;
    }
    return outcome;
}
#endif

// A page the plug-in would not describe: one past the last, or one it
// could not read.
std::string PageFailureWords(PluginLibrary& plugin, OpenImage& image, HostFile& file,
                             int32_t result, int32_t page) {
    ImageInfo info = {};
    // The page count is fetched only for QXR_ERR_PAGE, where the words can name it. If that call
    // fails as well, the general words are used.
    if (result == QXR_ERR_PAGE && plugin.QXR_GetImageInfo(image.decoder(), &info) == QXR_OK)
        return MissingPageWords(page, info.pageCount);
    return FailureWords(file.input.data(), file.input.size(), result, page, false);
}

// Handles one file from loading to commit and never ends the batch: each failure is put into the
// Outcome's `err` and returned with status 1. Memory errors are left to escape to the caller,
// which catches them.
Outcome DecodeOne(PluginLibrary& plugin, const Options& options, const Job& job,
                  const DecodeSettings& settings, ProgressBar* bar) {
    const std::string& path = job.input;
    const std::string& output = job.output;
    const PictureFormat format = job.format;
    Outcome outcome;
    outcome.status = 1;
    HostFile file;
    file.path = path;
    std::string error;
    if (!file.Load(options, &error)) {
        outcome.err = error + "\n";
        return outcome;
    }
#if !defined(_WIN32)
    // Leaves before any preview is looked for, so --render also takes precedence over --whole.
    if (settings.render) return RenderOne(file, job, settings);
#endif
    const HostPreview preview = ReadHostPreview(
        file.input.data(), file.input.size(), {settings.maxPixels, true}, file.input.descriptor());
    const bool hostRead = preview.hostRead();
    // A preview that is the host's to read but cannot be read ends the file here; the plug-in is
    // not tried in its place.
    if (hostRead && !preview.read) {
        outcome.err = Printable(path) + ": preview: " + preview.error + "\n";
        return outcome;
    }
    // A preview read by the host counts as one page, so --page 1 is reported as missing from a
    // count of 1.
    if (hostRead && settings.page > 0) {
        outcome.err =
            WordsLine(path, MissingPageWords(settings.page, 1), "page", QXR_ERR_PAGE) + "\n";
        return outcome;
    }
    const uint8_t* bytes = file.input.data();
    const size_t size = file.input.size();
    const int32_t pageShown = settings.page >= 0 ? settings.page : 0;
    OpenImage image(plugin, file);
    // For a preview the host read, the image is never opened, so `image.decoder()` must not be
    // used on that path; the tests of `hostRead` below see to that.
    int32_t result = hostRead ? QXR_OK : file.Retried([&] { return image.Open(); });
    if (result != QXR_OK) {
        outcome.err = WordsLine(path, FailureWords(bytes, size, result), "open", result) + "\n";
        return outcome;
    }
    PageInfo page = {};
    // An explicit page is described first, so that a missing one is reported as a "page" failure
    // before any output is opened.
    if (settings.page >= 0 && !hostRead) {
        result = file.Retried(
            [&] { return plugin.QXR_GetPageInfo(image.decoder(), settings.page, &page); });
        if (result != QXR_OK) {
            outcome.err = WordsLine(path, PageFailureWords(plugin, image, file, result, pageShown),
                                    "page", result) +
                          "\n";
            return outcome;
        }
    } else if (!hostRead) {
        ImageInfo first = {};
        // Here the size serves only the memory estimate, so a failure is not reported: the page
        // stays 0 by 0 and the decode itself gives the verdict.
        if (plugin.QXR_GetImageInfo(image.decoder(), &first) == QXR_OK) {
            page.width = first.width;
            page.height = first.height;
        }
    }
    // The batch's decodes hold no more at once than its budget; a page past
    // the work limit is refused before it reserves anything.
    const bool counted = PageOverLimit(page.width, page.height, settings.maxPixels).empty();
    // Has to stay a named local: the reservation is held until this function returns, and so
    // covers the whole decode below.
    const MemoryReservation reserved(counted ? DecodeMemory(page.width, page.height, settings.whole)
                                             : 0);

    OutputFile target;
    if (!target.Open(output, &error)) {
        outcome.err = WriteErrorLine(path, output, error);
        return outcome;
    }
    const bool toStandardOutput = target.isStandardOutput();
    const char* operation = "decode";
    error = "write failed";
    // The host's preview comes first, so --whole makes no difference to it. `operation` is changed
    // only by the two plug-in paths.
    result = hostRead         ? DecodePicture(preview.picture, target, format, &error)
             : settings.whole ? DecodeWhole(plugin, file, image.decoder(), settings, bar, target,
                                            format, &operation, &error)
                              : DecodeRows(plugin, file, image.decoder(), settings, bar, target,
                                           format, &operation, &error);
    // The bar is taken off the terminal before any line about the file is printed.
    if (bar) bar->Clear();
    // A read failure comes before the decode's result, because it can be the cause of whatever
    // that result says.
    if (const char* trouble = file.input.Trouble()) {
        outcome.err = Printable(path) + ": read: " + trouble + "\n";
    } else if (result == kWriteFailed) {
        outcome.err = WriteErrorLine(path, output, error);
    } else if (result == kRefused) {
        outcome.err = Printable(path) + ": decode: " + error + "\n";
    } else if (result != QXR_OK) {
        outcome.err = WordsLine(path, FailureWords(bytes, size, result, pageShown, false),
                                operation, result) +
                      "\n";
    } else if (!target.Commit(&error)) {
        // Only a commit makes the output final, so it is the last step that can fail, and it is
        // reported like any other write failure.
        outcome.err = WriteErrorLine(path, output, error);
    } else {
        if (!toStandardOutput) outcome.out = Printable(path) + " -> " + Printable(output) + "\n";
        outcome.status = 0;
    }
    return outcome;
}

}  // namespace

// Answers 2 for arguments it refuses, 1 when the plug-in cannot be loaded, 130 after an interrupt,
// and otherwise what the batch answers. The checks run before the plug-in is loaded, so a mistyped
// command decodes nothing.
int CommandDecode(const Options& options, const std::vector<std::string>& args) {
    std::vector<std::string> files;
    std::string output;
    DecodeSettings settings;
    bool formatGiven = false;
    PictureFormat format = PictureFormat::kBmp;
    unsigned jobs = DefaultJobs();
    FileArguments named;
    CommandLine line("decode", kUsage);
    // The refusal is empty because every value is accepted here; what the value means can be
    // judged only once the files are known.
    line.Value({"-o"}, "", [&](const std::string& value) {
        output = value;
        return true;
    });
    line.Value({"--format"}, "--format takes bmp or png", [&](const std::string& name) {
        if (name != "bmp" && name != "png") return false;
        // Remembered so that the output's extension neither changes the format nor is refused: "-o
        // a.jpg --format png" is accepted.
        formatGiven = true;
        format = name == "png" ? PictureFormat::kPng : PictureFormat::kBmp;
        return true;
    });
    line.Value({"--page"}, "--page takes a page number from 0", [&](const std::string& text) {
        long value;
        // The upper bound makes the cast to int32_t below lossless.
        if (!ParseWholeNumber(text, 0, INT32_MAX, &value)) return false;
        settings.page = int32_t(value);
        return true;
    });
    line.Value({"-j"}, "-j takes a number of threads from 1",
               [&](const std::string& text) { return ParseJobs(text, &jobs); });
    line.Value({"--max-pixels"}, "--max-pixels takes a number of pixels (0: no limit)",
               [&](const std::string& text) { return ParseMaxPixels(text, &settings.maxPixels); });
    line.Flag({"--whole"}, [&] { settings.whole = true; });
#if !defined(_WIN32)
    line.Flag({"--render"}, [&] { settings.render = true; });
    line.Value({"--dpi"}, "--dpi takes a resolution from 1 to 10000", [&](const std::string& text) {
        long value;
        if (!ParseWholeNumber(text, 1, kMaxRenderDpi, &value)) return false;
        settings.dpi = int(value);
        return true;
    });
#endif
    // Undoes an earlier --whole, so the last of the two on the line wins.
    line.Flag({"--rows"}, [&] { settings.whole = false; });
    bool json = false;
    line.Flag({"--json"}, [&] { json = true; });
    if (const int refused = line.Parse(args, &named)) return refused;
    files = named.files();
    // A dpi other than 0 means --dpi was given. This waits until parsing is over because the two
    // options may come in either order.
    if (settings.dpi && !settings.render)
        return UsageError("vellum decode: --dpi goes with --render");
    if (files.empty()) return UsageError("vellum decode: no file given");
    if (json && output == "-") {
        return UsageError("vellum decode: --json and -o - would both write to standard output");
    }
    // A trailing slash makes OUT a folder even if it does not exist; without one, "out" is a
    // folder only if there is already a directory of that name.
    const bool toFolder = !output.empty() && output != "-" &&
                          (output.back() == '/' || output.back() == '\\' || IsDirectory(output));
    if (files.size() > 1 && output == "-")
        return UsageError("vellum decode: standard output takes one file");
    if (files.size() > 1 && !output.empty() && !toFolder)
        return UsageError("vellum decode: with several files, -o names a folder (end it with /)");
    // Without -o the output's name is derived from the input's, and standard input has none.
    if (!toFolder && output.empty()) {
        for (const std::string& file : files) {
            if (file == "-") return UsageError("vellum decode: standard input needs -o");
        }
    }
    if (output == "-" && IsConsole(1)) {
        fprintf(stderr,
                "vellum decode: standard output is a terminal; the picture is not written to "
                "it (give -o FILE, or send it elsewhere)\n");
        return 2;
    }
    // A file named by -o takes its format from its extension unless
    // --format says; one naming a format not written here is refused.
    const bool oneNamed = !output.empty() && output != "-" && !toFolder;
    // "page.png" gives PNG, "page.jpg" is refused, and "page.bmp" or a bare "page" keeps the
    // default BMP.
    if (oneNamed && !formatGiven) {
        const std::string extension = LowerExtension(output);
        if (extension == "png") format = PictureFormat::kPng;
        if (NamesOtherPicture(extension)) {
            fprintf(stderr,
                    "vellum decode: %s: .%s is not a format vellum writes; name it .bmp or .png, "
                    "or say --format bmp or --format png\n",
                    Printable(output).c_str(), Printable(extension).c_str());
            return 2;
        }
    }
    // One name for each input, in the same order: the batch below pairs `files[i]` with
    // `targets[i]`.
    const std::vector<std::string> targets =
        OutputNames(files, output, toFolder, Extension(format));
    if (const int refused = PrepareOutputs("decode", files, targets,
                                           std::vector<PictureFormat>(targets.size(), format),
                                           toFolder ? output : ""))
        return refused;

    PluginLibrary plugin;
    if (!LoadPlugin(plugin, options)) return 1;
    // Set up before the batch starts, so that an interrupt during the decodes is seen by
    // Interrupted.
    CatchInterrupts();
    std::vector<Job> batch;
    for (size_t i = 0; i < files.size(); ++i) batch.push_back({files[i], targets[i], format});
    // The callbacks capture by reference, so `batch`, `settings`, `plugin` and `options` must stay
    // unchanged while the batch runs. Workers may call them at the same time for different values
    // of `i`.
    const int status = RunFileBatch(
        batch.size(), jobs, json, [&](size_t i) { return batch[i].input; },
        [&](size_t i) { return batch[i].output; },
        [&](size_t i, ProgressBar* bar) {
            // Memory that cannot be had fails the one file, whose output
            // is abandoned on the way out; the batch goes on.
            try {
                // A vector asked for more than it can ever hold throws length_error rather than
                // bad_alloc, so both are caught. Their empty handlers lead to the common report
                // below.
                return DecodeOne(plugin, options, batch[i], settings, bar);
            } catch (const std::bad_alloc&) {
            } catch (const std::length_error&) {
            }
            if (bar) bar->Clear();
            return Outcome{std::string(), Printable(batch[i].input) + ": decode: out of memory\n",
                           1};
        });
    // An interrupt overrides the batch's own status; 130 is the shell's convention for it, 128
    // plus signal number 2.
    if (Interrupted()) {
        fprintf(stderr, "vellum decode: interrupted\n");
        return 130;
    }
    return status;
}
