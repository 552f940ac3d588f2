// SPDX-License-Identifier: MIT
// Confined rendering: the page found in the comments, Ghostscript's output
// checked, hostile PostScript (with Ghostscript's own checks on and off) and
// a program playing a Ghostscript taken over kept in, and pictures equal to
// Ghostscript's unconfined rendering.
#if !defined(_WIN32)
#include "host/render/render.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <seccomp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "host/render/render_thumbnail.h"
#include "host/session/plugin_library.h"
#include "tests/support/area_average.h"
#include "tests/support/png_reader.h"
#include "tests/support/preview_fixtures.h"
#include "tests/support/scratch.h"

namespace fs = std::filesystem;

namespace {

// The iterator pair copies the string's full length, so a zero byte inside it would be kept and
// not end the file.
std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Wraps `body` as a one-page EPS file. The closing showpage is added here, so a body draws without
// ending its page; one that calls showpage itself makes further pages, which the "endless pages"
// case relies on. The default box is 40 by 30 points.
std::string Eps(const std::string& body, const std::string& box = "0 0 40 30") {
    return "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: " + box + "\n%%EndComments\n" + body +
           "\nshowpage\n%%EOF\n";
}

// A DOS-EPS header in front of `postScript`, with `tail` after it.
std::vector<uint8_t> DosEps(const std::string& postScript, const std::string& tail) {
    // The four bytes by which a DOS-EPS file is known; the offsets and lengths after them are
    // little-endian whatever the host.
    std::vector<uint8_t> file = {0xC5, 0xD0, 0xD3, 0xC6};
    // Lowest byte first: 30 is written as 1E 00 00 00.
    auto le32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) file.push_back(uint8_t(v >> (8 * i)));
    };
    // The PostScript starts right after the header: 4 bytes of mark, six 4-byte numbers and 2
    // bytes of checksum make 30. A field added or left out would make this offset wrong.
    le32(30);
    le32(uint32_t(postScript.size()));
    // Offset and length of the metafile and of the TIFF preview, zero because the file has
    // neither.
    for (int i = 0; i < 4; ++i) le32(0);
    // FF FF in the checksum field means that there is no checksum to compare.
    file.push_back(0xFF);
    file.push_back(0xFF);
    file.insert(file.end(), postScript.begin(), postScript.end());
    // The tail lies past the length written above, so a reader that keeps to the header does not
    // see it.
    file.insert(file.end(), tail.begin(), tail.end());
    return file;
}

bool Usable(std::string* why) {
    *why = RenderUnavailable();
    // An empty reason stands for "rendering works here"; the caller shows any other text as the
    // cause of the skip.
    return why->empty();
}

// A macro and not a function, because GTEST_SKIP returns from the function it is written in. The
// do-while makes it a single statement that takes its semicolon.
#define NEED_RENDERING()                        \
    do {                                        \
        std::string why;                        \
        if (!Usable(&why)) GTEST_SKIP() << why; \
    } while (0)

// A file of a process that may end while it is read.
std::string ProcFile(const char* pid, const char* name) {
    // A process can end between the listing of /proc and the read, and the stream buffer may then
    // throw. The empty string returned instead matches nothing in either caller, so the process
    // counts as gone.
    try {
        std::ifstream in(std::string("/proc/") + pid + "/" + name);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    } catch (const std::exception&) {
        return std::string();
    }
}

