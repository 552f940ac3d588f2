// SPDX-License-Identifier: MIT
// A file's outcome as --json tells it, from the lines the host prints.
#include "host/batches/file_report.h"

#include <gtest/gtest.h>

namespace {

// ParseFailureLine is given the input and output names along with the text, and splits the line
// into operation, words and code. A line without a code in parentheses gives 0, and text of no
// known shape becomes the words with an empty operation, less its newline.
TEST(FileReport, TakesEachKindOfLineApart) {
    const struct {
        std::string line;
        std::string operation;
        std::string words;
        int32_t code;
    } cases[] = {
        {"a.pdf: not an EPS file (open: QXR_ERR_FORMAT, -6)\n", "open", "not an EPS file", -6},
        {"a.pdf: page 2 asked for; the preview has 1 (page: QXR_ERR_PAGE, -9)\n", "page",
         "page 2 asked for; the preview has 1", -9},
        {"a.pdf: read: Is a directory\n", "read", "Is a directory", 0},
        {"a.pdf: write out/a: b.png: No space left on device\n", "write", "No space left on device",
         0},
        // Another program's words first: the file's own line counts.
        {"Error loading document\na.pdf: the file is empty (open: QXR_ERR_FORMAT, -6)\n", "open",
         "the file is empty", -6},
        {"something else entirely\n", "", "something else entirely", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The output name contains a colon and a space itself, so cutting the write line at the
        // first such pair would leave part of the name in the words.
        const FailureParts parts = ParseFailureLine("a.pdf", "out/a: b.png", c.line);
        EXPECT_EQ(parts.operation, c.operation);
        EXPECT_EQ(parts.words, c.words);
        EXPECT_EQ(parts.code, c.code);
    }
}

TEST(FileReport, WritesOneObjectAFile) {
    // The quote in the file name must come out escaped, and a written file has no error member at
    // all.
    EXPECT_EQ(OutcomeJson("a\"b.eps", "o/a.png", Outcome{"a -> o\n", "", 0}),
              "{\"file\": \"a\\\"b.eps\", \"output\": \"o/a.png\", \"written\": true}");
    // The error's name, code and message are all taken from the printed line.
    EXPECT_EQ(OutcomeJson("x.eps", "x.bmp",
                          Outcome{"", "x.eps: the file is empty (open: QXR_ERR_FORMAT, -6)\n", 1}),
              "{\"file\": \"x.eps\", \"output\": \"x.bmp\", \"written\": false, \"error\": "
              "{\"operation\": \"open\", \"name\": \"QXR_ERR_FORMAT\", \"code\": -6, \"message\": "
              "\"the file is empty\"}}");
}

}  // namespace
