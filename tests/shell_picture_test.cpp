// SPDX-License-Identifier: MIT
// What the Explorer provider keeps of a file and the picture it makes of
// it, in the builds where the sanitizers run: the header and TIFF section
// alone give the same picture as the whole file, the PostScript between is
// never read, and the picture is the host's thumbnail.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "host/images/thumbnail.h"
#include "shell/picture.h"
#include "tests/support/catalogue.h"
#include "tests/support/fixture_builder.h"
#include "tests/support/png_reader.h"
#include "tests/support/preview_fixtures.h"
#include "tests/support/scripted_host.h"

namespace {

using fixture::Bytes;

// Reads from `file`, noting the furthest byte asked for before `mark`.
struct Reader {
    // Held by reference, and read() captures this object, so both the bytes and the Reader must
    // outlive the function that is handed out.
    const Bytes& file;
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    ReadAt read() {
        return [this](uint64_t offset, uint8_t* out, size_t count) {
            // Noted as start and one past the end, before the bounds check, so refused reads are
            // on record too.
            ranges.emplace_back(offset, offset + count);
            // Comparing count with what is left avoids an overflowing sum: in 100 bytes, offset 90
            // with count 20 fails because 20 is more than 10. The first test keeps the subtraction
            // from wrapping.
            if (offset > file.size() || count > file.size() - offset) return false;
            memcpy(out, file.data() + offset, count);
            return true;
        };
    }
};

// The picture of the file as the provider reads it, and of the file whole.
struct Both {
    // Result codes of MakeShellPicture; a picture is worth comparing only when its code is QXR_OK.
    int32_t kept, whole;
    ShellPicture keptPicture, wholePicture;
};
Both Pictures(const Bytes& file, int32_t size) {
    Both both;
    Reader reader{file, {}};
    ShellFile kept;
    // A file that does not load has nothing to compare, so both sides get the same failure and
    // ExpectSame accepts it.
    if (!LoadShellFile(reader.read(), file.size(), &kept)) {
        both.kept = both.whole = QXR_ERR_FAILED;
        return both;
    }
    ShellFile whole;
    // The reference side bypasses LoadShellFile and hands over all the bytes, with the other
    // fields at their defaults.
    whole.bytes = file;
    both.kept = MakeShellPicture(kept, size, &both.keptPicture);
    both.whole = MakeShellPicture(whole, size, &both.wholePicture);
    return both;
}

// Failing alike counts as the same, so a test that needs a picture must also check for QXR_OK
// itself.
void ExpectSame(const Both& both) {
    ASSERT_EQ(both.kept, both.whole);
    if (both.kept != QXR_OK) return;
    EXPECT_EQ(both.keptPicture.width, both.wholePicture.width);
    EXPECT_EQ(both.keptPicture.height, both.wholePicture.height);
    EXPECT_TRUE(both.keptPicture.pixels == both.wholePicture.pixels);
}

// The host's thumbnail of the file, as RGB.
std::vector<fixture::Rgb> HostThumbnail(const Bytes& file, int32_t size) {
    // An image that does not open and a written PNG that does not read back both end as an empty
    // vector, which the catalogue test takes as no thumbnail.
    fixture::OpenedImage image(fixture::Plugin(), file);
    if (image.openResult() != QXR_OK) return {};
    const Bytes png = fixture::WrittenFile([&](FILE* out) {
        const char* operation = "";
        std::string error;
        WriteThumbnail(fixture::Plugin(), image.decoder(), size, out, &operation, &error);
    });
    const fixture::PngImage read = fixture::ReadPng(png);
    return read.ok ? read.pixels : std::vector<fixture::Rgb>();
}

class ShellPictureOfCatalogue : public ::testing::TestWithParam<fixture::CatalogueEntry> {};

TEST_P(ShellPictureOfCatalogue, IsTheHostsThumbnailFromTheSectionAlone) {
    const fixture::CatalogueEntry& entry = GetParam();
    Bytes tiff;
    try {
        tiff = fixture::BuildTiff({entry.page}, entry.order);
    } catch (const std::exception&) {
        GTEST_SKIP() << "a layout this libtiff's writer refuses";
    }
    fixture::EpsOptions options;
    // The 5000 filler bytes are far more than the slack of the size check below, so keeping the
    // PostScript would fail it.
    options.postScript = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n" +
                         std::string(5000, '%') + "\nshowpage\n";
    for (const bool tiffFirst : {false, true}) {
        SCOPED_TRACE(tiffFirst ? "TIFF first" : "PostScript first");
        options.tiffFirst = tiffFirst;
        const Bytes eps = fixture::WrapDosEps(tiff, options);
        Reader reader{eps, {}};
        ShellFile kept;
        ASSERT_TRUE(LoadShellFile(reader.read(), eps.size(), &kept));
        EXPECT_TRUE(kept.tiffSection);
        // With the TIFF first, the PostScript lies behind it and the bound makes room for it;
        // otherwise the section and 24 bytes have to do.
        EXPECT_LE(kept.bytes.size(),
                  tiff.size() + 24 + (tiffFirst ? options.postScript.size() : 0));
        if (!tiffFirst) {
            // Past the header, nothing before the section is read.
            for (const auto& range : reader.ranges)
                EXPECT_TRUE(range.second <= 30 || range.first >= eps.size() - tiff.size());
        }
        for (const int32_t size : {96, 256}) {
            const Both both = Pictures(eps, size);
            ExpectSame(both);
            const std::vector<fixture::Rgb> host = HostThumbnail(eps, size);
            // Where the host makes no thumbnail the provider must fail as well, not show something
            // else.
            if (host.empty()) {
                EXPECT_NE(both.kept, QXR_OK);
                continue;
            }
            ASSERT_EQ(both.kept, QXR_OK);
            const ShellPicture& picture = both.keptPicture;
            // The counts must agree before the loop, which indexes the provider's pixels by the
            // host's.
            ASSERT_EQ(host.size(), size_t(picture.width) * size_t(picture.height));
            // The provider stores blue, green, red and alpha, hence the reversed order, and alpha
            // must be opaque throughout.
            for (size_t i = 0; i < host.size(); ++i) {
                const uint8_t* p = &picture.pixels[i * 4];
                ASSERT_TRUE(host[i] == (fixture::Rgb{p[2], p[1], p[0]}) && p[3] == 255)
                    << "pixel " << i << " at " << size;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Catalogue, ShellPictureOfCatalogue,
                         ::testing::ValuesIn(fixture::Catalogue()),
                         [](const ::testing::TestParamInfo<fixture::CatalogueEntry>& info) {
                             return info.param.name;
                         });

// The preview offset in every place a damaged header may put it.
TEST(ShellPicture, AnyPreviewOffsetReadsAsTheWholeFileDoes) {
    fixture::TiffPage page;
    page.width = 40;
    page.height = 30;
    page.samples.assign(40 * 30, 0x5a);
    const Bytes good = fixture::WrapDosEps(fixture::BuildTiff({page}));
    // The header holds the TIFF's offset in bytes 20 to 23, low byte first; the loop below writes
    // its replacements the same way, 30 as 1e 00 00 00.
    const uint32_t real = uint32_t(good[20] | good[21] << 8 | good[22] << 16 | good[23] << 24);
    const uint32_t size = uint32_t(good.size());
    // The values fall inside the header, just after it, on and beside the real offset, around the
    // end of the file and at the largest 32-bit number, where a sum of offset and length could
    // wrap.
    for (const uint32_t offset : {0u, 1u, 4u, 20u, 23u, 24u, 29u, 30u, real - 1, real, real + 1,
                                  size - 2, size - 1, size, size + 1, 0xffffffffu}) {
        SCOPED_TRACE(offset);
        Bytes eps = good;
        for (int k = 0; k < 4; ++k) eps[20 + k] = uint8_t(offset >> (8 * k));
        ExpectSame(Pictures(eps, 96));
    }
    // Cuts on both sides of the offset field's end at 24 and of the header's end at 30, besides
    // the empty file.
    for (const size_t length : {0, 1, 23, 24, 29, 30, 31}) {
        SCOPED_TRACE(length);
        ExpectSame(Pictures(Bytes(good.begin(), good.begin() + length), 96));
    }
}

TEST(ShellPicture, DamagedFilesReadAsTheWholeFileDoes) {
    // The fixed seed repeats the same damage in each run, so a failure can be reproduced.
    std::mt19937 random(7);
    int shown = 0, count = 0;
    for (const fixture::CatalogueEntry& entry : fixture::Catalogue()) {
        Bytes eps;
        try {
            eps = fixture::WrapDosEps(fixture::BuildTiff({entry.page}, entry.order));
        } catch (const std::exception&) {
            continue;
        }
        for (int m = 0; m < 8; ++m) {
            Bytes file = eps;
            // One to six writes at random places; about one file in three is then also cut to a
            // shorter length, possibly to nothing.
            for (int k = 1 + int(random() % 6); k > 0; --k)
                file[random() % file.size()] = uint8_t(random());
            if (random() % 3 == 0) file.resize(random() % file.size());
            const Both both = Pictures(file, 64);
            ExpectSame(both);
            shown += both.kept == QXR_OK;
            ++count;
        }
    }
    EXPECT_GT(count, 0);
    // ExpectSame is content when both sides fail, so without this the test could pass without
    // comparing a single picture.
    EXPECT_GT(shown, 0);
}

// 200 MB of PostScript around a preview: the provider holds its first and
// last lines and the preview's block, and shows what the whole file shows.
TEST(ShellPicture, PreviewsAreFoundWithoutHoldingTheFile) {
    fixture::EpsiOptions options;
    options.width = 40;
    options.height = 20;
    options.values.assign(800, 0);
    // Every third sample differs from the rest, so a shifted or misread preview would not look the
    // same.
    for (size_t i = 0; i < options.values.size(); i += 3) options.values[i] = 255;
    const Bytes epsi = fixture::BuildEpsi(options);
    const std::string text(epsi.begin(), epsi.end());
    const size_t preview = text.find("%%BeginPreview:");
    const std::string before = text.substr(0, preview), rest = text.substr(preview);
    const std::string filler = "0 0 moveto 1 1 lineto stroke\n";
    // Whole lines, about 100 MB before the preview and as much after it.
    const uint64_t fill = (uint64_t(100) << 20) / filler.size() * filler.size();
    // The file is the text before the preview, filler, the preview with what follows it, and
    // filler again. A filler line has 29 bytes, so each fill is 104857591 bytes, the largest
    // multiple within 100 MB.
    const uint64_t size = before.size() + fill + rest.size() + fill;
    // Makes each byte on demand, so the large file never exists in memory. After each part is
    // ruled out, at is counted from the start of the next.
    auto byteAt = [&](uint64_t at) {
        if (at < before.size()) return uint8_t(before[size_t(at)]);
        at -= before.size();
        if (at < fill) return uint8_t(filler[size_t(at % filler.size())]);
        at -= fill;
        if (at < rest.size()) return uint8_t(rest[size_t(at)]);
        return uint8_t(filler[size_t((at - rest.size()) % filler.size())]);
    };
    ShellFile kept;
    ASSERT_TRUE(LoadShellFile(
        [&](uint64_t offset, uint8_t* out, size_t count) {
            for (size_t i = 0; i < count; ++i) out[i] = byteAt(offset + i);
            return true;
        },
        size, &kept));
    EXPECT_LE(kept.bytes.size(), size_t(1) << 20);
    ShellFile small;
    // The same EPSI without the filler is the reference.
    small.bytes = epsi;
    ShellPicture fromKept, fromSmall;
    ASSERT_EQ(MakeShellPicture(kept, 96, &fromKept), QXR_OK);
    ASSERT_EQ(MakeShellPicture(small, 96, &fromSmall), QXR_OK);
    EXPECT_EQ(fromKept.width, fromSmall.width);
    // Equal pixels at an equal width leave no room for a different height.
    EXPECT_TRUE(fromKept.pixels == fromSmall.pixels);
}

TEST(ShellPicture, ReadsNothingOfAFilePastTheLimitOrThatFailsToRead) {
    const Bytes eps = fixture::SampleEps();
    int reads = 0;
    ShellFile kept;
    // A plain PostScript file is scanned, not kept: a huge one costs what
    // its first and last lines do.
    EXPECT_TRUE(LoadShellFile(
        [&](uint64_t, uint8_t* out, size_t count) {
            ++reads;
            // The whole file reads as percent signs without a line end, so there is no preview to
            // find and no picture can come of it, although loading succeeds.
            memset(out, '%', count);
            return true;
        },
        kMaxPreviewBytes + 1, &kept));
    EXPECT_LE(kept.bytes.size(), size_t(1) << 20);
    ShellPicture picture;
    EXPECT_NE(MakeShellPicture(kept, 96, &picture), QXR_OK);
    // The size alone is not enough: when the very first read fails, loading must report it.
    EXPECT_FALSE(
        LoadShellFile([](uint64_t, uint8_t*, size_t) { return false; }, eps.size(), &kept));
}

}  // namespace