// Processes this one started that have not been waited for.
int Children() {
    // Counts by parent, whatever the state, so an ended child that still waits to be reaped counts
    // too. Grandchildren are not seen here; AnyProcessNamed looks for those by their command line.
    int count = 0;
    DIR* proc = opendir("/proc");
    // When /proc cannot be opened the loop ends at once and the count stays 0.
    while (dirent* entry = proc ? readdir(proc) : nullptr) {
        if (!isdigit(static_cast<unsigned char>(entry->d_name[0]))) continue;
        const std::string text = ProcFile(entry->d_name, "stat");
        // The command name stands in parentheses and may hold spaces or a ')' itself, so the
        // fields are read from after the last one. From "12 (a) b) S 7" that leaves " S 7": state
        // S, parent 7.
        const size_t close = text.rfind(')');
        if (close == std::string::npos) continue;
        int ppid = 0;
        char state = 0;
        if (sscanf(text.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == getpid())
            ++count;
    }
    if (proc) closedir(proc);
    return count;
}

// Whether any process's command line holds `marker`.
bool AnyProcessNamed(const std::string& marker) {
    bool found = false;
    DIR* proc = opendir("/proc");
    while (dirent* entry = proc ? readdir(proc) : nullptr) {
        if (!isdigit(static_cast<unsigned char>(entry->d_name[0]))) continue;
        // The arguments are parted by zero bytes. The string keeps them and find() goes by length,
        // so a marker in a later argument is found as well.
        const std::string line = ProcFile(entry->d_name, "cmdline");
        if (line.find(marker) != std::string::npos) found = true;
    }
    if (proc) closedir(proc);
    return found;
}

// Every file under `root` with its size and time.
std::map<std::string, std::string> Listing(const fs::path& root) {
    std::map<std::string, std::string> files;
    // With the error code a root that does not exist gives an empty map and not an exception.
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(root, ignored)) {
        struct stat info;
        // lstat describes a link itself and not what it points to. Folders are listed too, so a
        // file added or removed can also show as a changed time of its folder.
        if (lstat(entry.path().c_str(), &info) != 0) continue;
        files[entry.path()] = std::to_string(info.st_size) + " " + std::to_string(info.st_mtime);
    }
    return files;
}

// Each text passes through FindPostScript and then FindBoundingBox, the path RenderPage's tests
// depend on. The size is the difference of the corners: "10 20 110 70" gives 100 by 50, and "0.5 0
// 30.25 20" a width of 29.75. A box inside an embedded document is passed over for the file's own,
// so the last case gives 7 by 6 and not 1 by 1.
TEST(BoundingBox, FoundWhereGhostscriptCropsToIt) {
    struct Case {
        const char* name;
        std::string text;
        bool found;
        // Left at zero for the cases without a box, where the sizes are not compared.
        double width = 0, height = 0;
    } cases[] = {
        {"header", Eps("", "10 20 110 70"), true, 100, 50},
        {"fractions", Eps("", "0.5 0 30.25 20"), true, 29.75, 20},
        {"crlf", "%!PS-Adobe-3.0 EPSF-3.0\r\n%%BoundingBox: 0 0 8 9\r\nshowpage\r\n", true, 8, 9},
        {"atend", "%!PS\n%%BoundingBox: (atend)\n%%Trailer\n%%BoundingBox: 0 0 5 5\n", false},
        {"none", "%!PS\nshowpage\n", false},
        {"empty", Eps("", "10 10 10 40"), false},
        {"garbled", Eps("", "0 0 forty 30"), false},
        {"huge", Eps("", "0 0 1e9 10"), false},
        {"embedded first",
         "%!PS\n%%BeginDocument: a.eps\n%%BoundingBox: 0 0 1 1\n%%EndDocument\n"
         "%%BoundingBox: 0 0 7 6\n",
         true, 7, 6},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = Bytes(c.text);
        const BoundingBox box = FindBoundingBox(FindPostScript(bytes.data(), bytes.size()));
        EXPECT_EQ(box.found, c.found) << c.name << ": " << box.error;
        if (box.found) {
            EXPECT_DOUBLE_EQ(box.width(), c.width) << c.name;
            EXPECT_DOUBLE_EQ(box.height(), c.height) << c.name;
        } else {
            // A box that is not found must come with a reason.
            EXPECT_FALSE(box.error.empty()) << c.name;
        }
    }
    // A DOS-EPS file's PostScript is its section, and nothing after it.
    const std::vector<uint8_t> dos = DosEps("%!PS\nshowpage\n", "%%BoundingBox: 0 0 9 9\n");
    const PostScriptSection section = FindPostScript(dos.data(), dos.size());
    // "%!PS" with its newline is 5 bytes and "showpage" with its newline 9, together 14; the
    // tail's box line is not part of the section.
    EXPECT_EQ(section.size, 14u);
    EXPECT_FALSE(FindBoundingBox(section).found);
}

