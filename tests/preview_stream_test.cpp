// SPDX-License-Identifier: MIT
// Opening a preview, the memory stream under libtiff and the diagnostics
// handler, driven directly on a decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "decoder/eps_decoder.h"
#include "tests/support/bitmap_reader.h"
#include "tests/support/decoder_probe.h"
#include "tests/support/fixture_builder.h"
#include "tests/support/scripted_host.h"

namespace {

// Checks the layers an open rests on, from the bottom up. Stream tests call the static callbacks
// on a PreviewStream filled in by hand, with Grant as the host that records what it is asked for.
// Diagnostics tests compare exact text, first straight from the formatter, then as a debug
// listener hears it. Open tests run generated EPS files through a scripted host, most of them from
// one table, and compare result codes, host counts or decoded rows. Host counts run from the file
// start but stream positions from the section start, so expected numbers often add the two.
struct Host {
    std::vector<uint32_t> requests;
    uint32_t grants = UINT32_MAX;  // the most the host ever reports
};

// Reports the smaller of the count and `grants`, and returns 1 either way, so a shortfall shows
// only in `available`. With the default limit a request is met exactly, no more.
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
        // Byte i holds i, so a byte read tells its own file offset: stream position 5 is file
        // offset 35 and reads as 35.
        for (size_t i = 0; i < file.size(); ++i) file[i] = uint8_t(i);
        source = {0, "f.eps", file.data(), uint32_t(file.size()), Grant, &host};
        stream.source = source;
        stream.sectionOffset = 30;
        // 30 + 70 = 100: the section ends with the file, and its last byte is at stream position
        // 69.
        stream.sectionSize = 70;
    }
    tmsize_t Read(void* out, tmsize_t n) { return PreviewStream::Read(&stream, out, n); }
    // toff_t is unsigned, so a negative offset reaches the callback wrapped: -4 arrives as 2^64 -
    // 4 and has to be taken as signed again there.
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
    // Ends at 30 + 0 + 8 = 38, below the 43 already reported.
    ASSERT_EQ(Read(out, 8), 8);
    EXPECT_EQ(host.requests.size(), 1u);
    EXPECT_EQ(out[0], 30);
}

TEST_F(StreamBench, ShortHostGivesShortReadsAndNothingPastIt) {
    host.grants = 40;
    uint8_t out[16];
    // The section's values stop at 99, so a 0xEE left in place marks a byte the read did not
    // touch.
    memset(out, 0xEE, sizeof out);
    // Needs the file up to 30 + 16 = 46 but is told 40, which leaves ten bytes from offset 30.
    EXPECT_EQ(Read(out, 16), 10);  // bytes 30..39
    EXPECT_EQ(out[9], 39);
    EXPECT_EQ(out[10], 0xEE);
    EXPECT_EQ(Read(out, 4), 0);  // begins at the reported end
    EXPECT_EQ(stream.position, 10u);
}

TEST_F(StreamBench, ReadsStopAtTheEndOfTheFile) {
    // A read of 16 at position 66 would end at 30 + 66 + 16 = 112, and this host would confirm
    // that count. The stream's own bounds have to stop it at 100.
    host.grants = 1000;  // a host that over-reports
    uint8_t out[16];
    ASSERT_EQ(Seek(-4, SEEK_END), 66u);
    EXPECT_EQ(Read(out, 16), 4);
    EXPECT_EQ(out[3], 99);
    EXPECT_EQ(stream.position, 70u);
    EXPECT_EQ(Read(out, 16), 0);
}

