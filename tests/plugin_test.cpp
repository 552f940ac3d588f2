// SPDX-License-Identifier: MIT
// The entry points and description records, through the real library.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <process.h>
#else
#include <malloc.h>
#include <unistd.h>
#endif

#include "host/session/plugin_library.h"
#include "tests/support/fixture_builder.h"
#include "tests/support/scripted_host.h"
#include "vellum/version.h"

namespace {

// A private copy of the library, loaded fresh: other tests keep the
// library itself loaded, and its records as they left them.
struct FreshPlugin : ::testing::Test {
    // Loaded by SetUp from the file named in copy and unloaded by TearDown before that file is
    // removed. Its members are the library's entry points, so they can be called only between the
    // two.
    PluginLibrary plugin;
    std::string copy;
    void SetUp() override {
        // Counts up through the process, so two cases in one process never share a file name. A
        // name used twice could overwrite a copy or hand back a module that is already loaded.
        static int serial = 0;
        const std::string original = DefaultPluginPath();
        // The name is split at its last dot so that the copy keeps the extension: "dir/vellum.dll"
        // becomes "dir/vellum-fresh4711-1.dll" in process 4711. The path must hold a dot, as
        // substr throws when given npos.
        const size_t dot = original.find_last_of('.');
        // Named for the process too: each case may run in a process of its own.
#if defined(_WIN32)
        const int process = _getpid();
#else
        const int process = int(getpid());
#endif
        copy = original.substr(0, dot) + "-fresh" + std::to_string(process) + "-" +
               std::to_string(++serial) + original.substr(dot);
        FILE* in = fopen(original.c_str(), "rb");
        // A fatal failure in SetUp makes GoogleTest skip the test body, but TearDown still runs.
        ASSERT_NE(in, nullptr);
        FILE* out = fopen(copy.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        char block[65536];
        size_t got;
        while ((got = fread(block, 1, sizeof block, in)) > 0) fwrite(block, 1, got, out);
        fclose(in);
        // Closing the file writes out what stdio still buffers. Load has to come after it, or it
        // could see a library with its end missing.
        fclose(out);
        std::string error;
        ASSERT_TRUE(plugin.Load(copy, &error)) << error;
    }
    void TearDown() override {
        // Unloading comes first because Windows does not delete the file of a loaded module. A
        // test that has already called Unload itself comes through here a second time.
        plugin.Unload();
        remove(copy.c_str());
    }
};

// Collects what the library asks of the host. The two vectors grow together, so index i in both
// describes the same call.
struct CallLog {
    std::vector<uint32_t> counts;
    std::vector<bool> withAvailable;
    // The callback's return value for the whole log. The default 1 lets the library go on, and 0
    // refuses.
    int32_t answer = 1;
};

// Finds its log through the userData pointer that the test puts into the ImageSource, so the log
// must outlive the open call. The library may pass a null available, which is recorded and then
// left alone. Otherwise the answer is that 0 bytes are there.
int32_t QXR_CDECL LoggingCallback(void* userData, uint32_t count, uint32_t* available) {
    CallLog& log = *static_cast<CallLog*>(userData);
    log.counts.push_back(count);
    log.withAvailable.push_back(available != nullptr);
    if (available) *available = 0;
    return log.answer;
}

// Copies the four bytes out instead of casting the pointer, so the offset need not be aligned. The
// value is read in the machine's own byte order.
uint32_t Read32(const void* base, size_t offset) {
    uint32_t v;
    memcpy(&v, static_cast<const uint8_t*>(base) + offset, 4);
    return v;
}

TEST_F(FreshPlugin, RecordsAreZeroUntilInit) {
    // Starts as neither null nor a real record, so a null seen afterwards can only have been
    // written by the call.
    PlugInInfo* info = reinterpret_cast<PlugInInfo*>(1);
    EXPECT_EQ(plugin.QXR_GetPlugInInfo(&info), QXR_OK);
    ASSERT_NE(info, nullptr);
    // The whole record is compared as raw bytes, padding included, so a field that is filled in
    // too early shows up without being named here.
    const std::vector<uint8_t> zero(sizeof(PlugInInfo), 0);
    EXPECT_EQ(memcmp(info, zero.data(), sizeof(PlugInInfo)), 0);
}

TEST_F(FreshPlugin, OpenBeforeInitAnswersFailedAndLeavesTheHandle) {
    CallLog log;
    // The source has neither bytes nor a size. That does not matter here, because the call has to
    // fail before it looks at the source or asks the callback.
    ImageSource source = {0, "x.eps", nullptr, 0, LoggingCallback, &log};
    // A made-up handle that must come back untouched. After QXR_Init a refused open behaves
    // differently and sets the handle to null, as ProbeRefusalMeansNoDecoder checks.
    QxrDecoder out = reinterpret_cast<QxrDecoder>(0x1234);
    EXPECT_EQ(plugin.QXR_OpenImage(&source, &out), QXR_ERR_FAILED);
    EXPECT_EQ(out, reinterpret_cast<QxrDecoder>(0x1234));
    EXPECT_TRUE(log.counts.empty());
}

TEST_F(FreshPlugin, InitFillsTheRecordsTheSameEveryTime) {
    // The second round calls QXR_Init on records that are already filled. Anything that adds up
    // instead of being set, such as formatCount going from 1 to 2, fails there.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(plugin.QXR_Init(nullptr), QXR_OK);
        PlugInInfo* info = nullptr;
        ASSERT_EQ(plugin.QXR_GetPlugInInfo(&info), QXR_OK);
        EXPECT_EQ(info->unused, 0u);
        EXPECT_EQ(info->version, 100u);
        EXPECT_STREQ(info->description, "EPS Image Import Library");
        EXPECT_EQ(info->flags, 0u);
        ASSERT_EQ(info->formatCount, 1u);
        const FormatInfo* format = info->formats;
        ASSERT_NE(format, nullptr);
        EXPECT_EQ(format->kind, 1u);
        // The code is checked as bytes in memory and then as a number. 'E', 'P', 'S' and 0 are
        // 0x45, 0x50, 0x53 and 0x00, lowest byte first, which gives 0x00535045 on a little-endian
        // machine.
        EXPECT_EQ(memcmp(&format->formatCode, "EPS\0", 4), 0);
        EXPECT_EQ(format->formatCode, 0x00535045u);
        EXPECT_STREQ(format->description, "Encapsulated PostScript");
        // Compares all eight bytes, so the five after the letters must be zero too. A string
        // comparison would stop at the first zero.
        EXPECT_EQ(memcmp(format->shortName, "EPS\0\0\0\0\0", 8), 0);
        EXPECT_STREQ(format->extension, "EPS");
        EXPECT_EQ(memcmp(format->typeName, "EPS\0\0\0\0\0", 8), 0);
        EXPECT_EQ(format->hostValue, 0x00A0C8FFu);
        EXPECT_EQ(format->flags, 0u);
        EXPECT_EQ(format->unused, 0u);
#if defined(_WIN32) && !defined(_WIN64)
        // The host reads the records by offset.
        EXPECT_EQ(Read32(info, 4), 100u);
        // These offsets hold only where pointers take four bytes, which is why the block is
        // limited to 32-bit Windows. A field added or widened ahead of formatCount would move it
        // away from 52.
        EXPECT_EQ(Read32(info, 52), 1u);
        // The cast to 32 bits loses nothing here, because a pointer is just that wide in this
        // build.
        EXPECT_EQ(Read32(info, 56), uint32_t(uintptr_t(format)));
        EXPECT_EQ(Read32(format, 4), 0x00535045u);
        EXPECT_EQ(Read32(format, 56), uint32_t(uintptr_t(format->extension)));
        EXPECT_EQ(Read32(format, 68), 0x00A0C8FFu);
        EXPECT_STREQ(reinterpret_cast<const char*>(format) + 8, "Encapsulated PostScript");
        EXPECT_STREQ(reinterpret_cast<const char*>(info) + 8, "EPS Image Import Library");
#else
        (void)Read32;
#endif
    }
}

#if defined(_WIN32)
TEST_F(FreshPlugin, StringResourcesLoadFromTheModule) {
    char text[64];
    // The handle is that of the fresh copy, so the strings come from its own resources and not
    // from those of the test program.
    HMODULE module = static_cast<HMODULE>(plugin.module);
    // LoadStringA returns the number of characters without the terminating null, 24 for this text,
    // and 0 when the string is missing.
    EXPECT_EQ(LoadStringA(module, 1, text, sizeof text), 24);
    EXPECT_STREQ(text, "EPS Image Import Library");
    EXPECT_EQ(LoadStringA(module, 2, text, sizeof text), 23);
    EXPECT_STREQ(text, "Encapsulated PostScript");
}

TEST_F(FreshPlugin, VersionResourceNamesVellum) {
    char path[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(static_cast<HMODULE>(plugin.module), path, MAX_PATH), 0u);
    DWORD ignored = 0;
    // A size of 0 means that the file has no version resource. The assertion below then ends the
    // test before an empty buffer is used.
    const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    ASSERT_GT(size, 0u);
    std::vector<uint8_t> data(size);
    ASSERT_TRUE(GetFileVersionInfoA(path, 0, size, data.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // VerQueryValueA hands back pointers into data, not copies, so data must live as long as fixed
    // and the strings read further down. The lone backslash asks for the root block with the fixed
    // numbers.
    ASSERT_TRUE(VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    // The project's one version, as project() sets it.
    const DWORD numbers[] = {VELLUM_VERSION_NUMBERS};
    const DWORD high = numbers[0] << 16 | numbers[1], low = numbers[2] << 16 | numbers[3];
    EXPECT_EQ(fixed->dwFileVersionMS, high);
    EXPECT_EQ(fixed->dwFileVersionLS, low);
    EXPECT_EQ(fixed->dwProductVersionMS, high);
    EXPECT_EQ(fixed->dwProductVersionLS, low);
    EXPECT_EQ(fixed->dwFileType, DWORD(VFT_DLL));
    EXPECT_EQ(fixed->dwFileOS, DWORD(VOS_NT_WINDOWS32));
    // Only the flag bits named in the mask are valid, so the others are cleared before the
    // comparison.
    EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, 0u);
    struct Entry {
        const char* name;
        const char* value;
    };
    const Entry entries[] = {
        {"FileDescription", "Vellum"},
        {"InternalName", "Vellum"},
        {"ProductName", "Vellum"},
        {"FileVersion", VELLUM_VERSION_TEXT},
        {"ProductVersion", VELLUM_VERSION_TEXT},
        {"CompanyName", "Vellum project"},
        {"OriginalFilename", "vellum.dll"},
        {"Comments", ""},
        {"LegalTrademarks", ""},
        {"PrivateBuild", ""},
        {"SpecialBuild", ""},
    };
    for (const Entry& entry : entries) {
        // The middle part of the key picks one language and code page block of the string table.
        // The entries have to be in that block to be found.
        const std::string key = std::string("\\StringFileInfo\\040904b0\\") + entry.name;
        char* value = nullptr;
        length = 0;
        // Entries that are expected to be empty must still exist, because a missing key makes the
        // query itself fail.
        ASSERT_TRUE(
            VerQueryValueA(data.data(), key.c_str(), reinterpret_cast<void**>(&value), &length))
            << entry.name;
        // With a length of 0 the pointer is not read at all, and the entry counts as an empty
        // string.
        EXPECT_STREQ(length ? value : "", entry.value) << entry.name;
    }
    char* copyright = nullptr;
    ASSERT_TRUE(VerQueryValueA(data.data(), "\\StringFileInfo\\040904b0\\LegalCopyright",
                               reinterpret_cast<void**>(&copyright), &length));
    // The length counts the terminating null, so more than 1 means at least one real character.
    // The wording is left open.
    EXPECT_GT(length, 1u);
}
#endif

// What `vellum --version` reports: the version in the module's resource,
// the project's, for each loaded copy on its own.
TEST_F(FreshPlugin, ReportsTheProjectsVersionFromItsResource) {
    // The shared library stays loaded beside the fresh copy, so a version kept in one place for
    // both would show up below.
    PluginLibrary& shared = fixture::Plugin();
    EXPECT_EQ(plugin.Version(), VELLUM_VERSION);
    EXPECT_EQ(shared.Version(), VELLUM_VERSION);
    plugin.Unload();
    // Once unloaded, a copy answers with an empty string and not with the version it reported
    // before.
    EXPECT_EQ(plugin.Version(), "");
    EXPECT_EQ(shared.Version(), VELLUM_VERSION) << "unloading a copy took the other's version";
}

// Adds QXR_Init to the fresh library, for tests that need opens to get as far as the source. The
// base SetUp must run first, since loading is what makes QXR_Init callable.
struct InitialisedPlugin : FreshPlugin {
    void SetUp() override {
        FreshPlugin::SetUp();
        ASSERT_EQ(plugin.QXR_Init(nullptr), QXR_OK);
    }
};

TEST_F(InitialisedPlugin, ProbeRefusalMeansNoDecoder) {
    CallLog log;
    log.answer = 0;
    const uint8_t bytes[64] = {};
    ImageSource source = {0, "x.eps", bytes, sizeof bytes, LoggingCallback, &log};
    // Starts as a made-up handle, so the null expected below proves that the refused open wrote to
    // it.
    QxrDecoder out = reinterpret_cast<QxrDecoder>(0x1234);
    EXPECT_EQ(plugin.QXR_OpenImage(&source, &out), QXR_ERR_FORMAT);
    EXPECT_EQ(out, nullptr);
    // Only the probe: a decoder would have gone on to ask for the header.
    ASSERT_EQ(log.counts.size(), 1u);
    // The probe asks for two bytes and passes no pointer for the available count.
    EXPECT_EQ(log.counts[0], 2u);
    EXPECT_FALSE(log.withAvailable[0]);
}

TEST_F(InitialisedPlugin, CloseOfNullAnswersZero) {
    // A refused open leaves a null handle, so a caller may close whatever it got without testing
    // it first.
    EXPECT_EQ(plugin.QXR_CloseImage(nullptr), QXR_OK);
}

#if !defined(_WIN32)
TEST_F(InitialisedPlugin, FailedOpensLeaveNothingAllocated) {
    // A file the library refuses, one without a preview, one the host cannot serve.
    std::vector<uint8_t> refused(64, 0);
    // In a DOS-EPS header the four bytes from 20 on are the TIFF offset, lowest byte first. 30
    // points just past the 30-byte header, where the next line puts a TIFF start with version 43
    // instead of 42.
    refused[20] = 30;
    memcpy(refused.data() + 30, "II\x2b\x00\x08\x00\x00\x00", 8);  // a wrong version
    std::vector<uint8_t> noPreview(64, 0);
    const std::vector<uint8_t>* files[] = {&refused, &noPreview};
    // One call makes four opens, two files with two callback answers. They all have to fail, so
    // there is no decoder to close.
    auto attempt = [&] {
        for (const std::vector<uint8_t>* file : files) {
            // With 0 the callback refuses outright. With 1 the library gets further into the file
            // before it fails, so other cleanup paths run.
            for (int32_t answer : {0, 1}) {
                CallLog log;
                log.answer = answer;
                ImageSource source = {
                    0,
                    "x.eps",
                    file->data(),
                    uint32_t(file->size()),
                    [](void* user, uint32_t count, uint32_t* available) -> int32_t {
                        // Uses only the answer from the log and adds nothing to its vectors. The
                        // lambda captures nothing, which is what lets it be passed as a plain
                        // function pointer.
                        CallLog& l = *static_cast<CallLog*>(user);
                        if (available) *available = 64;
                        (void)count;
                        return l.answer;
                    },
                    &log};
                QxrDecoder out = nullptr;
                EXPECT_EQ(plugin.QXR_OpenImage(&source, &out), QXR_ERR_FORMAT);
                EXPECT_EQ(out, nullptr);
            }
        }
    };
    attempt();  // the first round may set up the library's own state
    // The count of bytes in use on the glibc heap, taken after the first round so that allocations
    // made once and kept are already in it.
    const size_t before = mallinfo2().uordblks;
    // Fifty rounds make 200 opens, so even a small block lost in one of the paths adds up to a
    // clear difference.
    for (int i = 0; i < 50; ++i) attempt();
    EXPECT_EQ(mallinfo2().uordblks, before);
}
#endif

TEST(OpenImage, ThroughTheLibraryEveryFailureIsFormat) {
    std::string error;
    PluginLibrary* plugin = fixture::SharedPlugin(&error);
    ASSERT_NE(plugin, nullptr) << error;
    fixture::TiffPage page;
    page.width = 20;
    page.height = 10;
    const fixture::Bytes tiff = fixture::BuildTiff({page});
    // An offset of 0 in the header stands for a file without a TIFF preview, even though
    // WrapDosEps is given the TIFF bytes.
    fixture::EpsOptions noPreview;
    noPreview.tiffOffset = 0;
    for (const fixture::Bytes& file : {fixture::WrapDosEps(tiff, noPreview),
                                       fixture::WrapDosEps(fixture::SetVersion(tiff, 43))}) {
        fixture::OpenedImage image(*plugin, file);
        EXPECT_EQ(image.openResult(), QXR_ERR_FORMAT);
        EXPECT_FALSE(image);
    }
    // The same TIFF, wrapped without changes, does open. This shows that the two refusals above
    // come from the missing offset and the changed version.
    fixture::OpenedImage image(*plugin, fixture::WrapDosEps(tiff));
    ASSERT_EQ(image.openResult(), QXR_OK);
    // Stopping is accepted although this test has not started a page decode.
    EXPECT_EQ(plugin->QXR_PageDecodeStop(image.decoder()), QXR_OK);
}

// Files written by other programs, when the shared folder is there.
TEST(RealFiles, OpenWithTheirPageSizes) {
    std::string error;
    PluginLibrary* plugin = fixture::SharedPlugin(&error);
    ASSERT_NE(plugin, nullptr) << error;
    const std::string folder = std::string(VELLUM_SOURCE_DIR) + "/../shared/fixtures/real/";
    struct Case {
        const char* file;
        int32_t result, width, height;
    };
    const Case cases[] = {
        {"pillow-1.eps", QXR_OK, 72, 48},
        {"pillow-binary_preview_map.eps", QXR_OK, 399, 480},
        {"pillow-illu10_preview.eps", QXR_OK, 403, 2448},
        {"pillow-illuCS6_preview.eps", QXR_OK, 403, 2448},
        {"pillow-truncated_postscript.eps", QXR_OK, 399, 480},
        {"pillow-illu10_no_preview.eps", QXR_ERR_FORMAT, 0, 0},
    };
    // Counts the files that could be opened. Missing ones are passed over one by one, and the test
    // is skipped only if none was there.
    int found = 0;
    for (const Case& c : cases) {
        FILE* f = fopen((folder + c.file).c_str(), "rb");
        if (!f) continue;
        ++found;
        fixture::Bytes bytes;
        uint8_t block[65536];
        size_t got;
        while ((got = fread(block, 1, sizeof block, f)) > 0)
            bytes.insert(bytes.end(), block, block + got);
        fclose(f);
        fixture::OpenedImage image(*plugin, bytes, {4096, fixture::ChunkPolicy::UntilCovered});
        // A wrong result ends the whole test, since the queries below would have no decoder to
        // work on.
        ASSERT_EQ(image.openResult(), c.result) << c.file;
        // For the file without a preview the refusal is the expected result, and there is no image
        // to ask for its size.
        if (c.result != QXR_OK) continue;
        ImageInfo info;
        ASSERT_EQ(plugin->QXR_GetImageInfo(image.decoder(), &info), QXR_OK);
        EXPECT_EQ(info.width, c.width) << c.file;
        EXPECT_EQ(info.height, c.height) << c.file;
        EXPECT_EQ(info.bitsPerSample, 1) << c.file;
        EXPECT_EQ(info.pageCount, 1) << c.file;
    }
    if (!found) GTEST_SKIP() << "no real files in " << folder;
}

}  // namespace
