// SPDX-License-Identifier: MIT
// A failure told in words from the file's bytes: files that are no EPS
// files, PostScript with nothing to show, headers that lie, previews cut
// short, damaged or refused.
#include "host/previews/failure_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fixture_builder.h"
#include "tests/support/preview_fixtures.h"
#include "vellum/qxr.h"

namespace {

using fixture::Bytes;

// Most files here are a built EPS with one thing bent, or a few bytes of text made by this helper,
// and the tests compare whole sentences, so a changed wording has to be changed here too. A
// literal passed in ends at its first NUL, because it becomes a std::string on the way.
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::string Words(const Bytes& file, int32_t code = QXR_ERR_FORMAT, int32_t page = 0) {
    return FailureWords(file.data(), file.size(), code, page);
}

TEST(FailureWords, SayWhatTheFileIs) {
    fixture::EpsOptions past;
    // The override changes just the header field; the TIFF section stays where it was. 100000 lies
    // past the end of so small a file, and the expected words quote both that offset and the real
    // size.
    past.tiffOffset = 100000;
    const Bytes eps = fixture::BuildEps({fixture::TiffPage()});
    const Bytes pastEnd =
        fixture::BuildEps({fixture::TiffPage()}, fixture::ByteOrder::Little, past);
    Bytes header = eps;
    // Twenty bytes keep the mark and the PostScript and metafile fields, and end just before the
    // TIFF offset at byte 20.
    header.resize(20);
    fixture::EpsOptions cut;
    // Here the offset is right and the length is too long, so the section starts inside the file
    // and ends outside it.
    cut.tiffLength = 100000;
    Bytes noMark = eps;
    // The TIFF is built again from the same page to find where its section starts in eps; the X
    // replaces the first byte of the byte-order mark.
    noMark[fixture::TiffSectionStart(fixture::BuildTiff({fixture::TiffPage()}))] = 'X';
    const struct {
        const char* what;
        Bytes file;
        std::string words;
    } cases[] = {
        {"empty", {}, "the file is empty"},
        {"PDF", Text("%PDF-1.4\n%\xe2\xe3\n1 0 obj\n"), "not an EPS file, but a PDF document"},
        {"PNG", Text("\x89PNG\r\n\x1a\n\0\0\0\rIHDR"), "not an EPS file, but a PNG picture"},
        {"text", Text("just some words\n"), "not an EPS file"},
        {"PostScript", Text("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 9 9\n"),
         "PostScript without any preview"},
        {"PostScript after Ctrl-D", Text("\x04%!PS-Adobe-3.0\n"), "PostScript without any preview"},
        {"metafile", fixture::BuildMetafileEps(),
         "its only preview is a Windows Metafile, which Vellum does not draw"},
        {"header cut", header, "the DOS-EPS header is cut short"},
        {"past the end", pastEnd,
         "the DOS-EPS header points past the end of the file: its TIFF preview at byte 100000, "
         "and the file has " +
             std::to_string(pastEnd.size())},
        {"no byte-order mark", noMark,
         "the TIFF preview is damaged: it does not begin as a TIFF file does"},
    };
    // Each case passes the same code and page, so the differing words can come only from the
    // bytes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Words(c.file), c.words);
    }
    const Bytes longer = fixture::BuildEps({fixture::TiffPage()}, fixture::ByteOrder::Little, cut);
    // Comparing rfind from position 0 with 0 tests for a prefix; the byte number that follows is
    // left open.
    EXPECT_EQ(Words(longer, QXR_ERR_CORRUPT)
                  .rfind("the file is cut short: its TIFF preview should end at byte ", 0),
              0u);
}

TEST(FailureWords, NameTheTroubleOfATiffPage) {
    // Tag 259 is Compression. Only the tag is changed and the strips stay as they were, so the
    // words must come from the directory.
    const Bytes refused = fixture::WrapDosEps(
        fixture::SetShortTag(fixture::BuildTiff({fixture::TiffPage()}), 0, 259, 34925));
    EXPECT_EQ(Words(refused),
              "the TIFF preview is compressed with LZMA, which Vellum does not decode");
    // Tag 339 is SampleFormat, and 3 stands for IEEE floating point.
    const Bytes floats = fixture::WrapDosEps(
        fixture::SetShortTag(fixture::BuildTiff({fixture::TiffPage()}), 0, 339, 3));
    EXPECT_EQ(Words(floats),
              "the TIFF preview has floating-point samples, which Vellum does not show");
    const Bytes two = fixture::BuildEps({fixture::TiffPage(), fixture::TiffPage()});
    // Pages count from 0. The second page is named by its number, while trouble with page 0 is
    // told of the preview as a whole.
    EXPECT_EQ(Words(two, QXR_ERR_CORRUPT, 1), "page 1 is damaged or cut short");
    EXPECT_EQ(Words(two, QXR_ERR_CORRUPT, 0), "the TIFF preview is damaged or cut short");
    // The link leads far past the end, so there is no page 1 to blame and the words fall back to
    // the preview.
    const Bytes loop = fixture::WrapDosEps(
        fixture::SetNextDirectory(fixture::BuildTiff({fixture::TiffPage()}), 0, 0xFFFFFF));
    EXPECT_EQ(Words(loop, QXR_ERR_CORRUPT, 1), "the TIFF preview is damaged");
    EXPECT_EQ(MissingPageWords(2, 1), "page 2 asked for; the preview has 1");
}

}  // namespace
