// SPDX-License-Identifier: MIT
// What only the Windows product build can show: the DLL's export table as
// the loader resolves it, and the resources windres compiled into it.
#if defined(_WIN32)

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "host/session/plugin_library.h"
#include "plugin/resource_ids.h"

namespace {

// Loads the built DLL and checks it from outside, comparing entry points found by ordinal with
// those found by name, then reading strings and the version from its resources. The expected names
// come from expanding QXR_EXPORTS into string literals, so the list follows that macro, and
// sorting it gives the order the ordinals must have. The fixture loads the library before each
// test.
std::vector<std::string> AlphabeticalEntryPoints() {
    std::vector<std::string> names = {
#define QXR_NAME(name, params) #name,
        QXR_EXPORTS(QXR_NAME)
#undef QXR_NAME
    };
    std::sort(names.begin(), names.end());
    return names;
}

class ProductDll : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // A fatal failure here keeps the test body from running, so the tests use the plugin
        // without checking it again.
        ASSERT_TRUE(plugin.Load(DefaultPluginPath(), &error)) << error;
    }

    HMODULE Module() const { return static_cast<HMODULE>(plugin.module); }

    PluginLibrary plugin;
};

// A viewer may import by ordinal: ordinal k must be the k-th name.
TEST_F(ProductDll, OrdinalsAreTheNamesInAlphabeticalOrder) {
    std::vector<std::string> names = AlphabeticalEntryPoints();
    for (size_t k = 0; k < names.size(); ++k) {
        void* byName = plugin.ByName(names[k].c_str());
        // Without this check, a name and an ordinal that both failed to resolve would compare
        // equal as null.
        ASSERT_NE(byName, nullptr) << names[k];
        // Ordinals start at 1, so names[0] is ordinal 1.
        EXPECT_EQ(plugin.ByOrdinal(int(k + 1)), byName)
            << "ordinal " << k + 1 << " is not " << names[k];
    }
    // The ordinals just outside the range, 0 and one past the count of names, must resolve to
    // nothing.
    EXPECT_EQ(plugin.ByOrdinal(0), nullptr);
    EXPECT_EQ(plugin.ByOrdinal(int(names.size() + 1)), nullptr);
}

TEST_F(ProductDll, CarriesItsStringTableAndVersion) {
    struct {
        UINT id;
        const char* text;
    } const strings[] = {
        {IDS_PLUGIN_DESCRIPTION, VELLUM_TEXT_PLUGIN_DESCRIPTION},
        {IDS_FORMAT_DESCRIPTION, VELLUM_TEXT_FORMAT_DESCRIPTION},
    };
    for (const auto& s : strings) {
        char text[64] = {};
        // LoadStringA returns the number of characters copied, 0 for a missing string, and cuts
        // text to fit the buffer.
        EXPECT_GT(LoadStringA(Module(), s.id, text, int(sizeof text)), 0) << s.id;
        EXPECT_STREQ(text, s.text);
    }

    char path[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(Module(), path, MAX_PATH), 0u);
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(path, &handle);
    ASSERT_GT(size, 0u) << "no version resource in " << path;
    std::vector<char> block(size);
    ASSERT_TRUE(GetFileVersionInfoA(path, 0, size, block.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The root block "\\" yields the fixed version data. The pointer leads into block, which must
    // outlive it.
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    char version[32];
    // Each DWORD packs two 16-bit parts, high word first: 0x00010002 prints as 1.2.
    snprintf(version, sizeof version, "%u.%u.%u.%u", unsigned(HIWORD(fixed->dwFileVersionMS)),
             unsigned(LOWORD(fixed->dwFileVersionMS)), unsigned(HIWORD(fixed->dwFileVersionLS)),
             unsigned(LOWORD(fixed->dwFileVersionLS)));
    // The resource script and the project must not drift apart.
    EXPECT_STREQ(version, VELLUM_PRODUCT_VERSION);
}

}  // namespace

#endif  // _WIN32