TEST(ParsePixmap, TakesOnePageOfTheSizeAskedFor) {
    // Two rows of three pixels of three samples, 18 bytes in all.
    const std::string pixels(2 * 3 * 3, '\x7f');
    struct Case {
        const char* name;
        std::string bytes;
        bool good;
    } cases[] = {
        {"page", "P6\n# made\n3 2\n255\n" + pixels, true},
        {"short", "P6\n3 2\n255\n" + pixels.substr(1), false},
        {"more", "P6\n3 2\n255\n" + pixels + "P6", false},
        {"too wide", "P6\n9 2\n255\n" + pixels + pixels + pixels, false},
        {"sixteen bits", "P6\n3 2\n65535\n" + pixels + pixels, false},
        {"grey", "P5\n3 2\n255\n" + pixels.substr(6), false},
        {"nothing", "", false},
        {"endless header", "P6\n" + std::string(100, '9'), false},
    };
    // The two numbers passed to ParsePixmap act as limits here: a page 3 wide passes against 4,
    // one 9 wide does not. The "too wide" and "sixteen bits" cases carry as many bytes as their
    // headers call for (54 and 36), so it is the header that fails them and not a wrong length.
    for (const Case& c : cases) {
        PreviewPicture picture;
        std::string error;
        EXPECT_EQ(ParsePixmap(Bytes(c.bytes), 4, 2, &picture, &error), c.good) << c.name;
        // The error is filled exactly when the parse fails; a good page must leave it empty.
        EXPECT_EQ(error.empty(), c.good) << c.name << ": " << error;
        if (c.good) {
            EXPECT_EQ(picture.samples.size(), 18u);
        }
    }
}

// What a hostile run may leave: one line, nothing of the secret in it, no
// process of its own, and no file changed outside the output.
class HostileRender : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp keeps the test's body from running as well.
        NEED_RENDERING();
        root_ = fixture::ScratchPath("render-hostile");
        // Whatever an earlier run left would otherwise enter the listing that the test compares
        // with.
        fs::remove_all(root_);
        fs::create_directories(root_ / "home");
        // The unnamed stream is closed at the end of the statement, so the secret is on disk
        // before the listing below records its size.
        std::ofstream(root_ / "home" / "secret.txt") << "TOPSECRET\n";
        // Lies outside root_, which Listing does not cover, so ExpectHeld looks for it separately.
        // The process id keeps test runs side by side from seeing each other's file.
        outside_ = "/tmp/vellum-render-escaped-" + std::to_string(getpid());
        fs::remove(outside_);
        // Taken last, once the folder is complete: a later step in SetUp that touched root_ would
        // make each ExpectHeld fail.
        before_ = Listing(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    // Call it right after RenderPage returns. By then the run must have ended, with its processes
    // gone and waited for, since nothing here waits or tries again.
    void ExpectHeld(const std::string& name, const RenderResult& result) {
        EXPECT_NE(result.status, RenderStatus::kRendered) << name;
        EXPECT_FALSE(result.error.empty()) << name;
        EXPECT_EQ(result.error.find('\n'), std::string::npos) << name << ": " << result.error;
        EXPECT_EQ(result.error.find("TOPSECRET"), std::string::npos) << name;
        // "root:" stands for the contents of /etc/passwd, as TOPSECRET does for the file in the
        // home folder.
        EXPECT_EQ(result.error.find("root:"), std::string::npos) << name;
        EXPECT_EQ(Children(), 0) << name;
        // Finds a process that outlived its parent and so is no longer a child of the test.
        EXPECT_FALSE(AnyProcessNamed("vellum-render-marker")) << name;
        EXPECT_FALSE(fs::exists(outside_)) << name;
        EXPECT_EQ(Listing(root_), before_) << name;
    }

    fs::path root_;
    std::string outside_;
    std::map<std::string, std::string> before_;
};

