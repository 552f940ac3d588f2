// SPDX-License-Identifier: MIT
#include "host/files/file_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/files/file_system.h"
#include "tests/support/scratch.h"

namespace fs = std::filesystem;

namespace {

using Names = std::vector<std::string>;

// Printable rewrites control bytes as a backslash, x and two lowercase hex digits. A C1 control is
// two bytes in UTF-8 and both are escaped, yet a lone C2 byte with nothing after it is left alone.
TEST(Printable, ControlCharactersBecomeEscapesAndNothingElseChanges) {
    const struct {
        // These are std::string and not const char* so that the name with a NUL inside keeps all
        // its 8 bytes.
        std::string name, shown;
    } cases[] = {
        {"plain.eps", "plain.eps"},
        {"two\nlines.eps", "two\\x0alines.eps"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
        {"\x1b[31mred\x7f", "\\x1b[31mred\\x7f"},
        {"tab\there\r", "tab\\x09here\\x0d"},
        // C1 controls (U+0080..U+009F) steer some terminals too.
        {"csi\xc2\x9b"
         "31m",
         "csi\\xc2\\x9b31m"},
        // Other UTF-8 and backslashes stay as they are.
        {"p\xc3\xa4ge \xe6\x97\xa5.eps", "p\xc3\xa4ge \xe6\x97\xa5.eps"},
        {"C:\\folder\\x.eps", "C:\\folder\\x.eps"},
        {"\xc2", "\xc2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Printable(c.name), c.shown);
        // This holds because backslashes are not escaped themselves. The price is that a name
        // which really contains the text \x0a looks the same as one with a newline.
        EXPECT_EQ(Printable(c.shown), c.shown) << "escaping twice changes nothing";
    }
}

// Gives each test an empty folder of its own, named after the test, so that tests running side by
// side do not meet in it.
class FileListTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ =
            fixture::ScratchPath(std::string("file-list-") +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was broken off may have left its folder behind.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }
    // Writes in binary mode so that CR, LF and NUL reach the disk unchanged. The stream is a
    // temporary and closes at the end of its statement, so the file is complete when the path is
    // returned. A second call with the same name replaces the file.
    std::string Write(const std::string& name, const std::string& text) {
        const fs::path path = folder_ / name;
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
    fs::path folder_;
};

// The text's code points as UTF-16 after a byte order mark.
std::string Utf16(const std::u32string& text, bool bigEndian) {
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    // Appends one 16-bit unit, high or low byte first to match the mark.
    auto unit = [&](uint32_t u) {
        const char high = char(u >> 8), low = char(u & 0xFF);
        bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    };
    for (const char32_t c : text) {
        if (c < 0x10000) {
            unit(uint32_t(c));
        } else {
            // Code points above U+FFFF take a surrogate pair. U+1F600 less 0x10000 is 0xF600: its
            // upper ten bits, 0x3D, give D83D and its lower ten, 0x200, give DE00.
            unit(0xD800 + ((uint32_t(c) - 0x10000) >> 10));
            unit(0xDC00 + ((uint32_t(c) - 0x10000) & 0x3FF));
        }
    }
    return bytes;
}

TEST_F(FileListTest, ListsOfLinesOrOfNulSeparatedNames) {
    const struct {
        const char* what;
        // The NUL-separated case needs its explicit length of 14, or the text would end at the
        // first NUL. ASCII in UTF-16 is full of zero bytes too, so the mark has to decide before
        // any NUL does.
        std::string text;
        Names names;
    } cases[] = {
        {"lines", "a.eps\nb c.eps\n", {"a.eps", "b c.eps"}},
        {"no final newline", "a.eps\nb.eps", {"a.eps", "b.eps"}},
        {"CRLF and a byte-order mark",
         "\xEF\xBB\xBF"
         "a.eps\r\nb.eps\r\n",
         {"a.eps", "b.eps"}},
        {"empty lines", "\n\na.eps\n\n", {"a.eps"}},
        {"NUL-separated, newlines in names",
         std::string("a\nb.eps\0c.eps\0", 14),
         {"a\nb.eps", "c.eps"}},
        {"empty", "", {}},
        // What Windows PowerShell 5.1's > writes: UTF-16 with its mark.
        {"UTF-16, little-endian",
         Utf16(U"a.eps\r\n\u00e9 \U0001F600.eps\r\n", false),
         {"a.eps", "\xC3\xA9 \xF0\x9F\x98\x80.eps"}},
        {"UTF-16, big-endian", Utf16(U"a.eps\nb.eps", true), {"a.eps", "b.eps"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A name already present shows that listed files are appended and nothing before them is
        // lost.
        Names files = {"first.eps"};
        std::string error;
        ASSERT_TRUE(AddListedFiles(Write("list", c.text), &files, &error)) << error;
        Names expected = {"first.eps"};
        expected.insert(expected.end(), c.names.begin(), c.names.end());
        EXPECT_EQ(files, expected);
    }
}

// One pass over every kind of argument: a plain name, an unknown option, a list, a lone dash, and
// option-like names after the double dash.
TEST_F(FileListTest, ArgumentsInOrderDashDashEndingOptions) {
    const std::string list = Write("list", "l1.eps\nl2.eps\n");
    const Names args = {"a.eps", "-o", "--files-from", list, "-", "--", "-o", "--files-from"};
    FileArguments named;
    Names left;
    for (size_t i = 0; i < args.size(); ++i) {
        // Take gets the index by pointer so that it can step over the list's path after
        // --files-from. What it declines, here the first -o, is left to the caller.
        if (!named.Take(args, &i)) left.push_back(args[i]);
    }
    std::string error;
    EXPECT_TRUE(named.Check(&error)) << error;
    // The list's names stand where the option stood, a lone dash counts as a file, and the double
    // dash itself disappears.
    EXPECT_EQ(named.files(), (Names{"a.eps", "l1.eps", "l2.eps", "-", "-o", "--files-from"}));
    EXPECT_EQ(left, Names{"-o"});
    // Two of the names came out of a list and not from the command line.
    EXPECT_FALSE(named.allNamed());
}

TEST_F(FileListTest, BrokenUtf16IsRefused) {
    Names files;
    std::string error;
    // After the mark come the unit 0061 and then D800, a high surrogate with no partner. The
    // literal is split because a hex escape would otherwise swallow the following letter a.
    EXPECT_FALSE(AddListedFiles(Write("list", std::string("\xFF\xFE"
                                                          "a\0\x00\xD8",
                                                          6)),
                                &files, &error));
    EXPECT_NE(error.find("not valid UTF-16"), std::string::npos) << error;
    // Not even the good letter before the broken unit is handed out.
    EXPECT_TRUE(files.empty());
}

TEST_F(FileListTest, AListThatCannotBeReadIsRefused) {
    const Names args = {"--files-from", (folder_ / "missing").string()};
    FileArguments named;
    // Take accepts the option although its list is missing; the failure is kept until Check.
    for (size_t i = 0; i < args.size(); ++i) ASSERT_TRUE(named.Take(args, &i));
    std::string error;
    EXPECT_FALSE(named.Check(&error));
    EXPECT_NE(error.find("missing: "), std::string::npos) << error;
}

TEST_F(FileListTest, NamedFilesAreTakenAsTheyStand) {
    const Names args = {"in.eps", "out.png"};
    FileArguments named;
    for (size_t i = 0; i < args.size(); ++i) ASSERT_TRUE(named.Take(args, &i));
    EXPECT_EQ(named.files(), args);
    EXPECT_TRUE(named.allNamed());
}

#if defined(_WIN32)
// Windows programs expand their own patterns, with the system's matching.
TEST_F(FileListTest, PatternsAreExpandedInTheOrderOfTheNames) {
    // Written out of order and in mixed case, so that the expected order cannot come from the
    // order of creation.
    for (const char* name : {"b.eps", "A.eps", "c.EPS", "a1.eps", "notes.txt"}) Write(name, "x");
    // A folder whose name fits the pattern is listed like a file.
    fs::create_directories(folder_ / "sub.eps");
    const std::string folder = folder_.string() + "\\";
    const struct {
        std::string pattern;
        Names names;
    } cases[] = {
        {"*.eps", {"A.eps", "a1.eps", "b.eps", "c.EPS", "sub.eps"}},
        {"?.eps", {"A.eps", "b.eps", "c.EPS"}},
        {"a*", {"A.eps", "a1.eps"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        Names files;
        // False means that the argument was expanded as a pattern; true, as below, that it was
        // taken as it stands.
        EXPECT_FALSE(AddFileArgument(folder + c.pattern, &files));
        Names expected;
        for (const std::string& name : c.names) expected.push_back(folder + name);
        EXPECT_EQ(files, expected);
    }
    Names files;
    // A pattern that matches nothing stays in the list as a plain name.
    EXPECT_TRUE(AddFileArgument(folder + "none*.eps", &files));
    EXPECT_EQ(files, Names{folder + "none*.eps"});
}
#else
// The pattern is kept literally and counts as a named file, as any other name does.
TEST_F(FileListTest, PatternsAreTheShellsBusinessElsewhere) {
    Names files;
    EXPECT_TRUE(AddFileArgument("*.eps", &files));
    EXPECT_EQ(files, Names{"*.eps"});
}
#endif

}  // namespace