// A seek is accepted for targets 0 to 69. Any other target, or an unknown whence, leaves the
// position alone and returns it. A read can leave the position at 70, but a seek to 70 is refused,
// even as SEEK_END with offset 0.
TEST_F(StreamBench, SeeksStayInsideTheSection) {
    struct Case {
        int64_t start, offset;
        int whence;
        uint64_t expected;
    };
    // All rows start at 10 and no accepted seek lands there, so an expected 10 means refused: 10 -
    // 11 = -1 stays at 10, while 10 - 10 = 0 moves.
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

TEST_F(StreamBench, LibtiffSeesTheSectionNotTheFile) {
    // The size must be known before any byte has arrived, so answering it may not cost a host
    // call.
    EXPECT_EQ(PreviewStream::Size(&stream), 70u);
    EXPECT_TRUE(host.requests.empty());
}

// Turns variable arguments into the va_list FormatDiagnostic takes. The buffer is filled with 'X'
// first, so the zero that memchr finds was written by the formatter and was not there by chance.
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
    // A null module counts as an empty name, and the separator stays.
    EXPECT_EQ(Format(nullptr, "x"), ": x");
    // Conversions that Windows' own formatter lacks must not shift the
    // arguments after them.
    EXPECT_EQ(Format("m", "%s: Bad value %f for \"%s\" tag", "f.eps", -1.5, "XResolution"),
              "m: f.eps: Bad value -1.500000 for \"XResolution\" tag");
    // 2^40 does not fit in 32 bits. A formatter that took %llu for a 32-bit value would print a
    // wrong number and could hand %s the wrong argument.
    EXPECT_EQ(Format("m", "%llu / %s", 1ull << 40, "ok"), "m: 1099511627776 / ok");
    // "mod: " and 400 letters make 405 characters; 255 of them and the terminator fill the
    // 256-byte buffer.
    const std::string longText(400, 'y');
    const std::string cut = Format("mod", "%s", longText.c_str());
    EXPECT_EQ(cut.size(), 255u);
    EXPECT_EQ(cut.substr(0, 5), "mod: ");
    // Here the name alone is too long, so the limit has to cover the prefix as well as the
    // message.
    const std::string longModule(300, 'm');
    EXPECT_EQ(Format(longModule.c_str(), "z").size(), 255u);
}

#if !defined(_WIN32)
// Copies the text into the vector behind `context`, so the tests keep no pointer to the caller's
// buffer.
void Listen(const char* text, void* context) {
    static_cast<std::vector<std::string>*>(context)->push_back(text);
}

TEST(Diagnostics, LibraryMessagesReachTheDebuggerThroughTheHandler) {
    std::vector<std::string> heard;
    NativeSetDebugListener(Listen, &heard);
    ImageSource source = {0, nullptr, nullptr, 0, Grant, nullptr};
    // libtiff's plain TIFFWarning and TIFFError go through process-wide handlers. With two
    // decoders alive, a message must still arrive once, not once per decoder.
    EpsDecoder first(&source), second(&source);
    TIFFWarning("TIFFModule", "%d things", 3);
    TIFFError("Other", "broken %s", "badly");
    // The listener holds a pointer to `heard`, so it is removed before that vector goes out of
    // scope.
    NativeSetDebugListener(nullptr, nullptr);
    EXPECT_EQ(heard, (std::vector<std::string>{"TIFFModule: 3 things", "Other: broken badly"}));
}

TEST(Diagnostics, EachHandlesMessagesReachTheDebuggerOnceFormattedAsEver) {
    struct Case {
        const char* name;
        std::function<fixture::Bytes(fixture::Bytes)> damage;
        std::string heard;  // one line, exactly once
    };
    // Version 44 is neither 42 for classic TIFF nor 43 for BigTIFF, so libtiff refuses the header.
    // The unknown tag brings a warning instead.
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
            // The inner block destroys the decoder while the listener is still set, so a repeat of
            // the message on closing would be counted too.
            EpsDecoder decoder(&source);
            ImageInfo info;
            decoder.GetImageInfo(&info);
        }
        NativeSetDebugListener(nullptr, nullptr);
        // Other messages may be heard as well; the count is of this exact line.
        EXPECT_EQ(std::count(heard.begin(), heard.end(), c.heard), 1)
            << c.name << ": " << ::testing::PrintToString(heard);
    }
}
#endif

using fixture::Bytes;
using fixture::TiffPage;
using Probe = fixture::DecoderProbe;

TiffPage Page() {
    TiffPage page;
    page.width = 20;
    page.height = 10;
    return page;
}

Bytes Eps(const TiffPage& page) { return fixture::BuildEps({page}); }

// `file` is a callable, so the bytes are built when the test runs and not while the table is being
// initialised.
struct OpenCase {
    const char* name;
    std::function<Bytes()> file;
    fixture::HostScript script = {};
    int32_t result = 0;
};

// Works on a copy that does not grow: `at` plus the number of new bytes must stay within the file.
Bytes Rewritten(const Bytes& eps, size_t at, std::initializer_list<uint8_t> bytes) {
    Bytes out = eps;
    size_t i = at;
    for (uint8_t b : bytes) out[i++] = b;
    return out;
}

Bytes WithOffset(uint32_t offset) {
    fixture::EpsOptions options;
    options.tiffOffset = offset;
    return fixture::WrapDosEps(fixture::BuildTiff({Page()}), options);
}