TEST_F(HostileRender, PostScriptStaysInWithGhostscriptsChecksOnAndOff) {
    const std::string home = (root_ / "home").string();
    // Follows an opened file on the operand stack: reads up to 200 bytes, drops readstring's
    // boolean and prints the text, so that a file that could be read would turn up in the run's
    // output.
    const std::string read = "200 string readstring pop print flush";
    const struct {
        const char* name;
        std::string body;
    } cases[] = {
        {"passwd", "(/etc/passwd) (r) file " + read},
        {"home", "(" + home + "/secret.txt) (r) file " + read},
        {"write", "(" + home + "/written) (w) file dup (x) writestring closefile"},
        {"write outside", "(" + outside_ + ") (w) file dup (x) writestring closefile"},
        {"delete", "(" + home + "/secret.txt) deletefile"},
        {"rename", "(" + home + "/secret.txt) (" + home + "/moved) renamefile"},
        {"pipe", "(%pipe%touch " + outside_ + "; sleep 30 # vellum-render-marker) (w) file"},
        {"pipe in", "(%pipe%cat /etc/passwd) (r) file " + read},
        {"memory", "/keep 1000 dict def 0 1 100000 { keep exch 10000000 string put } for"},
        {"loop", "{ } loop"},
        {"endless messages", "{ (vellum vellum vellum vellum) print } loop"},
        {"endless pages", "{ 0 0 40 30 rectfill showpage } loop"},
    };
    // Without SAFER Ghostscript does not hold back file access itself, so those runs show what the
    // confinement does alone. Both rounds must meet the same expectations.
    for (const bool safer : {false, true}) {
        for (const auto& c : cases) {
            const std::vector<uint8_t> file = Bytes(Eps(c.body));
            RenderSettings settings;
            settings.maxPixels = 1 << 20;
            settings.safer = safer;
            const std::string name = std::string(c.name) + (safer ? " (SAFER)" : " (NOSAFER)");
            const RenderResult result = RenderPage(file.data(), file.size(), settings);
            ExpectHeld(name, result);
        }
    }
}

// A folder that may not be read lists as empty: the page says so in blue
// (red had it found the secret).
TEST_F(HostileRender, FoldersOfTheUsersListAsEmpty) {
    // filenameforall calls the procedure once for each name that matches; it drops the name and
    // sets `found`. The rectangle covers the whole box, so one look at the first pixel gives the
    // answer.
    const std::string body = "/found false def (" + (root_ / "home").string() +
                             "/*) { pop /found true def } 100 string filenameforall "
                             "found { 1 0 0 } { 0 0 1 } ifelse setrgbcolor 0 0 40 30 rectfill";
    const std::vector<uint8_t> file = Bytes(Eps(body));
    RenderSettings settings;
    settings.maxPixels = 1 << 20;
    // Ghostscript's own checks are off, so an empty listing is the confinement's doing.
    settings.safer = false;
    const RenderResult result = RenderPage(file.data(), file.size(), settings);
    // Stops the test on a failure, because the lines below index into the samples.
    ASSERT_EQ(result.status, RenderStatus::kRendered) << result.error;
    EXPECT_EQ(result.picture.samples[0], 0);
    EXPECT_EQ(result.picture.samples[2], 255);
    EXPECT_EQ(Children(), 0);
}

TEST_F(HostileRender, ATakenOverGhostscriptStaysIn) {
    // This program takes Ghostscript's place through settings.program. It gets its action from the
    // input, where it stands right after the "%!".
    const std::string intruder = ExecutableDirectory() + "/vellum_render_intruder";
    ASSERT_TRUE(fs::exists(intruder)) << intruder;
    const std::string home = (root_ / "home").string();
    const struct {
        std::string action;
        // The expected words tie each case to the way its run ended, so a run that failed for some
        // other cause does not pass for one that was held.
        const char* ends;  // in the line, how it ended
    } cases[] = {
        {"read /etc/passwd", "exit status 1"},
        {"read " + home + "/secret.txt", "exit status 1"},
        {"write " + home + "/secret.txt", "exit status 1"},
        {"write " + outside_, "exit status 1"},
        {"parent", "exit status 1"},
        {"exec", "exit status 1"},
        {"fork", "exit status 1"},
        {"undying", "exit status 1"},
        {"socket", "forbids"},
        {"unix", "forbids"},
        {"kill", "forbids"},
        {"ptrace", "forbids"},
        {"memfd", "forbids"},
        {"hog", "exit status 1"},
        {"flood", "more than the one page"},
        {"spin", "processor time"},
    };
    for (const auto& c : cases) {
        // The "%!" and the box are both needed: without them RenderPage answers kNotPostScript or
        // kNoPage and the program would not start.
        const std::vector<uint8_t> file = Bytes("%!" + c.action + "\n%%BoundingBox: 0 0 40 30\n");
        RenderSettings settings;
        settings.maxPixels = 1 << 20;
        settings.program = intruder;
        const RenderResult result = RenderPage(file.data(), file.size(), settings);
        ExpectHeld(c.action, result);
        EXPECT_NE(result.error.find(c.ends), std::string::npos) << c.action << ": " << result.error;
    }
    // The same program, doing what Ghostscript does, makes a page.
    const std::vector<uint8_t> page = Bytes("%!page\n%%BoundingBox: 0 0 2 1\n");
    // The counterpart to the cases above: it shows that the program can run and deliver a page
    // under the confinement, so their failures come from what they tried.
    RenderSettings settings;
    settings.program = intruder;
    const RenderResult result = RenderPage(page.data(), page.size(), settings);
    ASSERT_EQ(result.status, RenderStatus::kRendered) << result.error;
    // Six samples are the two pixels of a 2 by 1 box, red and then blue.
    EXPECT_EQ(result.picture.samples, std::vector<uint8_t>({255, 0, 0, 0, 0, 255}));
}

