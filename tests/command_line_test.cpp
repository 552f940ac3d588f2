// SPDX-License-Identifier: MIT
// The one reader of every command's options: values taken only when a word
// follows, refusals ending the command with status 2, files left to the
// file arguments, and "--" ending the options.
#include "host/commands/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(CommandLine, TakesOptionsAndFilesOrRefusesWithStatusTwo) {
    struct Case {
        std::vector<std::string> args;
        int status;
        bool flag;
        std::string value;
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {{"a.eps", "--flag", "-v", "7", "b.eps"}, 0, true, "7", {"a.eps", "b.eps"}},
        {{"--value", "7"}, 0, false, "7", {}},
        {{"-v", "-1"}, 0, false, "-1", {}},          // the word after is the value, whatever it is
        {{"-v", "x"}, 2, false, "", {}},             // refused by its reader
        {{"a.eps", "-v"}, 2, false, "", {"a.eps"}},  // no word after: needs one
        {{"--unknown"}, 2, false, "", {}},
        {{"--", "--flag", "-v"}, 0, false, "", {"--flag", "-v"}},
        {{"-"}, 0, false, "", {"-"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        bool flag = false;
        std::string value;
        CommandLine line("test", "usage: vellum test\n");
        line.Flag({"--flag"}, [&] { flag = true; });
        line.Value({"-v", "--value"}, "-v takes a number", [&](const std::string& text) {
            if (text.empty() || text == "x") return false;
            value = text;
            return true;
        });
        FileArguments named;
        EXPECT_EQ(line.Parse(c.args, &named), c.status);
        EXPECT_EQ(flag, c.flag);
        EXPECT_EQ(value, c.value);
        if (c.status == 0) {
            EXPECT_EQ(named.files(), c.files);
        }
    }
}

TEST(CommandLine, ARefusalIsOneLineAndWhereHelpIs) {
    const struct {
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {{"-x"}, "vellum test: unknown option -x\n"},
        {{"-v"}, "vellum test: -v needs a value: -v takes a number\n"},
        {{"-v", "x"}, "vellum test: -v takes a number\n"},
    };
    for (const auto& c : cases) {
        CommandLine line("test", "usage: vellum test\n");
        line.Value({"-v"}, "-v takes a number",
                   [](const std::string& text) { return text != "x"; });
        FileArguments named;
        testing::internal::CaptureStderr();
        EXPECT_EQ(line.Parse(c.args, &named), 2);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said + "Try 'vellum --help'.\n");
    }
}

}  // namespace

// Values as people type them, and nothing a typo could make of one.
TEST(CommandLine, WholeNumbersAreDecimalDigitsWithinTheirBounds) {
    const struct {
        const char* text;
        bool taken;
        long value;
    } kCases[] = {{"0", true, 0},   {"7", true, 7},     {"10", true, 10},  {"11", false, 0},
                  {"", false, 0},   {"-1", false, 0},   {"+5", false, 0},  {" 5", false, 0},
                  {"5x", false, 0}, {"0x10", false, 0}, {"1e3", false, 0}, {"007", true, 7}};
    for (const auto& c : kCases) {
        long value = -99;
        EXPECT_EQ(ParseWholeNumber(c.text, 0, 10, &value), c.taken) << '"' << c.text << '"';
        if (c.taken) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}
