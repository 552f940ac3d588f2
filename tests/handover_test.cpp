// SPDX-License-Identifier: MIT
#if !defined(_WIN32)
#include "host/previews/handover.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/scratch.h"

namespace {

using Words = std::vector<std::string>;

// Each row pairs a line with the exact words it must give. Inside double quotes a backslash
// vanishes before a quote, a backslash or a dollar sign but stays before other letters, so \e
// keeps both characters. A # opens a comment at the start of a word, not within one, which is why
// a#b survives whole.
TEST(HandOver, CommandLinesSplitAsGLibSplitsThem) {
    const struct {
        const char* line;
        Words words;
    } cases[] = {
        {"evince-thumbnailer -s %s %u %o", {"evince-thumbnailer", "-s", "%s", "%u", "%o"}},
        {"  a   b\tc  ", {"a", "b", "c"}},
        {"'a b' \"c d\" e\\ f", {"a b", "c d", "e f"}},
        {"x'y'\"z\"", {"xyz"}},
        {"\"a\\\"b\\\\c\\$d\\e\"", {"a\"b\\c$d\\e"}},
        {"'it''s'", {"its"}},
        {"a #comment", {"a"}},
        {"a#b", {"a#b"}},
        {"''", {""}},
    };
    for (const auto& c : cases) {
        Words words;
        EXPECT_TRUE(SplitCommandLine(c.line, &words)) << c.line;
        EXPECT_EQ(words, c.words) << c.line;
    }
    Words words;
    // A line that yields no words fails just as an unclosed quote does, while '' above succeeds
    // with one empty word.
    for (const char* bad : {"'open", "\"open", "", "   ", "# only a comment"})
        EXPECT_FALSE(SplitCommandLine(bad, &words)) << bad;
}

TEST(HandOver, EntriesReadAsTheDesktopReadsThem) {
    ThumbnailerEntry entry;
    // The Exec of the other group must not leak in, and the carriage return after the header and
    // the spaces around = are dropped. In the type list \; is a literal semicolon, so a\;b; reads
    // as the single type a;b, and the closing semicolon adds no empty one.
    ASSERT_TRUE(ParseThumbnailerEntry(
        "# a comment\n[Other Group]\nExec=wrong\n[Thumbnailer Entry]\r\nTryExec = "
        "evince-thumbnailer\n"
        "Exec=evince-thumbnailer -s %s %u %o\nMimeType=application/pdf;image/x-eps;a\\;b;\n"
        "Name[de]=x\n",
        &entry));
    EXPECT_EQ(entry.tryExec, "evince-thumbnailer");
    EXPECT_EQ(entry.exec, (Words{"evince-thumbnailer", "-s", "%s", "%u", "%o"}));
    EXPECT_EQ(entry.mimeTypes, (Words{"application/pdf", "image/x-eps", "a;b"}));

    ThumbnailerEntry spaced;
    // The escape \s turns into a space before the command line is split, so a\sb becomes two
    // words. The last line also counts without a newline.
    ASSERT_TRUE(ParseThumbnailerEntry("[Thumbnailer Entry]\nExec=a\\sb %i\nMimeType=x/y", &spaced));
    EXPECT_EQ(spaced.exec, (Words{"a", "b", "%i"}));

    // In turn: no Exec, no MimeType, the right keys under the wrong group, and an Exec whose quote
    // never closes.
    for (const char* bad :
         {"[Thumbnailer Entry]\nMimeType=x/y;\n", "[Thumbnailer Entry]\nExec=a\n",
          "[Other]\nExec=a\nMimeType=x/y\n", "[Thumbnailer Entry]\nExec='a\nMimeType=x/y\n"}) {
        ThumbnailerEntry refused;
        EXPECT_FALSE(ParseThumbnailerEntry(bad, &refused)) << bad;
    }
}

TEST(HandOver, FieldsFilledAsTheFactoryFillsThem) {
    Words words;
    // The path holds a space yet stays one word, and only the URI form escapes it as %20. A
    // doubled percent gives one, and a lone percent at the end is kept.
    ASSERT_TRUE(
        ExpandExec("t -s %s %u %i %o 100%% end%", 128, "/tmp/a b.eps", "/tmp/out.png", &words));
    EXPECT_EQ(words, (Words{"t", "-s", "128", "file:///tmp/a%20b.eps", "/tmp/a b.eps",
                            "/tmp/out.png", "100%", "end%"}));
    // A field is quoted before the line is split: inside the entry's own
    // quotes it stays one quoted word for the shell the entry starts.
    const std::string hostile = "in/$(touch PWNED)'`id`\".eps";
    ASSERT_TRUE(ExpandExec("sh -c \"convert %i %o\"", 1, hostile, "o.png", &words));
    // Three words show that the quotes in the name did not close the entry's own; the assertion
    // also guards the index below.
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(words[2], "convert " + ShellQuote(hostile) + " 'o.png'");
    ASSERT_TRUE(ExpandExec("sh -c 'convert %i'", 1, hostile, "o.png", &words));
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(words[2], "convert " + ShellQuote(hostile));
    // A name read as an option is not one.
    ASSERT_TRUE(ExpandExec("t %i %o", 1, "-s", "-o.png", &words));
    EXPECT_EQ(words, (Words{"t", "./-s", "./-o.png"}));
    // A field this host cannot fill: the entry is not run at all.
    EXPECT_FALSE(ExpandExec("t %k %i %o", 1, "a.eps", "o.png", &words));
    // The accented letter is two bytes in UTF-8 and each is escaped by itself; # and ? would
    // otherwise begin a fragment or a query.
    EXPECT_EQ(FileUri("/x/é#?.eps"), "file:///x/%C3%A9%23%3F.eps");
    EXPECT_EQ(FileUri("/a-b_c.~!$&'()*+,;=:@/d"), "file:///a-b_c.~!$&'()*+,;=:@/d");
    // With a null buffer getcwd allocates the result, hence the free below.
    char* here = getcwd(nullptr, 0);
    ASSERT_NE(here, nullptr);
    EXPECT_EQ(FileUri("rel.eps"), FileUri(std::string(here) + "/rel.eps"));
    free(here);
}

class HandOverFolders : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fixture::ScratchPath("handover");
        // Files left by a run that never reached TearDown would otherwise show up as extra
        // entries.
        std::filesystem::remove_all(root_);
    }
    void TearDown() override { std::filesystem::remove_all(root_); }
    std::string Folder(const std::string& name) {
        const std::filesystem::path folder = root_ / name;
        std::filesystem::create_directories(folder);
        return folder.string();
    }
    static void Write(const std::string& path, const std::string& text) {
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the folder is searched.
        std::ofstream(path) << text;
    }
    static std::string Entry(const std::string& exec, const std::string& types,
                             const std::string& tryExec = "") {
        return "[Thumbnailer Entry]\n" + (tryExec.empty() ? "" : "TryExec=" + tryExec + "\n") +
               "Exec=" + exec + "\nMimeType=" + types + "\n";
    }
    std::filesystem::path root_;
};