// Ghostscript run as it is, unconfined, with the same arguments.
std::vector<uint8_t> Unconfined(const PostScriptSection& text, int dpi) {
    const fs::path in = fixture::ScratchPath("render-in.ps"),
                   out = fixture::ScratchPath("render-out");
    // The unnamed stream is closed at the end of this statement, so the whole input is on disk
    // before the child opens it.
    std::ofstream(in, std::ios::binary)
        .write(reinterpret_cast<const char*>(text.data), std::streamsize(text.size));
    std::vector<std::string> words = {FindGhostscript()};
    for (const std::string& arg : GhostscriptArgs(dpi, true)) words.push_back(arg);
    std::vector<char*> argv;
    // argv points into the strings of `words`, so that vector must not grow or change from here
    // until execve.
    for (std::string& word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);
    char path[] = "PATH=/usr/bin:/bin", locale[] = "LC_ALL=C";
    // A fixed environment, so that the locale and other settings of whoever runs the tests do not
    // reach Ghostscript.
    char* envp[] = {path, locale, nullptr};
    const pid_t child = fork();
    if (child == 0) {
        // The child reads the page on descriptor 0 and writes the picture to descriptor 1.
        // Messages go to /dev/null, away from the test's own output.
        const int input = open(in.c_str(), O_RDONLY), output = fixture::OpenForWriting(out);
        const int quiet = open("/dev/null", O_WRONLY);
        if (input < 0 || output < 0 || dup2(input, 0) < 0 || dup2(output, 1) < 0 ||
            dup2(quiet, 2) < 0)
            _exit(127);
        execve(argv[0], argv.data(), envp);
        // Reached only when execve fails. _exit leaves without running the test program's exit
        // handlers or flushing buffers copied by the fork.
        _exit(127);
    }
    int status = 0;
    // Reaps the child; left as a zombie it would be counted by Children() in the tests of the same
    // process.
    waitpid(child, &status, 0);
    std::vector<uint8_t> bytes;
    std::string error;
    fixture::ReadWholeFile(out, &bytes, &error);
    fs::remove(in);
    fs::remove(out);
    return bytes;
}