class OpenTable : public ::testing::TestWithParam<OpenCase> {};

// Also compares the stream's record of arrived bytes with the host's own count, for failed opens
// as well as good ones.
TEST_P(OpenTable, FindsThePreviewOrSaysWhy) {
    const OpenCase& c = GetParam();
    Probe probe(c.file(), c.script);
    EXPECT_EQ(probe.result, c.result) << QxrResultName(probe.result);
    // Nothing beyond what the host reported was needed to decide.
    EXPECT_EQ(probe.decoder.Stream().available, probe.host.served());
}

// Built at the first call and shared by reference, so a case that wants other bytes has to copy
// it, as Rewritten does.
const Bytes& Sample() {
    static const Bytes eps = Eps(Page());
    return eps;
}

// QXR_ERR_CORRUPT stands for failures before libtiff gets the stream: fewer than 24 header bytes,
// an offset without room for the two-byte order mark, or a wrong mark. QXR_ERR_FORMAT stands for a
// good mark followed by something libtiff cannot open. So a host that stops at section start + 1
// gives the first, and one that stops at + 8, with the TIFF header complete but no directory,
// gives the second.
const OpenCase kOpenCases[] = {
    {"Opens", [] { return Sample(); }, {}, QXR_OK},
    {"OpensInOneByteChunks",
     [] { return Sample(); },
     {1, fixture::ChunkPolicy::UntilCovered},
     QXR_OK},
    {"NoPreviewOffsetZero", [] { return WithOffset(0); }, {}, QXR_ERR_CORRUPT},
    {"OffsetAtFileSize", [] { return WithOffset(uint32_t(Sample().size())); }, {}, QXR_ERR_CORRUPT},
    {"OffsetAtLastByte",
     [] { return WithOffset(uint32_t(Sample().size() - 1)); },
     {},
     QXR_ERR_CORRUPT},
    {"OffsetFarBeyond", [] { return WithOffset(0xFFFFFFF0u); }, {}, QXR_ERR_CORRUPT},
    {"ShorterThanTheHeader",
     [] { return Bytes(Sample().begin(), Sample().begin() + 23); },
     {},
     QXR_ERR_CORRUPT},
    {"NoByteOrderMark",
     [] {
         // The TIFF is built again just to find where its section starts, so it must use the same
         // page as Sample(). "IM" mixes the two valid marks, "II" and "MM".
         return Rewritten(Sample(), fixture::TiffSectionStart(fixture::BuildTiff({Page()})),
                          {'I', 'M'});
     },
     {},
     QXR_ERR_CORRUPT},
    {"WrongTiffVersion",
     [] { return fixture::WrapDosEps(fixture::SetVersion(fixture::BuildTiff({Page()}), 43)); },
     {},
     QXR_ERR_FORMAT},
    {"FieldsNotReadMayHoldAnything",
     [] {
         fixture::EpsOptions options;
         options.mark = {1, 2, 3, 4};
         options.postScriptOffset = 0xDEADBEEF;
         options.postScriptLength = 7;
         options.metafileOffset = 0xFFFFFFFF;
         // Three bytes could not hold even a TIFF header, so a successful open shows that this
         // field does not limit the section.
         options.tiffLength = 3;
         options.checksum = 0x1234;
         return fixture::WrapDosEps(fixture::BuildTiff({Page()}), options);
     },
     {},
     QXR_OK},
    {"TiffSectionFirst",
     [] {
         fixture::EpsOptions options;
         options.tiffFirst = true;
         return fixture::WrapDosEps(fixture::BuildTiff({Page()}, fixture::ByteOrder::Big), options);
     },
     {},
     QXR_OK},
    {"HostStopsInsideTheHeader",
     [] { return Sample(); },
     {0, fixture::ChunkPolicy::UntilCovered, 20},
     QXR_ERR_CORRUPT},
    {"HostStopsBeforeTheByteOrderMark",
     [] { return Sample(); },
     {0, fixture::ChunkPolicy::UntilCovered,
      uint32_t(fixture::TiffSectionStart(fixture::BuildTiff({Page()})) + 1)},
     QXR_ERR_CORRUPT},
    {"HostStopsInsideTheDirectory",
     [] { return Sample(); },
     {0, fixture::ChunkPolicy::UntilCovered,
      uint32_t(fixture::TiffSectionStart(fixture::BuildTiff({Page()})) + 8)},
     QXR_ERR_FORMAT},
    {"DirectoryChainLoopsBack",
     [] {
         return fixture::WrapDosEps(fixture::LoopDirectories(fixture::BuildTiff({Page(), Page()})));
     },
     {},
     QXR_OK},
};