TEST_F(HandOverFolders, OtherThumbnailersInTheDesktopsOrderLeavingOutVellum) {
    const std::string first = Folder("first"), second = Folder("second");
    // The link gives the path of the running test program, so the entry built from it would start
    // this very process's executable again.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // This entry could run and has the right type; only its file name sets it apart. Each of the
    // next ones is left out for a different reason.
    Write(first + "/vellum.thumbnailer", Entry("true %i %o", "image/x-eps;"));
    Write(first + "/itself.thumbnailer", Entry(self + " thumbnail %i %o", "image/x-eps;"));
    Write(first + "/other-type.thumbnailer", Entry("true %i %o", "image/png;"));
    Write(first + "/missing.thumbnailer", Entry("no-such-program-here %i", "image/x-eps;"));
    // The command itself exists here; the missing TryExec program alone rules the entry out.
    Write(first + "/tryexec.thumbnailer", Entry("true %i", "image/x-eps;", "no-such-program-here"));
    Write(first + "/broken.thumbnailer",
          "[Thumbnailer Entry]\nExec='true\nMimeType=image/x-eps;\n");
    Write(first + "/not-an-entry.desktop", Entry("true %i", "image/x-eps;"));
    // The wanted type stands second in the list, so the whole list has to be searched.
    Write(first + "/picked.thumbnailer", Entry("true -s %s %i %o", "application/pdf;image/x-eps;"));
    Write(second + "/later.thumbnailer", Entry("/bin/true %u %o", "image/x-eps;", "true"));

    const std::vector<ThumbnailerEntry> found =
        OtherThumbnailers({first, root_.string() + "/absent", second}, "image/x-eps");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].path, first + "/picked.thumbnailer");
    EXPECT_EQ(found[1].path, second + "/later.thumbnailer");
    EXPECT_TRUE(OtherThumbnailers({first, second}, "image/gif").empty());
}

TEST_F(HandOverFolders, TheDesktopsFolders) {
    const char* names[] = {"XDG_DATA_HOME", "XDG_DATA_DIRS", "HOME"};
    std::vector<std::string> saved;
    // The value "\1" marks a variable that was not set, so that it can be told from one set to
    // nothing. Copies are kept because setenv may invalidate what getenv returned.
    for (const char* name : names) saved.push_back(getenv(name) ? getenv(name) : std::string("\1"));
    setenv("HOME", "/home/u", 1);
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_DATA_DIRS");
    // Expectations rather than assertions are used here, since an early return would skip the
    // restoring loop and leave later tests with a changed environment.
    EXPECT_EQ(ThumbnailerFolders(),
              (Words{"/home/u/.local/share/thumbnailers", "/usr/local/share/thumbnailers",
                     "/usr/share/thumbnailers"}));
    setenv("XDG_DATA_HOME", "/d/home", 1);
    // The empty element between the two colons yields no folder, so three folders come out in all,
    // the home one first.
    setenv("XDG_DATA_DIRS", "/a::/b", 1);
    EXPECT_EQ(ThumbnailerFolders(),
              (Words{"/d/home/thumbnailers", "/a/thumbnailers", "/b/thumbnailers"}));
    for (size_t i = 0; i < saved.size(); ++i) {
        if (saved[i] == "\1") {
            unsetenv(names[i]);
        } else {
            setenv(names[i], saved[i].c_str(), 1);
        }
    }
}

}  // namespace
#endif