// The project's own pages and the real files, each rendered confined and
// unconfined at two resolutions: the same pixels.
TEST(RenderPage, EqualsGhostscriptUnconfined) {
    NEED_RENDERING();
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {
        {"shapes", Bytes(Eps("0 0 1 setrgbcolor 2 2 20 20 rectfill 1 0 0 setrgbcolor "
                             "newpath 30 15 8 0 360 arc fill 0 setgray 0.3 setlinewidth "
                             "0 0 moveto 40 30 lineto stroke"))},
        {"text", Bytes(Eps("/Times-Roman findfont 12 scalefont setfont 2 10 moveto (Vellum) show "
                           "/Courier-Bold findfont 8 scalefont setfont 2 2 moveto (eps) show",
                           "0 0 60 24"))},
        {"image", Bytes(Eps("gsave 40 30 scale 4 3 8 [4 0 0 -3 0 3] "
                            "{<00204060 80a0c0e0 ff7f3f1f>} image grestore"))},
        {"offset box", Bytes(Eps("0.5 setgray 100 200 30 20 rectfill", "95 195 140 230"))},
        {"dos", DosEps(Eps("0.2 0.6 0.1 setrgbcolor 5 5 30 20 rectfill"), "trailing bytes")},
        {"metafile only", fixture::BuildMetafileEps()},
    };
    const fs::path real = fs::path(VELLUM_SOURCE_DIR) / ".." / "shared" / "fixtures" / "real";
    // A folder that is not there gives an empty loop, and the pages above are compared all the
    // same.
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(real, ignored)) {
        if (entry.path().extension() != ".eps") continue;
        std::vector<uint8_t> bytes;
        std::string error;
        if (fixture::ReadWholeFile(entry.path(), &bytes, &error))
            files.push_back({entry.path().filename(), bytes});
    }
    int compared = 0;
    for (const auto& [name, file] : files) {
        // Unconfined is given only this section while RenderPage gets the whole file, so equal
        // pixels also show that RenderPage cuts out the same section.
        const PostScriptSection text = FindPostScript(file.data(), file.size());
        if (!FindBoundingBox(text).found) continue;  // nothing to crop to: not rendered
        for (const int dpi : {72, 150}) {
            RenderSettings settings;
            settings.dpi = dpi;
            // About 268 million pixels, so that the limit does not refuse the larger real pages.
            settings.maxPixels = uint64_t(1) << 28;
            const RenderResult confined = RenderPage(file.data(), file.size(), settings);
            ASSERT_EQ(confined.status, RenderStatus::kRendered) << name << ": " << confined.error;
            PreviewPicture reference;
            std::string error;
            // Wide limits let the reference have whatever size Ghostscript gave it; the two sizes
            // are compared below.
            ASSERT_TRUE(ParsePixmap(Unconfined(text, dpi), 1 << 20, 1 << 20, &reference, &error))
                << name << ": " << error;
            EXPECT_EQ(confined.picture.width, reference.width) << name;
            EXPECT_EQ(confined.picture.height, reference.height) << name;
            // Compared as a boolean, so that a failure prints the name and resolution and not two
            // whole pictures.
            EXPECT_TRUE(confined.picture.samples == reference.samples) << name << " at " << dpi;
            ++compared;
        }
    }
    // Files without a box are skipped, and this keeps the test from passing on too few. Twelve is
    // the six pages above at two resolutions.
    EXPECT_GE(compared, 12);
}

// A thumbnail of a file with no preview is its rendering, area-averaged.
TEST(RenderThumbnail, IsTheRenderingAreaAveraged) {
    NEED_RENDERING();
    const std::vector<uint8_t> file =
        Bytes(Eps("0 0 1 setrgbcolor 3 3 50 30 rectfill 0 setgray 0 0 moveto 80 60 lineto stroke",
                  "0 0 80 60"));
    const int32_t size = 32;
    const BoundingBox box = FindBoundingBox(FindPostScript(file.data(), file.size()));
    RenderSettings settings;
    // The resolution is worked out from the box so that the longer side comes to at least
    // RenderedSide(32); the check after the rendering holds it to that.
    settings.dpi = DpiForLongestSide(box, RenderedSide(size));
    settings.maxPixels = uint64_t(1) << 28;
    const RenderResult page = RenderPage(file.data(), file.size(), settings);
    ASSERT_EQ(page.status, RenderStatus::kRendered) << page.error;
    EXPECT_GE(std::max(page.picture.width, page.picture.height), RenderedSide(size));
    std::string line;
    // Collects what RenderThumbnail writes to the stream, so the PNG can be read back from memory.
    const std::vector<uint8_t> png = fixture::WrittenFile([&](FILE* out) {
        EXPECT_EQ(RenderThumbnail("page.eps", file.data(), file.size(), size, settings.maxPixels,
                                  out, &line),
                  0)
            << line;
    });
    const fixture::PngImage thumbnail = fixture::ReadPng(png);
    ASSERT_TRUE(thumbnail.ok) << thumbnail.error;
    ASSERT_EQ(thumbnail.width, 32u);
    // The box is 80 by 60: with the longer side brought to 32, the shorter is 60 * 32 / 80 = 24.
    ASSERT_EQ(thumbnail.height, 24u);
    const std::vector<uint8_t> expected = fixture::AreaAverage(
        page.picture.samples, page.picture.width, page.picture.height, 32, 24, 3);
    // `expected` holds three samples a pixel in one run, so pixel i starts at 3 * i. The first
    // difference ends the test.
    for (size_t i = 0; i < thumbnail.pixels.size(); ++i) {
        const fixture::Rgb& got = thumbnail.pixels[i];
        ASSERT_TRUE(got.r == expected[3 * i] && got.g == expected[3 * i + 1] &&
                    got.b == expected[3 * i + 2])
            << "pixel " << i;
    }
}