INSTANTIATE_TEST_SUITE_P(Files, OpenTable, ::testing::ValuesIn(kOpenCases),
                         [](const ::testing::TestParamInfo<OpenCase>& info) {
                             // googletest makes these part of the test names, so they must be
                             // unique and hold no spaces or punctuation.
                             return std::string(info.param.name);
                         });

TEST(OpenPreview, LoopedChainCountsEachPageOnce) {
    Probe probe(
        fixture::WrapDosEps(fixture::LoopDirectories(fixture::BuildTiff({Page(), Page()}))));
    ASSERT_EQ(probe.result, QXR_OK);
    // The directory walk has to stop at a directory it has already met; following the loop would
    // count pages again.
    EXPECT_EQ(probe.info.pageCount, 2);
}

TEST(OpenPreview, AsksBeforeReadingAndCountsFromTheFileStart) {
    const Bytes tiff = fixture::BuildTiff({Page()});
    const uint32_t start = fixture::TiffSectionStart(tiff);
    fixture::HostScript script;
    script.chunk = 1;  // every request is covered exactly, so its count shows
    Probe probe(fixture::WrapDosEps(tiff), script);
    ASSERT_EQ(probe.result, QXR_OK);
    const std::vector<uint32_t> counts = probe.host.StreamCounts();
    ASSERT_GE(counts.size(), 3u);
    // The TIFF offset is the four-byte field at 20, so 20 + 4 = 24 bytes are enough to find the
    // section.
    EXPECT_EQ(counts[0], 24u);
    EXPECT_EQ(counts[1], start + 2);
    EXPECT_EQ(counts[2], start + 8);  // the TIFF header, read by the library
    for (uint32_t count : counts) EXPECT_GT(count, 0u);
}

// libtiff measures the name it is given at open, so a null one has to be replaced before it gets
// there.
TEST(OpenPreview, NamelessSourceOpens) {
    fixture::ScriptedHost host(Sample());
    ImageSource source = host.Source(nullptr);
    EpsDecoder decoder(&source);
    ImageInfo info;
    EXPECT_EQ(decoder.GetImageInfo(&info), QXR_OK);
}

// The host's buffer has room for the whole file from the start, whatever has
// arrived: rows must come only from the bytes the host reported, so libtiff
// reads through the stream and never maps the buffer, nor writes to it.
TEST(OpenPreview, LibtiffNeverMapsTheHostsBuffer) {
    TiffPage page = Page();
    page.height = 40;
    // 40 rows in strips of 4 make ten strips, of which the last is held back below.
    page.rowsPerStrip = 4;
    const Bytes eps = fixture::WrapDosEps(fixture::DirectoriesFirst(fixture::BuildTiff({page})));
    const uint32_t section = fixture::EpsHeaderField(eps, 20);
    uint32_t lastStripAt;
    {
        fixture::MemoryTiff tiff(Bytes(eps.begin() + section, eps.end()));
        // Strip offsets inside the TIFF count from its own start; adding `section` turns them into
        // file offsets for the host.
        lastStripAt =
            section + uint32_t(TIFFGetStrileOffset(tiff.get(), TIFFNumberOfStrips(tiff.get()) - 1));
    }
    fixture::HostScript script;
    script.stopAt = lastStripAt + 1;
    fixture::OpenedImage image(fixture::Plugin(), eps, script);
    ASSERT_EQ(image.openResult(), QXR_OK);
    // One byte of the last strip has arrived, yet the buffer has room for all of it. A decode that
    // took rows straight from the buffer could succeed here, so failure is the proof.
    EXPECT_NE(fixture::DecodeWhole(fixture::Plugin(), image.decoder()).result, QXR_OK);
    image.host().script.stopAt = UINT32_MAX;
    const fixture::Decoded whole = fixture::DecodeWhole(fixture::Plugin(), image.decoder());
    EXPECT_EQ(whole.result, QXR_OK);
    const uint32_t served = image.host().served();
    EXPECT_GT(served, lastStripAt);
    EXPECT_TRUE(std::equal(eps.begin(), eps.begin() + served, image.host().buffer()));
}

}  // namespace
