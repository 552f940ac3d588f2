// SPDX-License-Identifier: MIT

#include <gtest/gtest.h>

#include "host/session/plugin_library.h"

// Loads the plug-in from its default path, then checks that closing a null image answers QXR_OK.
TEST(PluginLibrary, LoadsAndResolvesEveryName) {
    PluginLibrary plugin;
    std::string error;
    ASSERT_TRUE(plugin.Load(DefaultPluginPath(), &error)) << error;
    EXPECT_EQ(plugin.QXR_CloseImage(nullptr), QXR_OK);
}
