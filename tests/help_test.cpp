// SPDX-License-Identifier: MIT
// The help texts: every line within 80 columns, and every option the man
// page describes named in the help.
#include "host/commands/help.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace {

TEST(Help, EveryLineFitsEightyColumns) {
    std::string texts = kUsage;
    for (const char* command : {"plugin", "info", "decode", "thumbnail", "about", "help"}) {
        ASSERT_NE(CommandHelp(command), nullptr) << command;
        texts += CommandHelp(command);
    }
    EXPECT_EQ(CommandHelp("frobnicate"), nullptr);
    std::istringstream lines(texts);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
}

TEST(Help, NamesEveryOptionOfTheManPage) {
    std::ifstream page(VELLUM_SOURCE_DIR "/data/vellum.1");
    ASSERT_TRUE(page) << "data/vellum.1";
    // An option the page describes starts a tagged paragraph: ".TP" and
    // then ".B \-\-json", ".BI \-s " size", ".BR \-h ", " \-\-help".
    const std::regex option(R"((^|[\s"])(--?[a-z][a-z-]*))");
    bool tagged = false;
    int found = 0;
    const std::string usage = kUsage;
    for (std::string line; std::getline(page, line);) {
        if (tagged && line.rfind(".B", 0) == 0) {
            line = std::regex_replace(line, std::regex(R"(\\-)"), "-");
            for (std::sregex_iterator at(line.begin(), line.end(), option), end; at != end; ++at) {
                const std::string name = (*at)[2];
                ++found;
                EXPECT_TRUE(
                    std::regex_search(usage, std::regex("(^|[^-a-z])" + name + "([^-a-z]|$)")))
                    << name << " is in the man page, not in the help";
            }
        }
        tagged = line == ".TP";
    }
    EXPECT_GT(found, 10);
}

}  // namespace
