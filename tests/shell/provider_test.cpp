// SPDX-License-Identifier: MIT
// The provider as the shell drives it, in this process: its COM contract,
// its thumbnails against `vellum thumbnail`'s (the folder that
// VELLUM_SHELL_CASES names holds NAME and, where the native host made one,
// NAME.SIZE.png; a file without any must fail), and damaged files by the
// thousand.
#include <gtest/gtest.h>
#include <shlwapi.h>
#include <thumbcache.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <random>
#include <thread>

#include "shell/module.h"
#include "tests/shell/shell_support.h"
#include "tests/support/tile_bombs.h"

namespace {

const UINT kSizes[] = {96, 256, 1024};

// Puts the main thread in a single-threaded apartment before the first test and takes it out after
// the last. An apartment belongs to one thread, so tests that start threads have to enter COM
// again on each.
class ComApartment : public ::testing::Environment {
public:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    }
    void TearDown() override { CoUninitialize(); }
};
// GoogleTest takes ownership of the environment, so nothing here deletes it. The variable exists
// so that the call runs during static initialization, before the tests start.
const auto* const apartment = ::testing::AddGlobalTestEnvironment(new ComApartment);

// An unset variable becomes an empty string, which the tests take as a reason to skip; building a
// std::string from a null pointer would be undefined.
std::string CasesFolder() {
    const char* folder = getenv("VELLUM_SHELL_CASES");
    return folder ? folder : "";
}

// The DLL loaded by hand, as COM loads it, for what COM hides.
class Loaded : public ::testing::Test {
protected:
    // A failed ASSERT here skips the test body, but TearDown still runs, which is why it checks
    // dll_ for null.
    void SetUp() override {
        dll_ = LoadLibraryW(shell::DllPath().c_str());
        ASSERT_NE(dll_, nullptr);
        getClassObject_ = shell::Entry<decltype(getClassObject_)>(dll_, "DllGetClassObject");
        canUnloadNow_ = shell::Entry<decltype(canUnloadNow_)>(dll_, "DllCanUnloadNow");
        ASSERT_NE(getClassObject_, nullptr);
        ASSERT_NE(canUnloadNow_, nullptr);
    }
    void TearDown() override {
        if (dll_) FreeLibrary(dll_);
    }
    // The caller owns the one reference returned and has to check for null: ASSERT cannot be used
    // in a function that returns a value, so a failure is recorded and the test goes on.
    IClassFactory* Factory() {
        IClassFactory* factory = nullptr;
        EXPECT_EQ(getClassObject_(CLSID_VellumThumbnailProvider, IID_IClassFactory,
                                  reinterpret_cast<void**>(&factory)),
                  S_OK);
        return factory;
    }
    // The factory is released at once, since the provider lives on its own reference count. Null
    // comes back if either step fails.
    IThumbnailProvider* Provider() {
        IClassFactory* factory = Factory();
        IThumbnailProvider* provider = nullptr;
        if (factory) {
            EXPECT_EQ(factory->CreateInstance(nullptr, __uuidof(IThumbnailProvider),
                                              reinterpret_cast<void**>(&provider)),
                      S_OK);
            factory->Release();
        }
        return provider;
    }

    HMODULE dll_ = nullptr;
    HRESULT(WINAPI* getClassObject_)(REFCLSID, REFIID, void**) = nullptr;
    HRESULT(WINAPI* canUnloadNow_)() = nullptr;
};

