// SPDX-License-Identifier: MIT
// A batch's outputs: their names, and the refusals that keep a batch from
// writing over its own inputs or over its own outputs.
#include "host/batches/batch_plan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/files/file_system.h"
#include "tests/support/scratch.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace {

// Checks output naming on plain strings first, then the refusals against real files in a scratch
// folder. The fixture rebuilds that folder for each test, because whether two paths mean one file
// can depend on what is on disk. Inputs and outputs pair up by index, and the collision tests
// mostly pass the result of OutputNames straight to OutputProblems. Each problem comes back as one
// string, and an empty list means no objection.
typedef std::vector<std::string> Names;

TEST(OutputNames, FolderBesideTheInputOrTheOneNameGiven) {
    // Only the last path component loses an extension: the dot in "b.c/y" belongs to the folder,
    // and the leading dot of ".hidden" starts a name, so both just gain ".bmp".
    const struct {
        Names inputs;
        std::string output;
        bool toFolder;
        Names expected;
    } cases[] = {
        {{"a/x.eps", "b.c/y", "-"}, "out/", true, {"out/x.bmp", "out/y.bmp", "out/stdin.bmp"}},
        {{"x.eps"}, "out", true, {"out/x.bmp"}},
        {{"a/x.eps", "b.c/y", ".hidden"}, "", false, {"a/x.bmp", "b.c/y.bmp", ".hidden.bmp"}},
        {{"x.eps"}, "pic.bmp", false, {"pic.bmp"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OutputNames(c.inputs, c.output, c.toFolder, ".bmp"), c.expected);
}

class OutputProblemsTest : public testing::Test {
protected:
    void SetUp() override {
        // Named after the running test, so tests do not share files. The trailing slash matters,
        // as paths are made by appending to it.
        folder_ =
            fixture::ScratchPath(std::string("plan-") +
                                 testing::UnitTest::GetInstance()->current_test_info()->name())
                .string() +
            "/";
        std::filesystem::remove_all(folder_);
        ASSERT_TRUE(MakeDirectory(folder_));
        ASSERT_TRUE(MakeDirectory(folder_ + "a"));
        ASSERT_TRUE(MakeDirectory(folder_ + "b"));
        // "a/x.eps" and "a/x.ps" differ only in extension, so their outputs beside them collide.
        for (const char* name : {"x.eps", "a/x.eps", "b/x.eps", "a/x.ps"}) Touch(folder_ + name);
    }
    static void Touch(const std::string& path) {
        const int fd = fixture::OpenForWriting(path);
        ASSERT_GE(fd, 0) << path;
        ASSERT_TRUE(WriteAt(fd, 0, "eps", 3));
        CloseDescriptor(fd);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::string folder_;
};

TEST_F(OutputProblemsTest, AnOutputThatIsAnInputWhateverItsSpelling) {
    const std::string x = folder_ + "x.eps";
    for (const std::string& output : {x, folder_ + "a/../x.eps", folder_ + "./x.eps"}) {
        const Names problems = OutputProblems({x}, {output});
        ASSERT_EQ(problems.size(), 1u) << output;
        // The message repeats the input as it was given, not the output's spelling.
        EXPECT_EQ(problems[0], x + " would write over the input " + x);
    }
    // Over another input of the batch, too.
    const Names problems = OutputProblems({folder_ + "a/x.eps", x}, {x, folder_ + "x.bmp"});
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0], folder_ + "a/x.eps would write over the input " + x);
}

#if !defined(_WIN32)
TEST_F(OutputProblemsTest, AnOutputLinkedToAnInput) {
    const std::string x = folder_ + "x.eps";
    // A symbolic link can be resolved to its target's path, but a hard link is an equal second
    // name, so comparing resolved paths alone would miss it.
    ASSERT_EQ(symlink(x.c_str(), (folder_ + "soft.bmp").c_str()), 0);
    ASSERT_EQ(link(x.c_str(), (folder_ + "hard.bmp").c_str()), 0);
    for (const char* name : {"soft.bmp", "hard.bmp"})
        EXPECT_EQ(OutputProblems({x}, {folder_ + name}).size(), 1u) << name;
}
#endif

TEST_F(OutputProblemsTest, OutputsThatCollideAreNamedOnOneLine) {
    const std::string a = folder_ + "a/x.eps", b = folder_ + "b/x.eps", x = folder_ + "x.eps";
    const std::string out = folder_ + "out/";  // not made yet
    EXPECT_EQ(OutputProblems({a, b}, OutputNames({a, b}, out, true, ".bmp")),
              Names{a + " and " + b + " would both be written to " + out + "x.bmp"});
    // Three inputs change "both" to "all", and the names keep the order of the batch.
    EXPECT_EQ(OutputProblems({a, x, b}, OutputNames({a, x, b}, out, true, ".bmp")),
              Names{a + ", " + x + " and " + b + " would all be written to " + out + "x.bmp"});
    // Beside their inputs: one folder spelled two ways is one folder.
    const std::string ps = folder_ + "a/./x.ps";
    EXPECT_EQ(OutputProblems({a, ps}, OutputNames({a, ps}, "", false, ".bmp")).size(), 1u);
    // The same file name in two folders is no collision: a/x.bmp and b/x.bmp.
    EXPECT_TRUE(OutputProblems({a, b}, OutputNames({a, b}, "", false, ".bmp")).empty());
    // "-" is exempt from both refusals: it may repeat as an output and may also be an input.
    EXPECT_TRUE(OutputProblems({a, "-"}, {"-", "-"}).empty());
}

TEST_F(OutputProblemsTest, NamesDifferingInCaseCollideWhereTheSystemIgnoresCase) {
    // SetUp creates only the lower-case file.
    const std::string upper = folder_ + "a/X.eps", lower = folder_ + "a/x.eps";
    const Names problems =
        OutputProblems({upper, lower}, OutputNames({upper, lower}, "", false, ".bmp"));
#if defined(_WIN32)
    EXPECT_EQ(problems.size(), 1u);
#else
    EXPECT_TRUE(problems.empty());
#endif
}

}  // namespace
