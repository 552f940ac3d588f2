// SPDX-License-Identifier: MIT
// The thumbnail's decode under the seccomp filter, shown with a stand-in
// plug-in that plays a hijacked decoder in its decode entry point.
#if !defined(_WIN32)
#include "host/sandbox/sandbox.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/session/plugin_library.h"
#include "tests/support/scratch.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::string Probe() { return ExecutableDirectory() + "/libvellum_sandbox_probe.so"; }

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct HostRun {
    int status = -1;
    std::string errors;
};

HostRun Host(const std::string& arguments, const fs::path& folder,
             const std::string& environment = "") {
    const std::string directory = ExecutableDirectory();
    const fs::path errors = folder / "stderr.txt";
    const std::string command = environment + " '" + directory + "/vellum' --plugin '" + Probe() +
                                "' " + arguments + " 2> '" + errors.string() + "' > /dev/null";
    HostRun run;
    const int raw = std::system(command.c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.errors = ReadAll(errors);
    fs::remove(errors);
    return run;
}

// A folder of its own for each test, without temporaries left in it at the end.
class Sandbox : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ =
            fixture::ScratchPath(std::string("sandbox-") +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override {
        for (const auto& entry : fs::recursive_directory_iterator(folder_))
            EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
        fs::remove_all(folder_);
    }
    fs::path Input(const std::string& word) {
        const fs::path input = folder_ / (word + ".eps");
        std::ofstream(input) << word << " and the rest of the file";
        return input;
    }
    fs::path folder_;
};

// The host started on its own, so that a test can signal it and its child.
class Started {
public:
    Started(const std::vector<std::string>& arguments, const fs::path& errors, int keepFd = -1) {
        std::vector<std::string> words = {ExecutableDirectory() + "/vellum", "--plugin", Probe()};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(&word[0]);
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        (void)keepFd;  // inherited: opened without O_CLOEXEC
        posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
    }
    // Asks the host to stop, as a user would, so that it tidies up.
    ~Started() {
        if (pid_ <= 0 || reaped_) return;
        kill(pid_, SIGTERM);
        if (Wait(10) >= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    pid_t pid() const { return pid_; }

    // The host's first child once it is confined, or 0 after `seconds`.
    pid_t ConfinedChild(double seconds = 10) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            std::istringstream children(ReadAll("/proc/" + std::to_string(pid_) + "/task/" +
                                                std::to_string(pid_) + "/children"));
            pid_t child = 0;
            if (children >> child && Status(child, "Seccomp") == "2") return child;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return 0;
    }
    // The exit status, or -1 when the host is still running after `seconds`.
    int Wait(double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        int status = 0;
        while (std::chrono::steady_clock::now() < end) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                reaped_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return -1;
    }

    // A field of /proc/PID/status, empty when the process is gone.
    static std::string Status(pid_t pid, const std::string& field) {
        std::istringstream status(ReadAll("/proc/" + std::to_string(pid) + "/status"));
        for (std::string line; std::getline(status, line);) {
            if (line.rfind(field + ":", 0) != 0) continue;
            const size_t value = line.find_first_not_of(" \t", field.size() + 1);
            return value == std::string::npos ? std::string() : line.substr(value);
        }
        return std::string();
    }
    // Gone, or a zombie no one has reaped yet.
    static bool Ended(pid_t pid, double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        do {
            const std::string state = Status(pid, "State");
            if (state.empty() || state[0] == 'Z') return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
};

// What the child leaves in its page, as the host prints it: up to the first
// NUL or the page's end, control characters and broken UTF-8 as \xHH, whole
// characters of any script kept, and a newline at the end.
TEST(ChildMessage, IsBoundedPlainTextOnLines) {
    struct Case {
        std::string page;
        size_t size;  // bytes of the page the host may read
        std::string printed;
    };
    const Case cases[] = {
        {std::string("a.eps: open: QXR_ERR_FORMAT (-6)\n\0junk", 38), 38,
         "a.eps: open: QXR_ERR_FORMAT (-6)\n"},
        {"no end", 6, "no end\n"},
        {"cut at the page", 6, "cut at\n"},
        {"\033]0;title\007\033[2J\r", 20, "\\x1b]0;title\\x07\\x1b[2J\\x0d\n"},
        {"p\xc3\xa4ge \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80", 17,
         "p\xc3\xa4ge \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80\n"},
        // A C1 control, an overlong slash, a surrogate, a lone lead byte and
        // a character the page cuts short.
        {"\xc2\x9b|\xc0\xaf|\xed\xa0\x80|\xe6|\xe6\x97", 15,
         "\\xc2\\x9b|\\xc0\\xaf|\\xed\\xa0\\x80|\\xe6|\\xe6\\x97\n"},
        {"", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printed);
        EXPECT_EQ(ChildMessage(c.page.data(), c.size), c.printed);
    }
}

TEST_F(Sandbox, ForbiddenCallsInTheDecodeEndItAndLeaveNoOutput) {
    struct Case {
        const char* word;  // what the stand-in does at decode start
        bool allowed;      // whether the thumbnail is written
        bool unconfined;   // whether the same run outside the filter is harmless
    };
    const Case cases[] = {
        {"plain", true, true},      {"dontneed", true, true}, {"open", false, true},
        {"stdout", false, true},    {"stderr", false, true},  {"exec", false, true},
        {"mprotect", false, false}, {"madvise", false, true}, {"mapfd", false, false},
        {"throw", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        const std::string word = c.word;
        // Sanitizer builds let any write and any advice through, for their
        // runtime, and refuse opening with an error rather than the end.
        if (kSanitized && (word.rfind("std", 0) == 0 || word == "madvise" || word == "open"))
            continue;
        const fs::path input = Input(word);
        const fs::path output = folder_ / (word + ".png");
        const HostRun run =
            Host("thumbnail '" + input.string() + "' '" + output.string() + "'", folder_);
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
        if (!c.unconfined) continue;
        // Outside the filter the same calls succeed: it is the filter that
        // refuses them.
        const HostRun unconfined = Host("decode --rows '" + input.string() + "' -o '" +
                                            (folder_ / "unconfined.bmp").string() + "'",
                                        folder_);
        EXPECT_EQ(unconfined.status, 0) << unconfined.errors;
    }
}

// A sanitizer's report gets out of the confined child whole: the build that
// has one says what the decoder did wrong, not that a call was forbidden.
TEST_F(Sandbox, ASanitizerReportsFromTheChild) {
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "no AddressSanitizer in this build";
#endif
    const fs::path input = Input("overflow");
    const HostRun run =
        Host("thumbnail '" + input.string() + "' '" + (folder_ / "overflow.png").string() + "'",
             folder_);
    EXPECT_NE(run.errors.find("AddressSanitizer: heap-buffer-overflow"), std::string::npos)
        << run.errors;
    EXPECT_NE(run.errors.find("libvellum_sandbox_probe.so+0x"), std::string::npos) << run.errors;
    EXPECT_EQ(run.errors.find("forbids"), std::string::npos) << run.errors;
}

// A file the host holds open for writing (here one it inherited) can be
// neither mapped nor written by the decoder.
TEST_F(Sandbox, DescriptorsOfTheHostAreClosedAndNoFileCanBeMapped) {
    const fs::path victim = folder_ / "victim.txt";
    std::ofstream(victim) << "the user's own words";
    const int held = open(victim.c_str(), O_RDWR);
    ASSERT_GE(held, 0);
    const fs::path input = Input("mapfd");
    const HostRun run = Host(
        "thumbnail '" + input.string() + "' '" + (folder_ / "out.png").string() + "'", folder_);
    EXPECT_EQ(run.status, 1) << run.errors;
    EXPECT_EQ(ReadAll(victim), "the user's own words");

    // While it runs, the confined child holds its output and nothing else.
    const fs::path spin = Input("spin");
    Started host({"thumbnail", spin.string(), (folder_ / "spin.png").string()},
                 folder_ / "stderr.txt", held);
    const pid_t child = host.ConfinedChild();
    ASSERT_GT(child, 0);
    // The child is not dumpable: only root may look at its descriptors.
    std::error_code denied;
    fs::directory_iterator descriptors("/proc/" + std::to_string(child) + "/fd", denied);
    if (denied) {
        close(held);
        GTEST_SKIP() << "the child's descriptors are not for this user to see";
    }
    std::vector<std::string> targets;
    for (const auto& entry : descriptors) {
        const fs::path target = fs::read_symlink(entry.path());
        if (kSanitized && entry.path().filename() == "2") continue;
        targets.push_back(target.string());
    }
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(fs::path(targets[0]).extension(), ".tmp") << targets[0];
    close(held);
}

// Root's powers stay with the host: the child has no capability, cannot
// gain any, and runs under the filter.
TEST_F(Sandbox, TheChildHasNoCapabilities) {
    const fs::path spin = Input("spin");
    Started host({"thumbnail", spin.string(), (folder_ / "spin.png").string()},
                 folder_ / "stderr.txt");
    const pid_t child = host.ConfinedChild();
    ASSERT_GT(child, 0);
    for (const char* field : {"CapInh", "CapPrm", "CapEff", "CapAmb"})
        EXPECT_EQ(Started::Status(child, field), "0000000000000000") << field;
    // Only a process that may set capabilities (root, outside a container
    // that withholds it) empties the bounding set, which without exec bounds
    // nothing.
    const uint64_t own = std::stoull(Started::Status(getpid(), "CapEff"), nullptr, 16);
    if (own & (uint64_t(1) << 8)) {  // CAP_SETPCAP
        EXPECT_EQ(Started::Status(child, "CapBnd"), "0000000000000000");
    }
    EXPECT_EQ(Started::Status(child, "NoNewPrivs"), "1");
}

// A decoder that never returns is ended with the host, whatever ends it,
// and the host's first Ctrl-C or request to stop ends it at once.
TEST_F(Sandbox, ASpinningChildEndsWithItsHost) {
    const fs::path spin = Input("spin");
    const fs::path output = folder_ / "spin.png";
    // Only a picture of its own format may be replaced.
    const std::string older = std::string("\x89PNG\r\n\x1a\n", 8) + "an older thumbnail";
    std::ofstream(output) << older;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGKILL}) {
        SCOPED_TRACE(signal);
        const fs::path errors = folder_ / "stderr.txt";
        Started host({"thumbnail", spin.string(), output.string()}, errors);
        const pid_t child = host.ConfinedChild();
        ASSERT_GT(child, 0);
        kill(host.pid(), signal);
        const int status = host.Wait(10);
        EXPECT_EQ(status, signal == SIGKILL ? 128 + SIGKILL : 130) << ReadAll(errors);
        EXPECT_TRUE(Started::Ended(child, 10));
        if (signal != SIGKILL) {
            EXPECT_EQ(ReadAll(errors), "vellum thumbnail: interrupted\n");
            EXPECT_EQ(ReadAll(output), older);
        } else {
            // Killed with no chance to tidy up: its temporary is what the
            // README says to look for.
            for (const auto& entry : fs::directory_iterator(folder_))
                if (entry.path().extension() == ".tmp") fs::remove(entry.path());
        }
    }
}

// In a batch each file's run is another process; a request to stop that
// reaches the batch alone still ends them all, and so does the batch's end
// by SIGKILL: each run then stops as it would at Ctrl-C, its temporary gone.
TEST_F(Sandbox, ABatchStopsWithTheRunsItStarted) {
    const fs::path spin = Input("spin");
    const fs::path other = folder_ / "other.eps";
    fs::copy_file(spin, other);
    const fs::path errors = folder_ / "stderr.txt";
    for (const int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signal);
        Started host({"thumbnail", "-j", "2", spin.string(), other.string(), "-o",
                      (folder_ / "thumbs/").string()},
                     errors);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::vector<pid_t> runs;
        const fs::path tasks = "/proc/" + std::to_string(host.pid()) + "/task";
        while (runs.size() < 2 && std::chrono::steady_clock::now() < end) {
            runs.clear();
            std::error_code failed;
            for (const auto& task : fs::directory_iterator(tasks, failed)) {
                std::istringstream children(ReadAll(task.path() / "children"));
                for (pid_t run; children >> run;) runs.push_back(run);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_EQ(runs.size(), 2u);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        kill(host.pid(), signal);
        EXPECT_EQ(host.Wait(10), signal == SIGKILL ? 128 + SIGKILL : 130) << ReadAll(errors);
        for (const pid_t run : runs) EXPECT_TRUE(Started::Ended(run, 10));
        EXPECT_FALSE(fs::exists(folder_ / "thumbs" / "spin.png"));
    }
}

// The limits follow --max-pixels; 16 pixels allow one second of processor
// time and seven on the clock.
TEST_F(Sandbox, TheChildHasATimeLimitAndADeadline) {
    const fs::path spin = Input("spin");
    const fs::path output = folder_ / "spin.png";
    const HostRun run = Host(
        "thumbnail --max-pixels 16 '" + spin.string() + "' '" + output.string() + "'", folder_);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, spin.string() +
                              ": thumbnail: the decoder used up its 1 s of processor time; "
                              "--max-pixels N raises it\n");
    EXPECT_FALSE(fs::exists(output));

    // Stopped, it spends no processor time; the clock ends it.
    const fs::path errors = folder_ / "stderr.txt";
    Started host({"thumbnail", "--max-pixels", "16", spin.string(), output.string()}, errors);
    const pid_t child = host.ConfinedChild();
    ASSERT_GT(child, 0);
    kill(child, SIGSTOP);
    EXPECT_EQ(host.Wait(30), 1);
    EXPECT_EQ(ReadAll(errors),
              spin.string() + ": thumbnail: the decoder took more than 7 s and was stopped\n");
    EXPECT_FALSE(fs::exists(output));
}

TEST_F(Sandbox, TheChildHasAMemoryLimit) {
    // A sanitizer's shadow memory would not fit; its builds go unbounded.
    if (kSanitized) GTEST_SKIP() << "no memory limit under a sanitizer";
    const fs::path hog = Input("hog");
    const HostRun run = Host(
        "thumbnail --max-pixels 16 '" + hog.string() + "' '" + (folder_ / "hog.png").string() + "'",
        folder_);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors,
              hog.string() + ": page 0 could not be decoded (decode-start: QXR_ERR_FAILED, -1)\n");
}

// Its output is all the child may write, and not without end: a thumbnail
// of 16 pixels may grow to 16 MiB and a little more.
TEST_F(Sandbox, TheChildsOutputIsBounded) {
    if (kSanitized) GTEST_SKIP() << "a sanitizer's runtime must be preloaded first";
    const fs::path fill = Input("fill");
    const fs::path output = folder_ / "fill.png";
    const HostRun run = Host("thumbnail -s 16 '" + fill.string() + "' '" + output.string() + "'",
                             folder_, "LD_PRELOAD='" + Probe() + "'");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors,
              fill.string() + ": page 0 could not be decoded (decode-start: QXR_ERR_FAILED, -1)\n");
    EXPECT_FALSE(fs::exists(output));
}

// A child that overwrites the page its message comes back in makes the host
// print no more than the page holds, and no escape sequence.
TEST_F(Sandbox, TheChildsMessageIsBoundedAndPrintable) {
    if (kSanitized) GTEST_SKIP() << "a sanitizer's runtime must be preloaded first";
    const fs::path flood = Input("flood");
    const HostRun run =
        Host("thumbnail '" + flood.string() + "' '" + (folder_ / "flood.png").string() + "'",
             folder_, "LD_PRELOAD='" + Probe() + "'");
    EXPECT_EQ(run.status, 1);
    ASSERT_FALSE(run.errors.empty());
    EXPECT_LE(run.errors.size(), 4 * 4096u);
    EXPECT_EQ(run.errors.back(), '\n');
    for (const char c : run.errors) {
        const unsigned char byte = static_cast<unsigned char>(c);
        EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte < 0x7f)) << int(byte);
    }
    EXPECT_NE(run.errors.find("\\x1b]0;owned\\x07"), std::string::npos) << run.errors;
    // No byte of what lies beyond the page, the file among it.
    EXPECT_EQ(run.errors.find("the rest of the file"), std::string::npos);
}

}  // namespace
#endif