// Follows the DLL's answer through each kind of hold in turn: factory, provider, lock. S_FALSE has
// to last until the final one is gone, or COM could unload code that is still in use.
TEST_F(Loaded, StaysWhileAnythingIsHeld) {
    EXPECT_EQ(canUnloadNow_(), S_OK);
    IClassFactory* factory = Factory();
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(canUnloadNow_(), S_FALSE);
    IThumbnailProvider* provider = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, __uuidof(IThumbnailProvider),
                                      reinterpret_cast<void**>(&provider)),
              S_OK);
    // The lock is counted apart from any object, so it outlives the release of the factory it was
    // taken through.
    factory->LockServer(TRUE);
    factory->Release();
    EXPECT_EQ(canUnloadNow_(), S_FALSE);  // the provider and the lock
    IInitializeWithStream* init = nullptr;
    ASSERT_EQ(
        provider->QueryInterface(__uuidof(IInitializeWithStream), reinterpret_cast<void**>(&init)),
        S_OK);
    // Both interfaces share one count: the provider pointer and init make 2, and this release
    // leaves 1. Release has to return the true remaining count for these checks to hold.
    EXPECT_EQ(provider->Release(), 1u);  // init holds it
    EXPECT_EQ(canUnloadNow_(), S_FALSE);
    EXPECT_EQ(init->Release(), 0u);
    EXPECT_EQ(canUnloadNow_(), S_FALSE);  // the lock
    // The lock is undone through a factory fetched afresh, so its count has to belong to the DLL
    // and not to one factory pointer.
    factory = Factory();
    factory->LockServer(FALSE);
    factory->Release();
    EXPECT_EQ(canUnloadNow_(), S_OK);
}

