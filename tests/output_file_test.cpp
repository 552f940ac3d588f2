// SPDX-License-Identifier: MIT

#include "host/output_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/scratch.h"

namespace fs = std::filesystem;

namespace {

class OutputFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ =
            fixture::ScratchPath(std::string("output-") +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::string Contents(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void Put(const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }

    fs::path folder_;
};

TEST_F(OutputFileTest, TargetAppearsOnlyOnCommit) {
    const std::string target = (folder_ / "out.png").string();
    OutputFile out;
    std::string error;
    ASSERT_TRUE(out.Open(target, &error)) << error;
    fputs("picture", out.stream());
    fflush(out.stream());
    // While writing, only the temporary exists, in the target's folder.
    ASSERT_EQ(Names().size(), 1u);
    EXPECT_NE(Names()[0], "out.png");
    EXPECT_EQ(fs::path(out.temporaryPath()).parent_path(), folder_);
    ASSERT_TRUE(out.Commit(&error)) << error;
    EXPECT_EQ(Names(), std::vector<std::string>{"out.png"});
    EXPECT_EQ(Contents(target), "picture");
}

TEST_F(OutputFileTest, CommitReplacesAnExistingFile) {
    const fs::path target = folder_ / "out.bmp";
    Put(target, "old contents, longer than the new");
    OutputFile out;
    std::string error;
    ASSERT_TRUE(out.Open(target.string(), &error)) << error;
    fputs("new", out.stream());
    ASSERT_TRUE(out.Commit(&error)) << error;
    EXPECT_EQ(Contents(target), "new");
    EXPECT_EQ(Names(), std::vector<std::string>{"out.bmp"});
}

TEST_F(OutputFileTest, AbandonedOutputLeavesTheTargetAsItWas) {
    const fs::path target = folder_ / "keep.bmp";
    Put(target, "precious");
    for (const bool explicitly : {true, false}) {
        SCOPED_TRACE(explicitly ? "Abandon()" : "destructor");
        {
            OutputFile out;
            std::string error;
            ASSERT_TRUE(out.Open(target.string(), &error)) << error;
            fputs("half a pic", out.stream());
            if (explicitly) out.Abandon();
        }
        EXPECT_EQ(Contents(target), "precious");
        EXPECT_EQ(Names(), std::vector<std::string>{"keep.bmp"});
    }
}

TEST_F(OutputFileTest, FailuresSayWhyAndLeaveNothing) {
    // A folder in the target's place: the rename fails, the folder stays.
    fs::create_directories(folder_ / "taken" / "inside");
    OutputFile out;
    std::string error;
    ASSERT_TRUE(out.Open((folder_ / "taken").string(), &error)) << error;
    fputs("data", out.stream());
    EXPECT_FALSE(out.Commit(&error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(fs::is_directory(folder_ / "taken" / "inside"));
    EXPECT_EQ(Names(), std::vector<std::string>{"taken"});

    // A folder that does not exist: nothing to open.
    error.clear();
    OutputFile missing;
    EXPECT_FALSE(missing.Open((folder_ / "no such folder" / "x.png").string(), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(Names(), std::vector<std::string>{"taken"});
}

TEST_F(OutputFileTest, DashIsStandardOutput) {
    OutputFile out;
    std::string error;
    ASSERT_TRUE(out.Open("-", &error)) << error;
    EXPECT_EQ(out.stream(), stdout);
    EXPECT_TRUE(out.isStandardOutput());
    EXPECT_TRUE(out.Commit(&error)) << error;
    EXPECT_TRUE(Names().empty());
}

}  // namespace
