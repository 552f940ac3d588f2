// SPDX-License-Identifier: MIT
// Rendering: Ghostscript found, given its settings and limits, and its page
// read back.
#include "host/render/render.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "core/work_limit.h"
#include "host/render/confined_run.h"

namespace {

// Turns PostScript into a picture by running Ghostscript confined, and tells beforehand whether
// that could be done. RenderPage finds the PostScript and its bounding box, checks the pixel size,
// and only then looks for a program, so a refusal costs no process. It then puts together
// arguments, readable paths and limits for RunConfinedProgram, sorts out how the run ended, and
// accepts the output only if ParsePixmap finds exactly one page in it. RenderInfoLine and
// RenderInfoJson share WhetherRenderable and run nothing. No state is kept between calls.
bool IsProgram(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

// Links are resolved because Resources works out the prefix from the path: where /bin is a link to
// /usr/bin, /bin/gs gives /usr/bin/gs and so the prefix /usr. Empty when the path cannot be
// resolved.
std::string RealPath(const std::string& path) {
    char* real = realpath(path.c_str(), nullptr);
    if (!real) return std::string();
    std::string out(real);
    free(real);
    return out;
}

// What Ghostscript reads: its own resources beside it, the fonts and their
// maps, the paper size. Nothing of the user's.
std::vector<std::string> Resources(const std::string& program) {
    // Two cuts at the last slash take off the name and its folder: /usr/local/bin/gs gives
    // /usr/local/bin, then /usr/local. This needs a full path.
    std::string prefix = program.substr(0, program.rfind('/'));
    prefix = prefix.substr(0, prefix.rfind('/'));
    // Paths that don't exist may stay in the list, as the ruleset skips them. For /usr/bin/gs the
    // first two are the same folder, which merely gets the same rights twice.
    std::vector<std::string> paths = {prefix + "/share/ghostscript",
                                      "/usr/share/ghostscript",
                                      "/var/lib/ghostscript",
                                      "/etc/ghostscript",
                                      "/usr/share/fonts",
                                      "/usr/local/share/fonts",
                                      "/usr/share/poppler",
                                      "/usr/share/color/icc",
                                      "/etc/fonts",
                                      "/usr/share/fontconfig",
                                      "/var/cache/fontconfig",
                                      "/etc/papersize",
                                      "/etc/ld.so.cache"};
    return paths;
}

// Says why a run was cut short, or returns an empty string if it ended by itself; the exit status
// is left to the caller. The parent's own reasons come first, since a run it stopped may carry a
// signal as well.
std::string Ended(const ConfinedOutcome& run, const RenderLimits& limits) {
    if (run.timedOut)
        return "Ghostscript took more than " + std::to_string(limits.wallSeconds) +
               " s and was stopped";
    if (run.overflowed) return "Ghostscript wrote more than the one page it was asked for";
    // SIGKILL counts as processor time only when a limit was set, because the hard limit lies one
    // second above the one that sends SIGXCPU. Without a limit it falls through to the general
    // signal message.
    if (run.signal == SIGXCPU || (run.signal == SIGKILL && limits.cpuSeconds))
        return "Ghostscript used up its " + std::to_string(limits.cpuSeconds) +
               " s of processor time; --max-pixels N raises it";
    if (run.signal == SIGSYS) return "Ghostscript made a system call the confinement forbids";
    if (run.signal)
        return std::string("Ghostscript died of signal ") + std::to_string(run.signal) + " (" +
               strsignal(run.signal) + ")";
    return std::string();
}

// What Ghostscript said of its error, as printable text: its "Error:"
// line, else the last that names one, else the first it said.
std::string Complaint(const std::string& messages) {
    std::string error, named, first, line;
    // Goes one step past the end and supplies a newline there, so that a last line without one is
    // still weighed.
    for (size_t i = 0; i <= messages.size(); ++i) {
        const char c = i < messages.size() ? messages[i] : '\n';
        if (c != '\n') {
            // Control and non-ASCII bytes become question marks, so the message cannot carry
            // terminal sequences.
            line += (c >= 0x20 && c < 0x7f) ? c : '?';
            continue;
        }
        // The first such line is kept, whereas `named` below is overwritten and ends up holding
        // the last match.
        if (error.empty() && line.find("Error: ") != std::string::npos) error = line;
        // Leaving out the first letter matches both "Error" and "error". The prefix is the one
        // Fail writes in the child.
        if (line.find("rror") != std::string::npos || line.rfind("confinement:", 0) == 0)
            named = line;
        if (first.empty()) first = line;
        line.clear();
    }
    std::string best = !error.empty() ? error : !named.empty() ? named : first;
    const size_t start = best.find_first_not_of(' ');
    best = start == std::string::npos ? std::string() : best.substr(start);
    // The text is plain ASCII by now, so the cut cannot split a character.
    if (best.size() > 200) best = best.substr(0, 200) + "...";
    return best;
}

}  // namespace

// The system's Ghostscript, or one the administrator put in /usr/local:
// never one a PATH names in the user's own folders, whose prefix would
// then be readable to it.
std::string FindGhostscript() {
    for (const char* candidate : {"/usr/local/bin/gs", "/usr/bin/gs", "/bin/gs"})
        if (IsProgram(candidate)) return RealPath(candidate);
    return std::string();
}

// Empty means rendering is possible. A missing program is reported before anything the kernel
// lacks.
std::string RenderUnavailable() {
    if (FindGhostscript().empty())
        return "Ghostscript is not installed (Debian's package ghostscript)";
    return ConfinementUnavailable();
}

int DpiForLongestSide(const BoundingBox& box, int32_t pixels) {
    const double longest = std::max(box.width(), box.height());
    // A point is 1/72 inch. Rounding up makes the side at least as long as asked: 1000 pixels for
    // 792 points gives 90.9, so 91 dpi and about 1001 pixels. The bounds are applied while it is
    // still a double, so a tiny box cannot overflow the int.
    const double dpi = std::ceil(72.0 * pixels / longest);
    return dpi < 1 ? 1 : dpi > kMaxRenderDpi ? kMaxRenderDpi : int(dpi);
}

// Processor time for ten million pixels a second and a few seconds for the
// interpreter itself, twice that and five seconds more on the clock;
// memory for the raster of the largest page, the PostScript and room for
// Ghostscript's own. The output is checked against the page asked for.
RenderLimits RenderLimitsFor(uint64_t maxPixels, size_t postScriptSize) {
    RenderLimits limits;
    // No pixel limit means no time or memory limit either, as zero leaves each unbounded;
    // RenderPage still sets the output limit.
    if (!maxPixels) return limits;
    // For 50,000,000 pixels this gives 3 + 5 = 8 seconds of processor time and 2 * 8 + 5 = 21 on
    // the clock. The cap on the next line keeps both within an unsigned.
    const uint64_t seconds = 3 + maxPixels / 10000000;
    limits.cpuSeconds = unsigned(seconds < 1000000 ? seconds : 1000000);
    limits.wallSeconds = 2 * limits.cpuSeconds + 5;
    // Four bytes a pixel at this cap come to a quarter of the 64-bit range, which leaves room for
    // the other terms and for the 1 GiB ConfineAndExec adds.
    const uint64_t most = UINT64_MAX / 16;
    limits.memoryBytes = (uint64_t(256) << 20) + 2 * uint64_t(postScriptSize) +
                         (maxPixels < most ? maxPixels : most) * 4;
    return limits;
}

// The input's name must stay last, since Ghostscript takes its arguments in order and a switch
// after it would come too late. `safer` changes only Ghostscript's own file checks; the
// confinement is the same either way.
std::vector<std::string> GhostscriptArgs(int dpi, bool safer) {
    // One page, cropped to the box, anti-aliased, its raster in memory
    // (banding to a temporary file would need a file to write); what the
    // PostScript prints goes with the messages, not into the picture. The
    // input is read as the file it is (the sealed memfd on standard input):
    // Ghostscript reads a file twice as fast as it reads "-".
    return {"-q",
            safer ? "-dSAFER" : "-dNOSAFER",
            "-dBATCH",
            "-dNOPAUSE",
            "-dNOPROMPT",
            "-dEPSCrop",
            "-dLastPage=1",
            "-dTextAlphaBits=4",
            "-dGraphicsAlphaBits=4",
            "-sBandListStorage=memory",
            "-sstdout=%stderr",
            "-sDEVICE=ppmraw",
            "-r" + std::to_string(dpi),
            "-sOutputFile=-",
            "/proc/self/fd/0"};
}

// Accepts a binary PPM only if it is complete and nothing follows it: a 2 x 1 picture with the
// header "P6\n2 1\n255\n" must be 11 + 6 = 17 bytes. A page smaller than the given maximum passes.
// `picture` is written only after every check, so a failure leaves it untouched.
bool ParsePixmap(const std::vector<uint8_t>& bytes, int64_t mostWidth, int64_t mostHeight,
                 PreviewPicture* picture, std::string* error) {
    size_t at = 0;
    int64_t numbers[3] = {0, 0, 0};
    // Skips white space and comments, which run from '#' to the end of the line, before each
    // header number.
    auto blanks = [&] {
        for (;;) {
            while (at < bytes.size() && isspace(bytes[at])) ++at;
            if (at >= bytes.size() || bytes[at] != '#') return;
            while (at < bytes.size() && bytes[at] != '\n') ++at;
        }
    };
    bool good = bytes.size() > 2 && bytes[0] == 'P' && bytes[1] == '6';
    // With fewer than three bytes this may lie past the end; `good` is false by then and every
    // read is preceded by a bounds check.
    at = 2;
    for (int64_t& number : numbers) {
        blanks();
        if (!good || at >= bytes.size() || !isdigit(bytes[at])) {
            good = false;
            break;
        }
        // The bound stops a number at 9,999,999 at most, so the later product of both sides and 3
        // cannot overflow 64 bits.
        while (at < bytes.size() && isdigit(bytes[at]) && number < 1000000)
            number = number * 10 + (bytes[at++] - '0');
    }
    good = good && at < bytes.size() && isspace(bytes[at]) && numbers[2] == 255;
    if (!good) {
        *error =
            bytes.empty() ? "Ghostscript made no page" : "Ghostscript's page is not one it makes";
        return false;
    }
    // Exactly one white-space byte ends the header. Skipping more would eat samples whose values
    // happen to look like blanks.
    ++at;
    const int64_t width = numbers[0], height = numbers[1];
    if (width < 1 || height < 1 || width > mostWidth || height > mostHeight) {
        *error = "Ghostscript's page of " + std::to_string(width) + " x " + std::to_string(height) +
                 " is not the size asked for";
        return false;
    }
    const size_t samples = size_t(width) * size_t(height) * 3;
    if (bytes.size() - at != samples) {
        *error = bytes.size() - at < samples
                     ? "Ghostscript's page ends early"
                     : "Ghostscript wrote more than the one page it was asked for";
        return false;
    }
    picture->width = picture->shownWidth = int32_t(width);
    picture->height = picture->shownHeight = int32_t(height);
    picture->channels = 3;
    picture->storedBits = 8;
    picture->samples.assign(bytes.begin() + long(at), bytes.end());
    return true;
}

// Early returns set both a status and an error. Once the program has run, a failure sets only the
// error and leaves the status as RenderResult starts out.
RenderResult RenderPage(const uint8_t* data, size_t size, const RenderSettings& settings) {
    RenderResult result;
    const PostScriptSection text = FindPostScript(data, size);
    if (text.size < 2 || memcmp(text.data, "%!", 2) != 0) {
        result.status = RenderStatus::kNotPostScript;
        result.error = "it holds no PostScript";
        return result;
    }
    const BoundingBox box = FindBoundingBox(text);
    if (!box.found) {
        result.status = RenderStatus::kNoPage;
        result.error = box.error;
        return result;
    }
    int64_t width = 0, height = 0;
    PagePixels(box, settings.dpi, &width, &height);
    // The sides are compared as 64-bit numbers first, so the casts for PageOverLimit are reached
    // only when both fit.
    if (width > INT32_MAX || height > INT32_MAX ||
        !PageOverLimit(int32_t(width), int32_t(height), settings.maxPixels).empty()) {
        result.status = RenderStatus::kRefused;
        result.error = "the page at " + std::to_string(settings.dpi) + " dpi has " +
                       std::to_string(width) + " x " + std::to_string(height) +
                       " pixels, more than the limit of " + std::to_string(settings.maxPixels) +
                       "; --max-pixels N raises it";
        return result;
    }
    ConfinedRun run;
    run.program = settings.program.empty() ? FindGhostscript() : settings.program;
    const std::string unavailable =
        run.program.empty() ? RenderUnavailable() : ConfinementUnavailable();
    if (!unavailable.empty()) {
        result.status = RenderStatus::kUnavailable;
        result.error = "the PostScript is not run: " + unavailable;
        return result;
    }
    run.args = GhostscriptArgs(settings.dpi, settings.safer);
    run.readable = Resources(run.program);
    run.limits = RenderLimitsFor(settings.maxPixels, text.size);
    // Three bytes a pixel plus room for the header: 1000 x 500 gives 1,504,096. Even the largest
    // sides let through above fit in 64 bits.
    run.limits.outputBytes = uint64_t(width) * uint64_t(height) * 3 + 4096;
    const ConfinedOutcome ran = RunConfinedProgram(run, text.data, text.size);
    if (!ran.ran) {
        result.status = RenderStatus::kUnavailable;
        result.error = "the PostScript is not run: the confinement failed: " + ran.error;
        return result;
    }
    if (ran.interrupted) {
        result.status = RenderStatus::kInterrupted;
        result.error = "interrupted";
        return result;
    }
    // The child could not confine itself (a kernel that refuses a step):
    // it ran nothing, and said why before it would have.
    if (ran.exitCode == 127 && ran.messages.rfind("confinement: ", 0) == 0) {
        result.status = RenderStatus::kUnavailable;
        // Complaint picks the child's own line, which begins with "confinement:", so the sentence
        // reads on from "the".
        result.error = "the PostScript is not run: the " + Complaint(ran.messages);
        return result;
    }
    result.error = Ended(ran, run.limits);
    if (result.error.empty() && ran.exitCode != 0) {
        const std::string said = Complaint(ran.messages);
        result.error = "Ghostscript failed (exit status " + std::to_string(ran.exitCode) + ")" +
                       (said.empty() ? "" : ": " + said);
    }
    // A zero exit status is not enough: the page becomes a result only when its raster fits, and
    // otherwise ParsePixmap supplies the error.
    if (result.error.empty() &&
        ParsePixmap(ran.output, width, height, &result.picture, &result.error))
        result.status = RenderStatus::kRendered;
    return result;
}

namespace {

// `why` is also empty when there is no PostScript, so `postScript` must be checked first.
struct Renderable {
    bool postScript = false;
    BoundingBox box;
    std::string why;  // empty: it can be rendered
};

Renderable WhetherRenderable(const uint8_t* data, size_t size) {
    Renderable answer;
    const PostScriptSection text = FindPostScript(data, size);
    answer.postScript = text.size >= 2 && memcmp(text.data, "%!", 2) == 0;
    if (!answer.postScript) return answer;
    answer.box = FindBoundingBox(text);
    // A fault in the bounding box is named before a missing Ghostscript, as installing one would
    // not help.
    answer.why = answer.box.found ? RenderUnavailable() : answer.box.error;
    return answer;
}

// Six significant digits without trailing zeros: 612 stays "612" and 841.8898 becomes "841.89".
std::string Number(double value) {
    char text[32];
    snprintf(text, sizeof text, "%g", value);
    return text;
}

std::string JsonText(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

// Empty for data that is not PostScript. The text is joined, not formatted, so both percent signs
// appear in the output.
std::string RenderInfoLine(const uint8_t* data, size_t size) {
    const Renderable answer = WhetherRenderable(data, size);
    if (!answer.postScript) return std::string();
    const BoundingBox& box = answer.box;
    std::string line = "  render: ";
    if (box.found)
        line += "%%BoundingBox " + Number(box.llx) + " " + Number(box.lly) + " " + Number(box.urx) +
                " " + Number(box.ury) + ", " + Number(box.width()) + " x " + Number(box.height()) +
                " points";
    if (!answer.why.empty())
        line += std::string(box.found ? "; " : "") + "not possible: " + answer.why;
    return line + "\n";
}

// Starts with a comma, so it must be added to an open JSON object after another member. The box is
// given even when rendering is not possible, provided it was found.
std::string RenderInfoJson(const uint8_t* data, size_t size) {
    const Renderable answer = WhetherRenderable(data, size);
    if (!answer.postScript) return std::string();
    const BoundingBox& box = answer.box;
    std::string json =
        ", \"render\": {\"possible\": " + std::string(answer.why.empty() ? "true" : "false");
    if (box.found)
        json += ", \"boundingBox\": [" + Number(box.llx) + ", " + Number(box.lly) + ", " +
                Number(box.urx) + ", " + Number(box.ury) + "]";
    if (!answer.why.empty()) json += ", \"why\": " + JsonText(answer.why);
    return json + "}";
}
