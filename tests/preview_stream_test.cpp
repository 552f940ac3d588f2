// SPDX-License-Identifier: MIT
// The memory stream under libtiff and the diagnostics handler, driven
// directly on a decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "decoder/eps_decoder.h"
#include "tests/support/fixture_builder.h"
#include "tests/support/scripted_host.h"

namespace {

struct Host {
    std::vector<uint32_t> requests;
    uint32_t grants = UINT32_MAX;  // the most the host ever reports
};

int32_t QXR_CDECL Grant(void* userData, uint32_t count, uint32_t* available) {
    Host& host = *static_cast<Host*>(userData);
    host.requests.push_back(count);
    if (available) *available = count < host.grants ? count : host.grants;
    return 1;
}

// The stream of a 100-byte file whose section starts at S = 30.
struct StreamBench : ::testing::Test {
    std::vector<uint8_t> file = std::vector<uint8_t>(100);
    Host host;
    ImageSource source = {};
    PreviewStream stream;
    void SetUp() override {
        for (size_t i = 0; i < file.size(); ++i) file[i] = uint8_t(i);
        source = {0, "f.eps", file.data(), uint32_t(file.size()), Grant, &host};
        stream.source = source;
        stream.sectionOffset = 30;
        stream.sectionSize = 70;
    }
    tmsize_t Read(void* out, tmsize_t n) { return PreviewStream::Read(&stream, out, n); }
    toff_t Seek(int64_t offset, int whence) {
        return PreviewStream::Seek(&stream, toff_t(offset), whence);
    }
};

TEST_F(StreamBench, ReadsAskForTheEndCountedFromTheFileStart) {
    uint8_t out[8];
    ASSERT_EQ(Seek(5, SEEK_SET), 5u);
    ASSERT_EQ(Read(out, 8), 8);
    ASSERT_EQ(host.requests, (std::vector<uint32_t>{30 + 5 + 8}));
    EXPECT_EQ(out[0], 35);
    EXPECT_EQ(stream.position, 13u);
    // Inside what the host reported: no further call.
    ASSERT_EQ(Seek(0, SEEK_SET), 0u);
    ASSERT_EQ(Read(out, 8), 8);
    EXPECT_EQ(host.requests.size(), 1u);
    EXPECT_EQ(out[0], 30);
}

TEST_F(StreamBench, ShortHostGivesShortReadsAndNothingPastIt) {
    host.grants = 40;
    uint8_t out[16];
    memset(out, 0xEE, sizeof out);
    EXPECT_EQ(Read(out, 16), 10);  // bytes 30..39
    EXPECT_EQ(out[9], 39);
    EXPECT_EQ(out[10], 0xEE);
    EXPECT_EQ(Read(out, 4), 0);  // begins at the reported end
    EXPECT_EQ(stream.position, 10u);
}

TEST_F(StreamBench, ReadsStopAtTheEndOfTheFile) {
    host.grants = 1000;  // a host that over-reports
    uint8_t out[16];
    ASSERT_EQ(Seek(-4, SEEK_END), 66u);
    EXPECT_EQ(Read(out, 16), 4);
    EXPECT_EQ(out[3], 99);
    EXPECT_EQ(stream.position, 70u);
    EXPECT_EQ(Read(out, 16), 0);
}

TEST_F(StreamBench, SeeksStayInsideTheSection) {
    struct Case {
        int64_t start, offset;
        int whence;
        uint64_t expected;
    };
    const Case cases[] = {
        {10, 20, SEEK_SET, 20}, {10, 69, SEEK_SET, 69},
        {10, 70, SEEK_SET, 10}, {10, -1, SEEK_SET, 10},
        {10, 5, SEEK_CUR, 15},  {10, -11, SEEK_CUR, 10},
        {10, -10, SEEK_CUR, 0}, {10, -1, SEEK_END, 69},
        {10, 0, SEEK_END, 10},  {10, -70, SEEK_END, 0},
        {10, 1, 7, 10},         {10, int64_t(1) << 32, SEEK_SET, 10},  // no 32-bit wrap to 0
    };
    for (const Case& c : cases) {
        stream.position = uint32_t(c.start);
        EXPECT_EQ(Seek(c.offset, c.whence), c.expected) << c.offset << " whence " << c.whence;
        EXPECT_EQ(stream.position, c.expected);
    }
}

TEST_F(StreamBench, TheOtherProceduresAreInert) {
    uint8_t byte = 0;
    void* base = &byte;
    toff_t size = 123;
    EXPECT_EQ(PreviewStream::Size(&stream), 70u);
    EXPECT_EQ(PreviewStream::Write(&stream, &byte, 1), 0);
    EXPECT_EQ(PreviewStream::Close(&stream), 1);
    EXPECT_EQ(PreviewStream::Map(&stream, &base, &size), 0);
    EXPECT_EQ(base, &byte);
    EXPECT_EQ(size, 123u);
    EXPECT_TRUE(host.requests.empty());
}

std::string Format(const char* module, const char* format, ...) {
    char out[256];
    memset(out, 'X', sizeof out);
    va_list args;
    va_start(args, format);
    FormatDiagnostic(out, module, format, args);
    va_end(args);
    EXPECT_NE(memchr(out, 0, sizeof out), nullptr);
    return out;
}

TEST(Diagnostics, ModuleNameThenTheMessageCutTo255) {
    EXPECT_EQ(Format("a.eps", "Bad value %u for \"%s\" tag", 9u, "Orientation"),
              "a.eps: Bad value 9 for \"Orientation\" tag");
    EXPECT_EQ(Format(nullptr, "x"), ": x");
    // Conversions that Windows' own formatter lacks must not shift the
    // arguments after them.
    EXPECT_EQ(Format("m", "%s: Bad value %f for \"%s\" tag", "f.eps", -1.5, "XResolution"),
              "m: f.eps: Bad value -1.500000 for \"XResolution\" tag");
    EXPECT_EQ(Format("m", "%llu / %s", 1ull << 40, "ok"), "m: 1099511627776 / ok");
    const std::string longText(400, 'y');
    const std::string cut = Format("mod", "%s", longText.c_str());
    EXPECT_EQ(cut.size(), 255u);
    EXPECT_EQ(cut.substr(0, 5), "mod: ");
    const std::string longModule(300, 'm');
    EXPECT_EQ(Format(longModule.c_str(), "z").size(), 255u);
}

#if !defined(_WIN32)
void Listen(const char* text, void* context) {
    static_cast<std::vector<std::string>*>(context)->push_back(text);
}

TEST(Diagnostics, LibraryMessagesReachTheDebuggerThroughTheHandler) {
    std::vector<std::string> heard;
    NativeSetDebugListener(Listen, &heard);
    ImageSource source = {0, nullptr, nullptr, 0, Grant, nullptr};
    EpsDecoder first(&source), second(&source);
    TIFFWarning("TIFFModule", "%d things", 3);
    TIFFError("Other", "broken %s", "badly");
    NativeSetDebugListener(nullptr, nullptr);
    EXPECT_EQ(heard, (std::vector<std::string>{"TIFFModule: 3 things", "Other: broken badly"}));
}

TEST(Diagnostics, EachHandlesMessagesReachTheDebuggerOnceFormattedAsEver) {
    struct Case {
        const char* name;
        std::function<fixture::Bytes(fixture::Bytes)> damage;
        std::string heard;  // one line, exactly once
    };
    const Case cases[] = {
        // Raised inside the open, while libtiff checks the header.
        {"bad version", [](fixture::Bytes t) { return fixture::SetVersion(t, 44); },
         "m.eps: Not a TIFF file, bad version number 44 (0x2c)"},
        // A warning while the directory is read.
        {"unknown tag", [](fixture::Bytes t) { return fixture::SetShortTag(t, 0, 65000, 1); },
         "TIFFReadDirectory: Unknown field with tag 65000 (0xfde8) encountered"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> heard;
        fixture::TiffPage page;
        fixture::ScriptedHost host(fixture::WrapDosEps(c.damage(fixture::BuildTiff({page}))));
        ImageSource source = host.Source("m.eps");
        NativeSetDebugListener(Listen, &heard);
        {
            EpsDecoder decoder(&source);
            ImageInfo info;
            decoder.GetImageInfo(&info);
        }
        NativeSetDebugListener(nullptr, nullptr);
        EXPECT_EQ(std::count(heard.begin(), heard.end(), c.heard), 1)
            << c.name << ": " << ::testing::PrintToString(heard);
    }
}
#endif

}  // namespace
