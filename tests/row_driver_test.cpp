// SPDX-License-Identifier: MIT
// The one row-by-row loop of the host's commands: every row at its place in
// the picture whichever order the page delivers them in, the sink's refusal
// and the plug-in's failure passed on with their operation, and the decode
// stopped whatever ends it.
#include "core/row_driver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "host/images/dib.h"
#include "tests/support/bitmap_reader.h"
#include "tests/support/fixture_builder.h"
#include "tests/support/scripted_host.h"

namespace {

using fixture::Bytes;

// Seven rows at two to a strip make four strips, the last holding a single row, so a decode
// crosses strip ends and a short strip. Only the orientation differs between callers.
Bytes PageEps(uint16_t orientation) {
    fixture::TiffPage page;
    page.width = 9;
    page.height = 7;
    page.rowsPerStrip = 2;
    page.orientation = orientation;
    return fixture::BuildEps({page});
}

// The shared plug-in's entry points, but for a stop that is counted.
int stops = 0;
// Still forwards to the real stop, so the decode does end; only calls made through a
// CountingPlugin are counted.
int32_t QXR_STDCALL CountedStop(QxrDecoder decoder) {
    ++stops;
    return fixture::Plugin().QXR_PageDecodeStop(decoder);
}

struct CountingPlugin : PluginLibrary {
    CountingPlugin() {
// Each entry of the export list becomes a plain pointer copy, the parameter list being dropped.
// The counted stop has to be set after this, or the copy would overwrite it.
#define QXR_COPY(name, params) name = fixture::Plugin().name;
        QXR_EXPORTS(QXR_COPY)
#undef QXR_COPY
        QXR_PageDecodeStop = CountedStop;
        stops = 0;
    }
};

// Keeps each row at the place the driver names; may refuse at the start or
// throw at one row.
struct KeepingSink : RowSink {
    int32_t refuse = QXR_OK;
    // Picture rows count from 0, so -1 matches none and nothing is thrown.
    int32_t throwAt = -1;
    DecodeStartInfo start = {};
    uint32_t stride = 0;
    std::vector<std::vector<uint8_t>> rows;  // from the top
    int finished = 0;

    int32_t Begin(const DecodeStartInfo& info) override {
        start = info;
        stride = BitmapStride(info.width, info.bitsPerPixel);
        // Every row starts empty, so one the driver never puts is later caught by its size.
        rows.assign(size_t(info.height), {});
        return refuse;
    }
    int32_t Put(const DecodeStepInfo& step, int32_t pictureRow) override {
        if (pictureRow == throwAt) throw std::runtime_error("row");
        // The checked at() turns a row outside the picture into an exception instead of a stray
        // write. A row put twice keeps the later bytes.
        rows.at(size_t(pictureRow)).assign(step.row, step.row + stride);
        return QXR_OK;
    }
    int32_t Finish() override {
        ++finished;
        return QXR_OK;
    }
};

TEST(DriveRows, PutsEveryRowAtItsPlaceInEitherOrder) {
    PluginLibrary& plugin = fixture::Plugin();
    std::vector<int32_t> orders;
    for (const uint16_t orientation : {ORIENTATION_TOPLEFT, ORIENTATION_BOTLEFT}) {
        SCOPED_TRACE(orientation);
        const Bytes eps = PageEps(orientation);
        fixture::OpenedImage whole(plugin, eps);
        // The reference comes from a separately opened image, so the two decodes share no decoder.
        const fixture::Decoded want = fixture::DecodeWhole(plugin, whole.decoder());
        ASSERT_EQ(want.result, QXR_OK);

        fixture::OpenedImage image(plugin, eps);
        KeepingSink sink;
        const char* operation = "";
        ASSERT_EQ(DriveRows(plugin, image.decoder(), nullptr, sink, &operation), QXR_OK);
        EXPECT_EQ(sink.finished, 1);
        // Kept to prove at the end that the two pages really arrived in opposite orders; otherwise
        // both passes could exercise the same direction.
        orders.push_back(sink.start.rowOrder);
        ASSERT_EQ(int32_t(sink.rows.size()), want.dib.height());
        for (int32_t y = 0; y < want.dib.height(); ++y) {
            // Must stop the test on a mismatch, since memcmp below reads a full stride from the
            // row.
            ASSERT_EQ(sink.rows[size_t(y)].size(), sink.stride) << "row " << y;
            EXPECT_EQ(memcmp(sink.rows[size_t(y)].data(), want.dib.Row(y), sink.stride), 0)
                << "row " << y;
        }
    }
    EXPECT_EQ(orders, (std::vector<int32_t>{ROWS_TOP_FIRST, ROWS_BOTTOM_FIRST}));
}

TEST(DriveRows, EndsWithTheSinksOrThePluginsCodeAndStopsTheDecode) {
    CountingPlugin plugin;
    {
        SCOPED_TRACE("the sink refuses the page");
        stops = 0;
        fixture::OpenedImage image(plugin, PageEps(ORIENTATION_TOPLEFT));
        KeepingSink sink;
        // Positive, unlike the negative code expected of the plug-in's failure below, so it can
        // only be the sink's own, passed on unchanged.
        sink.refuse = 2;
        const char* operation = "";
        EXPECT_EQ(DriveRows(plugin, image.decoder(), nullptr, sink, &operation), 2);
        EXPECT_STREQ(operation, "decode-start");
        EXPECT_EQ(sink.finished, 0);
        // Checked while the image is still open, so nothing its closing does can enter the count.
        EXPECT_EQ(stops, 1);
    }
    {
        SCOPED_TRACE("the sink throws");
        stops = 0;
        fixture::OpenedImage image(plugin, PageEps(ORIENTATION_TOPLEFT));
        KeepingSink sink;
        // In the middle of seven rows: with the top row first, rows 0 to 2 are kept before the
        // exception.
        sink.throwAt = 3;
        const char* operation = "";
        EXPECT_THROW(DriveRows(plugin, image.decoder(), nullptr, sink, &operation),
                     std::runtime_error);
        EXPECT_EQ(sink.finished, 0);
        EXPECT_EQ(stops, 1);
    }
    {
        SCOPED_TRACE("the rows cannot be read");
        stops = 0;
        // The strip offset is moved to just under 2 GiB, far past the end of this small file, so
        // the headers stay readable and only fetching the rows fails.
        const Bytes tiff = fixture::BuildTiff({fixture::TiffPage{}});
        fixture::OpenedImage image(plugin, fixture::WrapDosEps(fixture::SetLongTag(
                                               tiff, 0, TIFFTAG_STRIPOFFSETS, 0x7FFFFF00u)));
        // The damage must not show at opening, or the failure would not be the row loop's.
        ASSERT_TRUE(image);
        KeepingSink sink;
        const char* operation = "";
        EXPECT_LT(DriveRows(plugin, image.decoder(), nullptr, sink, &operation), 0);
        EXPECT_STREQ(operation, "decode-step");
        EXPECT_EQ(sink.finished, 0);
        EXPECT_EQ(stops, 1);
    }
}

}  // namespace