TEST_F(Loaded, AnswersForItsOwnClassAndInterfacesOnly) {
    // A non-null start value makes the later null check meaningful: COM wants the out pointer
    // cleared on failure, and a call that left it alone would still show 1.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(getClassObject_(IID_IUnknown, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, nullptr);
    IClassFactory* factory = Factory();
    ASSERT_NE(factory, nullptr);
    out = reinterpret_cast<void*>(1);
    // Any non-null outer will do, as the call must refuse before using it. IID_IUnknown is the one
    // interface COM allows when aggregating, so the refusal can only be about the outer object.
    IUnknown* outer = reinterpret_cast<IUnknown*>(factory);
    EXPECT_EQ(factory->CreateInstance(outer, IID_IUnknown, &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    factory->Release();

    IThumbnailProvider* provider = Provider();
    ASSERT_NE(provider, nullptr);
    IUnknown *one = nullptr, *two = nullptr;
    IInitializeWithStream* init = nullptr;
    // COM identity is defined by IUnknown: asked through any interface of an object, it must give
    // the same pointer. Other interface pointers to one object may differ, so only these two are
    // compared.
    ASSERT_EQ(provider->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&one)), S_OK);
    ASSERT_EQ(
        provider->QueryInterface(__uuidof(IInitializeWithStream), reinterpret_cast<void**>(&init)),
        S_OK);
    ASSERT_EQ(init->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&two)), S_OK);
    EXPECT_EQ(one, two);  // one object, one identity
    out = reinterpret_cast<void*>(1);
    EXPECT_EQ(provider->QueryInterface(IID_IClassFactory, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    one->Release();
    two->Release();
    init->Release();
    // Four references were taken, by provider, one, two and init; this is the last, so 0 is left
    // and the DLL may unload.
    EXPECT_EQ(provider->Release(), 0u);
    EXPECT_EQ(canUnloadNow_(), S_OK);
}

TEST_F(Loaded, RefusesCallsOutOfTurn) {
    IThumbnailProvider* provider = Provider();
    ASSERT_NE(provider, nullptr);
    HBITMAP bitmap = reinterpret_cast<HBITMAP>(1);
    WTS_ALPHATYPE alpha;
    EXPECT_EQ(provider->GetThumbnail(96, nullptr, &alpha), E_POINTER);
    EXPECT_TRUE(FAILED(provider->GetThumbnail(96, &bitmap, &alpha)));  // no stream yet
    EXPECT_EQ(bitmap, nullptr);
    IInitializeWithStream* init = nullptr;
    ASSERT_EQ(
        provider->QueryInterface(__uuidof(IInitializeWithStream), reinterpret_cast<void**>(&init)),
        S_OK);
    EXPECT_EQ(init->Initialize(nullptr, STGM_READ), E_INVALIDARG);
    // C++ has no arrays of length zero, so one byte is declared and a length of 0 is passed.
    const BYTE nothing[1] = {0};
    IStream* stream = SHCreateMemStream(nothing, 0);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(init->Initialize(stream, STGM_READ), S_OK);
    // An initialized provider keeps to its first stream; a second call has to fail even with the
    // same one.
    EXPECT_TRUE(FAILED(init->Initialize(stream, STGM_READ)));
    // The exact code matters: the empty stream would make the call fail anyway, and only
    // E_INVALIDARG shows that the size of 0 was the reason.
    EXPECT_EQ(provider->GetThumbnail(0, &bitmap, &alpha), E_INVALIDARG);
    // An empty file has no picture.
    EXPECT_TRUE(FAILED(provider->GetThumbnail(96, &bitmap, &alpha)));
    EXPECT_EQ(bitmap, nullptr);
    // Both interfaces have to go before the stream's count is read. Zero then means the test held
    // the last reference and the provider gave back its own.
    init->Release();
    provider->Release();
    // The provider let go of the stream.
    EXPECT_EQ(stream->Release(), 0u);
}

// Registered once, per machine, for the tests that go through COM.
class ThroughCom : public ::testing::Test {
protected:
    // Runs once before the suite's first test. If it fails, registered_ stays false, each test
    // fails in SetUp with a clear message, and the teardown does not try to unregister.
    static void SetUpTestSuite() { registered_ = shell::Regsvr32(L"", false) == 0; }
    static void TearDownTestSuite() {
        if (registered_) shell::Regsvr32(L"", true);
    }
    void SetUp() override { ASSERT_TRUE(registered_) << "regsvr32 failed"; }
    static bool registered_;
};
bool ThroughCom::registered_ = false;

TEST_F(ThroughCom, ThumbnailsEqualTheHosts) {
    const std::string folder = CasesFolder();
    if (folder.empty()) GTEST_SKIP() << "VELLUM_SHELL_CASES names no folder";
    const std::vector<std::string> names = shell::FilesIn(folder, ".eps");
    ASSERT_FALSE(names.empty());
    int compared = 0, refused = 0;
    for (const std::string& name : names) {
        const std::vector<uint8_t> file = shell::ReadFile(folder + "\\" + name);
        for (UINT size : kSizes) {
            SCOPED_TRACE(name + " at " + std::to_string(size));
            const shell::Png expected =
                shell::ReadPng(folder + "\\" + name + "." + std::to_string(size) + ".png");
            const shell::Thumb thumb = shell::ProviderThumbnail(file, size);
            // The problem text is checked apart from the result: even a refusal has to come
            // without one.
            EXPECT_EQ(thumb.problem, "");
            if (!expected.ok) {
                EXPECT_TRUE(FAILED(thumb.result)) << "the host made no thumbnail of it";
                ++refused;
                continue;
            }
            // These three stop the whole test, since pixels of different dimensions cannot be
            // compared. A pixel mismatch alone is recorded and the loop goes on to the next size.
            ASSERT_EQ(thumb.result, S_OK);
            ASSERT_EQ(thumb.width, expected.width);
            ASSERT_EQ(thumb.height, expected.height);
            EXPECT_TRUE(thumb.rgb == expected.rgb) << "pixels differ";
            ++compared;
        }
    }
    printf("%d thumbnails equal the host's, %d refused like the host's\n", compared, refused);
}

TEST_F(ThroughCom, SurvivesDamagedFiles) {
    const std::string folder = CasesFolder();
    if (folder.empty()) GTEST_SKIP() << "VELLUM_SHELL_CASES names no folder";
    const char* count = getenv("VELLUM_SHELL_MUTANTS");
    const int perFile = count ? atoi(count) : 50;
    // The fixed seed repeats the same damage on each run. One generator serves all files in order,
    // so a reported mutant comes back only with the same folder contents and the same count per
    // file.
    std::mt19937 random(21);
    int made = 0, shown = 0;
    for (const std::string& name : shell::FilesIn(folder, ".eps")) {
        const std::vector<uint8_t> original = shell::ReadFile(folder + "\\" + name);
        // Besides leaving out tiny files, this keeps the size above zero, which the remainder in
        // the index helper below depends on.
        if (original.size() < 32) continue;
        for (int m = 0; m < perFile; ++m) {
            std::vector<uint8_t> file = original;
            const auto at = [&] { return size_t(random() % file.size()); };
            switch (random() % 4) {
                case 0:  // bytes changed here and there
                    for (int k = 1 + int(random() % 8); k > 0; --k) file[at()] = uint8_t(random());
                    break;
                case 1:  // a field made extreme
                {
                    static const uint32_t extremes[] = {0, 1, 0x7fffffff, 0xffffffff, 0x10000};
                    // Rounds down to an even offset, 13 to 12 for example, so that the value lands
                    // on a 16-bit boundary as a field often would.
                    const size_t where = at() & ~size_t(1);
                    const uint32_t value = extremes[random() % 5];
                    // Written lowest byte first, so 0x10000 becomes 00 00 01 00. Near the end of
                    // the file the bytes that do not fit are dropped.
                    for (size_t k = 0; k < 4 && where + k < file.size(); ++k)
                        file[where + k] = uint8_t(value >> (8 * k));
                    break;
                }
                case 2:  // cut short
                    // The new length is an index into the old file, so at least one byte is lost
                    // and an empty file is possible.
                    file.resize(at());
                    break;
                default:  // a run of bytes copied over another place
                {
                    // The two runs may overlap. Copying forward then repeats the start: from 10 to
                    // 12, bytes 10 and 11 are written over and over for the whole length.
                    const size_t from = at(), to = at(), length = 1 + random() % 64;
                    for (size_t k = 0; k < length && from + k < file.size() && to + k < file.size();
                         ++k)
                        file[to + k] = file[from + k];
                    break;
                }
            }
            const shell::Thumb thumb = shell::ProviderThumbnail(file, 96);
            ++made;
            EXPECT_EQ(thumb.problem, "") << name << " mutant " << m;
            // Damage may miss what matters, so both outcomes are accepted; a thumbnail that is
            // made still has to fit the box of 96 and have at least one pixel each way.
            if (SUCCEEDED(thumb.result)) {
                ++shown;
                EXPECT_TRUE(thumb.width >= 1 && thumb.width <= 96 && thumb.height >= 1 &&
                            thumb.height <= 96)
                    << name << " mutant " << m;
            }
        }
    }
    printf("%d damaged files, %d of them still shown, no fault\n", made, shown);
}

// A white page in a few bytes: its size, not its file, is what costs.
TEST_F(ThroughCom, RefusesPagesPastTheWorkLimit) {
    // The limit is 2^28 = 268,435,456 pixels. 16000 x 16000 is 256,000,000 and passes; 16385 x
    // 16385 is 268,468,225 and does not. The last page has only 160,000,000 real pixels, but
    // counted as 64 wide it comes to 320,000,000.
    const struct {
        uint32_t width, height;
        bool shown;
    } pages[] = {
        {4000, 4000, true},      {16000, 16000, true},  // 2^27.9 pixels
        {16385, 16385, false},                          // just past 2^28
        {180000, 180000, false},                        // 22 KB of file
        {1, 300000000, false},                          // one column, each row a code
        {32, 5000000, false},  // narrow rows count as 64 pixels wide, as the host counts them
    };
    for (const auto& page : pages) {
        SCOPED_TRACE(std::to_string(page.width) + " x " + std::to_string(page.height));
        const shell::Thumb thumb =
            shell::ProviderThumbnail(shell::WhiteG4Page(page.width, page.height), 96);
        EXPECT_EQ(SUCCEEDED(thumb.result), page.shown);
        EXPECT_EQ(thumb.problem, "");
        if (page.shown) {
            ASSERT_EQ(thumb.width, 96);
            EXPECT_TRUE(std::all_of(thumb.rgb.begin(), thumb.rgb.end(),
                                    [](uint8_t v) { return v == 255; }));
        }
    }
}

// One tile claiming what the page is not: the white page in a tile of its
// own size is shown in what its page costs, a tile of a gigabyte refused.
TEST_F(ThroughCom, TileBombsCostWhatTheirPageDoes) {
    for (const fixture::TileBomb& bomb : fixture::TileBombs()) {
        SCOPED_TRACE(bomb.name);
        // A peak never falls, so the difference is what this round added above the highest point
        // so far. Building the file happens between the two readings and counts as well.
        const uint64_t before = fixture::PeakResidentBytes();
        const shell::Thumb thumb = shell::ProviderThumbnail(fixture::BuildTileBomb(bomb), 96);
        const uint64_t peak = fixture::PeakResidentBytes();
        EXPECT_EQ(thumb.problem, "");
        // A tile as wide as the page marks the cases that must be shown; any other width must be
        // refused.
        EXPECT_EQ(SUCCEEDED(thumb.result), bomb.tileWidth == bomb.width);
        EXPECT_LT(peak - before, uint64_t(256) << 20) << "bytes more at the peak";
    }
}

// Streams as the shell may hand them over: the same picture from one that
// cannot say its size or gives a few bytes a call, a failure from one that
// breaks or ends early.
TEST_F(ThroughCom, ReadsAnyStreamOrFails) {
    const std::vector<uint8_t> file = shell::WhiteG4Page(300, 200);
    const shell::Thumb plain = shell::ProviderThumbnail(file, 96);
    ASSERT_EQ(plain.result, S_OK);
    // In each script, ULONG(-1) puts the failure or the end out of reach, and 0 as the second
    // value sets no limit on the bytes per read. The early end is one byte short of the file, the
    // smallest cut there is.
    const struct {
        const char* name;
        shell::StreamScript script;
        bool shown;
    } cases[] = {
        {"no Stat", {true, 0, ULONG(-1), ULONG(-1)}, true},
        {"seven bytes a read", {false, 7, ULONG(-1), ULONG(-1)}, true},
        {"Read fails in the header", {false, 0, 10, ULONG(-1)}, false},
        {"Read fails in the preview", {false, 0, 100, ULONG(-1)}, false},
        {"ends before its size", {false, 0, ULONG(-1), ULONG(file.size() - 1)}, false},
        {"reports more than it was asked for", {false, 0, ULONG(-1), ULONG(-1), true}, false},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        IStream* stream = shell::ScriptedStream(file, item.script);
        const shell::Thumb thumb = shell::ProviderThumbnail(stream, 96);
        // Checked before the result, so that the stream is released even when the assertion below
        // ends the test.
        EXPECT_EQ(stream->Release(), 0u) << "the provider kept the stream";
        EXPECT_EQ(thumb.problem, "");
        ASSERT_EQ(SUCCEEDED(thumb.result), item.shown);
        if (item.shown) {
            EXPECT_EQ(thumb.width, plain.width);
            EXPECT_TRUE(thumb.rgb == plain.rgb);
        }
    }
}

// Explorer asks on several threads at once, a provider each.
TEST_F(ThroughCom, ThumbnailsOnManyThreadsAtOnce) {
    const std::string folder = CasesFolder();
    if (folder.empty()) GTEST_SKIP() << "VELLUM_SHELL_CASES names no folder";
    struct Case {
        std::vector<uint8_t> file;
        shell::Png expected;
    };
    // Filled before the first thread starts and only read afterwards, so the threads share it
    // without a lock.
    std::vector<Case> cases;
    for (const std::string& name : shell::FilesIn(folder, ".eps"))
        cases.push_back({shell::ReadFile(folder + "\\" + name),
                         shell::ReadPng(folder + "\\" + name + ".96.png")});
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // The thread number is captured by value, because the loop changes t while earlier threads
        // are still running.
        threads.emplace_back([&, t] {
            CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
            for (size_t i = 0; i < cases.size(); ++i) {
                // Starting points 13 apart keep the threads on different files: with 20 files,
                // threads 0, 1 and 2 begin at 0, 13 and 6. Each thread still visits every file
                // once.
                const Case& item = cases[(i + size_t(t) * 13) % cases.size()];
                const shell::Thumb thumb = shell::ProviderThumbnail(item.file, 96);
                const bool right = item.expected.ok
                                       ? thumb.result == S_OK && thumb.rgb == item.expected.rgb
                                       : FAILED(thumb.result);
                if (!right || !thumb.problem.empty()) ++wrong;
            }
            CoUninitialize();
        });
    }
    // The threads use cases and wrong by reference, so they have to end before the total is read
    // and the locals go away.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong, 0);
}

}  // namespace
