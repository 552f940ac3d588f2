// SPDX-License-Identifier: MIT
// The thumbnail's decode under the seccomp filter, shown with a stand-in
// plug-in that makes forbidden calls from its decode entry point.
#if !defined(_WIN32)
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "host/plugin_library.h"
#include "tests/support/scratch.h"

namespace fs = std::filesystem;

namespace {

struct HostRun {
    int status = -1;
    std::string errors;
};

HostRun Host(const std::string& arguments, const fs::path& folder) {
    const std::string directory = ExecutableDirectory();
    const fs::path errors = folder / "stderr.txt";
    const std::string command = "'" + directory + "/vellum' --plugin '" + directory +
                                "/libvellum_sandbox_probe.so' " + arguments + " 2> '" +
                                errors.string() + "' > /dev/null";
    HostRun run;
    const int raw = std::system(command.c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::ifstream in(errors);
    run.errors.assign(std::istreambuf_iterator<char>(in), {});
    fs::remove(errors);
    return run;
}

TEST(Sandbox, ForbiddenCallsInTheDecodeEndItAndLeaveNoOutput) {
    const fs::path folder = fixture::ScratchPath("sandbox");
    fs::remove_all(folder);
    fs::create_directories(folder);
    struct Case {
        const char* word;  // what the stand-in does at decode start
        bool allowed;      // whether the thumbnail is written
    };
    const Case cases[] = {
        {"plain", true},
        {"open", false},
        {"stdout", false},
        {"stderr", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
#if defined(__SANITIZE_ADDRESS__)
        // Sanitizer builds let any write through, for the runtime's probes.
        if (std::string(c.word).rfind("std", 0) == 0) continue;
#endif
        const fs::path input = folder / (std::string(c.word) + ".eps");
        const fs::path output = folder / (std::string(c.word) + ".png");
        std::ofstream(input) << c.word << " and the rest of the file";

        const HostRun run =
            Host("thumbnail '" + input.string() + "' '" + output.string() + "'", folder);
        if (c.allowed) {
            EXPECT_EQ(run.status, 0) << run.errors;
            EXPECT_TRUE(fs::exists(output));
        } else {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.errors, input.string() +
                                      ": thumbnail: the decoder made a system call the sandbox "
                                      "forbids\n");
            EXPECT_FALSE(fs::exists(output));
        }
        // Outside the filter the same calls succeed: it is the filter that
        // refuses them.
        const HostRun unconfined = Host("decode --rows '" + input.string() + "' -o '" +
                                            (folder / "unconfined.bmp").string() + "'",
                                        folder);
        EXPECT_EQ(unconfined.status, 0) << unconfined.errors;
    }
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
    fs::remove_all(folder);
}

}  // namespace
#endif