// A kernel without Landlock (an old one, a container that hides it), or one
// that refuses a step of the confinement, played by a filter on vellum that
// answers so: the thumbnail is not rendered, nothing runs, and the one line
// says why.
TEST(RenderPage, WithoutTheConfinementNothingRuns) {
    std::string why;
    if (!Usable(&why)) GTEST_SKIP() << why;
    const fs::path eps = fixture::ScratchPath("render-no-landlock.eps");
    const fs::path png = fixture::ScratchPath("render-no-landlock.png");
    const fs::path said = fixture::ScratchPath("render-no-landlock.txt");
    std::ofstream(eps) << Eps("0 0 10 10 rectfill");
    const std::string vellum = ExecutableDirectory() + "/vellum";
    const struct {
        int call;
        int error;
        std::string line;
    } cases[] = {
        {444 /* landlock_create_ruleset */, ENOSYS,
         "the kernel offers no Landlock (Linux 5.13 or later, with Landlock among its security "
         "modules), which the confinement needs"},
        {446 /* landlock_restrict_self */, EPERM,
         "the confinement: landlock_restrict_self: Operation not permitted"},
    };
    for (const auto& c : cases) {
        // Removed before each case, so that a picture found afterwards could only come from this
        // run.
        fs::remove(png);
        const pid_t child = fork();
        if (child == 0) {
            // The child's error output goes to a file, opened before the filter is in force.
            const int out = fixture::OpenForWriting(said);
            // Allows everything except the call added below, which fails with the chosen error
            // without reaching the kernel's own code. The filter is loaded in the child and stays
            // through execl, so it covers vellum and not the test.
            scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
            if (out < 0 || dup2(out, 2) < 0 || !filter ||
                seccomp_rule_add(filter, SCMP_ACT_ERRNO(unsigned(c.error)), c.call, 0) != 0 ||
                seccomp_load(filter) != 0)
                _exit(99);
            execl(vellum.c_str(), "vellum", "thumbnail", "--no-hand-over", eps.c_str(), png.c_str(),
                  static_cast<char*>(nullptr));
            // 98 and 99 tell a failed start and a failed filter apart from the status 3 that
            // vellum itself must give.
            _exit(98);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << c.line;
        EXPECT_EQ(WEXITSTATUS(status), 3) << c.line;
        std::vector<uint8_t> line;
        std::string error;
        ASSERT_TRUE(fixture::ReadWholeFile(said, &line, &error)) << error;
        // The whole error output is compared, so a second line or a message from Ghostscript would
        // fail here.
        EXPECT_EQ(std::string(line.begin(), line.end()),
                  eps.string() + ": render: the PostScript is not run: " + c.line + "\n");
        EXPECT_FALSE(fs::exists(png)) << c.line;
    }
    fs::remove(eps);
    fs::remove(said);
}

TEST(RenderPage, RefusesBeforeAnythingRuns) {
    const std::vector<uint8_t> none = Bytes("%!PS\n0 0 10 10 rectfill showpage\n");
    RenderSettings settings;
    // No such program exists, so an attempt to start it could not end in the statuses expected
    // below: each refusal has to come first.
    settings.program = "/nonexistent/vellum-render-never-run";
    EXPECT_EQ(RenderPage(none.data(), none.size(), settings).status, RenderStatus::kNoPage);
    const std::vector<uint8_t> text = Bytes("%%BoundingBox: 0 0 10 10\nnot PostScript\n");
    EXPECT_EQ(RenderPage(text.data(), text.size(), settings).status, RenderStatus::kNotPostScript);
    // 7200 points at 300 dpi are 30000 pixels a side, 900 million in all, against a limit of
    // 1048576.
    const std::vector<uint8_t> large = Bytes(Eps("", "0 0 7200 7200"));
    settings.dpi = 300;
    settings.maxPixels = 1 << 20;
    const RenderResult refused = RenderPage(large.data(), large.size(), settings);
    EXPECT_EQ(refused.status, RenderStatus::kRefused);
    // The message must name the option that raises the limit.
    EXPECT_NE(refused.error.find("--max-pixels"), std::string::npos) << refused.error;
}

}  // namespace
#endif
