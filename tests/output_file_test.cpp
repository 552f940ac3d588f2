// SPDX-License-Identifier: MIT

#include "host/files/output_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/scratch.h"

#if defined(_WIN32)
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <thread>
#endif

namespace fs = std::filesystem;

namespace {

// Writes outputs into a folder of each test's own and checks what is left there after Open, then
// writing to stream(), then Commit, Abandon or the destructor. Regular targets go through a
// temporary in the same folder that takes the target's place on Commit; an empty target may be
// filled in place when asked, and devices, pipes and standard output are written directly.
// Comparing the whole listing with Names() catches a forgotten temporary as well as a wrong
// target. Most checks on modes, owners, links and special files are for POSIX systems only.
class OutputFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name is part of the path, so two tests of this fixture never share a folder.
        // What an interrupted run left is removed first, since a stray file would upset the
        // listings.
        folder_ =
            fixture::ScratchPath(std::string("output-") +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_))
            names.push_back(entry.path().filename().string());
        // A directory iterator gives no fixed order, so the names are sorted before they are
        // compared. Names starting with a dot are listed too, which is how leftover temporaries
        // show.
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::string Contents(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        // A file that cannot be opened reads as an empty string here, the same as an empty file.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void Put(const fs::path& path, const std::string& text) {
        // The unnamed stream is closed at the end of this statement, so the text is in the file
        // when Put returns. An existing file is cut to nothing first.
        std::ofstream(path, std::ios::binary) << text;
    }

#if !defined(_WIN32)
    // A memory device (major 1) to write: for root, who could replace the
    // system's, a node of our own; for anyone else the system's.
    std::string Device(const char* name, unsigned minor) const {
        // The effective user decides, as that is what the system checks when a node is made or a
        // file opened.
        if (geteuid() != 0) return std::string("/dev/") + name;
        const std::string node = (folder_ / name).string();
        EXPECT_EQ(mknod(node.c_str(), S_IFCHR | 0666, makedev(1, minor)), 0) << strerror(errno);
        return node;
    }
#endif

    fs::path folder_;
};

TEST_F(OutputFileTest, TargetAppearsOnlyOnCommit) {
    const std::string target = (folder_ / "out.png").string();
    OutputFile out;
    std::string error;
    ASSERT_TRUE(out.Open(target, &error)) << error;
    fputs("picture", out.stream());
    // Brings the bytes out of the stream's buffer, so the target is seen to be absent even when
    // data has already been written.
    fflush(out.stream());
    // While writing, only the temporary exists, in the target's folder.
    ASSERT_EQ(Names().size(), 1u);
    EXPECT_NE(Names()[0], "out.png");
    // The same folder means the same file system, which a rename cannot leave.
    EXPECT_EQ(fs::path(out.temporaryPath()).parent_path(), folder_);
    ASSERT_TRUE(out.Commit(&error)) << error;
    EXPECT_EQ(Names(), std::vector<std::string>{"out.png"});
    EXPECT_EQ(Contents(target), "picture");
}

TEST_F(OutputFileTest, CommitReplacesAnExistingFile) {
    const fs::path target = folder_ / "out.bmp";
    // Longer on purpose: writing "new" over the start without cutting the file would leave "new
    // contents, longer than the new".
    Put(target, "old contents, longer than the new");
    OutputFile out;
    std::string error;
    ASSERT_TRUE(out.Open(target.string(), &error)) << error;
    fputs("new", out.stream());
    ASSERT_TRUE(out.Commit(&error)) << error;
    EXPECT_EQ(Contents(target), "new");
    EXPECT_EQ(Names(), std::vector<std::string>{"out.bmp"});
}

TEST_F(OutputFileTest, AbandonedOutputLeavesTheTargetAsItWas) {
    const fs::path target = folder_ / "keep.bmp";
    Put(target, "precious");
    // The first round calls Abandon() and then runs the destructor as well, so the two together
    // must do no harm; the second relies on the destructor alone.
    for (const bool explicitly : {true, false}) {
        SCOPED_TRACE(explicitly ? "Abandon()" : "destructor");
        {
            // The inner scope ends the output's life before the folder is looked at.
            OutputFile out;
            std::string error;
            ASSERT_TRUE(out.Open(target.string(), &error)) << error;
            fputs("half a pic", out.stream());
            if (explicitly) out.Abandon();
        }
        EXPECT_EQ(Contents(target), "precious");
        EXPECT_EQ(Names(), std::vector<std::string>{"keep.bmp"});
    }
}

TEST_F(OutputFileTest, FailuresSayWhyAndLeaveNothing) {
    // A folder in the target's place is refused before anything is written.
    fs::create_directories(folder_ / "taken" / "inside");
    OutputFile out;
    std::string error;
    EXPECT_FALSE(out.Open((folder_ / "taken").string(), &error));
#if defined(_WIN32)
    // Windows' own words, not the C runtime's.
    EXPECT_EQ(error, "An operation is not supported on a directory.");
#else
    EXPECT_EQ(error, "Is a directory");
#endif
    // The inner folder shows that the refused target was not emptied or replaced on the way.
    EXPECT_TRUE(fs::is_directory(folder_ / "taken" / "inside"));
    EXPECT_EQ(Names(), std::vector<std::string>{"taken"});

    // A folder that does not exist: nothing to open.
    error.clear();
    OutputFile missing;
    EXPECT_FALSE(missing.Open((folder_ / "no such folder" / "x.png").string(), &error));
    // The text was cleared after the first failure, so what is found here comes from the second
    // Open.
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(Names(), std::vector<std::string>{"taken"});
}

TEST_F(OutputFileTest, DashIsStandardOutput) {
    OutputFile out;
    std::string error;
    ASSERT_TRUE(out.Open("-", &error)) << error;
    // The very stream of the C library, not a copy on another descriptor, so output printed
    // elsewhere through stdout shares its buffer and keeps its order.
    EXPECT_EQ(out.stream(), stdout);
    EXPECT_TRUE(out.isStandardOutput());
    EXPECT_TRUE(out.Commit(&error)) << error;
    EXPECT_TRUE(Names().empty());
}

// Names near the file system's limit, their temporaries within it.
TEST_F(OutputFileTest, NamesUpToTheLimitCanBeWritten) {
    // Adding a suffix to the whole name would still work at 60 but pass a 255-byte limit at 250
    // and 255, so the temporary's name has to be shortened.
    for (const size_t length : {size_t(60), size_t(240), size_t(250), size_t(255)}) {
        SCOPED_TRACE(length);
        // The four characters of ".bmp" count towards the length: 255 is 251 times 'n' and the
        // extension.
        const std::string name = std::string(length - 4, 'n') + ".bmp";
        const fs::path target = folder_ / name;
        OutputFile out;
        std::string error;
        ASSERT_TRUE(out.Open(target.string(), &error)) << error;
        fputs("long", out.stream());
        ASSERT_TRUE(out.Commit(&error)) << error;
        EXPECT_EQ(Contents(target), "long");
        // With each target removed, the empty listing after the loop proves that no temporary
        // stayed behind in any round.
        fs::remove(target);
    }
    EXPECT_TRUE(Names().empty());
}

// The temporary's name is a dot, a beginning of the target's name, then the process number, the
// attempt and ".tmp". It may be as long as the target's name or 64 units, whichever is more:
// "a.bmp" has 64, a name of 204 has 204. The kept beginning is what gives way, as the suffix must
// stay whole to tell processes and attempts apart.
TEST(TemporaryName, IsHiddenOursAndNoLongerThanALongName) {
    const struct {
        std::string name;
        size_t longest;  // in the system's units
    } cases[] = {
        {"a.bmp", 64},
        {std::string(63, 'x'), 64},
        {std::string(200, 'x') + ".png", 204},
        {std::string(255, 'x'), 255},
        // Two bytes, one UTF-16 unit each; three bytes, one unit.
        {[] {
             std::string name;
             for (int i = 0; i < 120; ++i) name += "\xc3\xa4";
             return name + ".bmp";
         }(),
#if defined(_WIN32)
         124
#else
         244
#endif
        },
        {[] {
             std::string name;
             for (int i = 0; i < 80; ++i) name += "\xe6\x97\xa5";
             return name;
         }(),
#if defined(_WIN32)
         80
#else
         240
#endif
        },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The suffix takes 14 characters for attempts 0 and 7 but 23 for 4000000000, so less of
        // the name fits. The last value also exceeds a signed 32-bit int and would come out
        // negative if it passed through one.
        for (const unsigned attempt : {0u, 7u, 4000000000u}) {
            const std::string temporary = TemporaryNameFor(c.name, 4194304, attempt);
#if defined(_WIN32)
            // Windows counts a name in UTF-16 units, so the UTF-8 text is converted before it is
            // measured.
            const size_t units = fs::u8path(temporary).wstring().size();
#else
            // Elsewhere the limit counts bytes: 120 two-byte characters and ".bmp" make 244.
            const size_t units = temporary.size();
#endif
            EXPECT_LE(units, c.longest) << temporary;
            EXPECT_EQ(temporary[0], '.');
            const std::string suffix = ".4194304-" + std::to_string(attempt) + ".tmp";
            // Stops the test here if the name is too short, since the subtractions below are
            // unsigned and would wrap around.
            ASSERT_GT(temporary.size(), suffix.size());
            EXPECT_EQ(temporary.substr(temporary.size() - suffix.size()), suffix);
            // What is kept of the name is its beginning, whole characters.
            const std::string kept = temporary.substr(1, temporary.size() - 1 - suffix.size());
            EXPECT_EQ(c.name.compare(0, kept.size(), kept), 0);
            if (kept.size() < c.name.size()) {
                // A UTF-8 continuation byte has 10 as its top bits, so the first byte left out
                // must not be one. With 244 bytes allowed, the dot and a 14-byte suffix leave 229,
                // which would split a two-byte character; 228 is the most that can be kept. If the
                // whole name was kept there is no next byte to look at.
                EXPECT_NE(static_cast<unsigned char>(c.name[kept.size()]) & 0xC0, 0x80u);
            }
        }
    }
}

// A caller that made the empty output and holds it open reads the picture
// through its own descriptor; a failure leaves the file empty.
TEST_F(OutputFileTest, AnEmptyTargetIsFilledInPlaceWhenAsked) {
    const fs::path target = folder_ / "thumb.png";
    Put(target, "");
    // Opened before any output, so it stays with this very file. Were the target replaced, this
    // stream would go on seeing the old, empty one.
    std::ifstream held(target, std::ios::binary);
    {
        OutputFile out;
        std::string error;
        ASSERT_TRUE(out.Open(target.string(), &error, true)) << error;
        fputs("half", out.stream());
        out.Abandon();
    }
    // The "half" is taken back, which leaves the target empty and so ready to be filled in place
    // by the second output.
    EXPECT_EQ(fs::file_size(target), 0u);
    EXPECT_EQ(Names(), std::vector<std::string>{"thumb.png"});
    {
        OutputFile out;
        std::string error;
        ASSERT_TRUE(out.Open(target.string(), &error, true)) << error;
        const std::string picture(200000, 'p');
        fwrite(picture.data(), 1, picture.size(), out.stream());
        ASSERT_TRUE(out.Commit(&error)) << error;
    }
    // Reading goes on through the stream opened at the start; opening the path afresh would find
    // the picture even if the file had been replaced.
    held.clear();
    held.seekg(0);
    const std::string seen(std::istreambuf_iterator<char>(held), {});
    EXPECT_EQ(seen, std::string(200000, 'p'));
    EXPECT_EQ(Names(), std::vector<std::string>{"thumb.png"});
}

TEST_F(OutputFileTest, OnlyAnEmptyTargetIsFilledInPlace) {
    // Not empty, or not asked: replaced as any output, never written into.
    for (const bool fillEmpty : {true, false}) {
        const fs::path target = folder_ / "thumb.png";
        // Each round breaks one of the two conditions: first asked but not empty, then empty but
        // not asked.
        Put(target, fillEmpty ? "an older picture" : "");
        const fs::path link = folder_ / "second name";
        // A second name for the same file tells the two ways apart: writing in place would change
        // what both names show, while replacing leaves the old contents under this one.
        fs::create_hard_link(target, link);
        OutputFile out;
        std::string error;
        ASSERT_TRUE(out.Open(target.string(), &error, fillEmpty)) << error;
        fputs("new", out.stream());
        ASSERT_TRUE(out.Commit(&error)) << error;
        EXPECT_EQ(Contents(target), "new");
        EXPECT_EQ(Contents(link), fillEmpty ? "an older picture" : "");
        // Making the link throws if its name is taken, so it has to go before the next round.
        fs::remove(link);
    }
}

// Devices and pipes are written straight through: no temporary, no rename,
// and the device is still one after.
TEST_F(OutputFileTest, ADeviceIsWrittenThrough) {
#if defined(_WIN32)
    const std::string device = "NUL";
#else
    const std::string device = Device("null", 3);
#endif
    OutputFile out;
    std::string error;
    ASSERT_TRUE(out.Open(device, &error)) << error;
    EXPECT_TRUE(out.isSequential());
    EXPECT_TRUE(out.temporaryPath().empty());
    fputs("into nothing", out.stream());
    EXPECT_TRUE(out.Commit(&error)) << error;
#if !defined(_WIN32)
    // A rename over the device would have left a regular file under its name.
    struct stat status;
    ASSERT_EQ(stat(device.c_str(), &status), 0);
    EXPECT_TRUE(S_ISCHR(status.st_mode));
#endif
}

#if !defined(_WIN32)
TEST_F(OutputFileTest, AFullDeviceSaysSo) {
    OutputFile out;
    std::string error;
    const std::string full = Device("full", 7);
    ASSERT_TRUE(out.Open(full, &error)) << error;
    // Less than the stream holds: the write fails when it is flushed.
    const std::string picture(1000, 'p');
    fwrite(picture.data(), 1, picture.size(), out.stream());
    EXPECT_FALSE(out.Commit(&error));
    EXPECT_EQ(error, strerror(ENOSPC));
    struct stat status;
    // The failed Commit must not remove its target as it would a temporary: the node has to be
    // there still, as a character device.
    ASSERT_EQ(stat(full.c_str(), &status), 0);
    EXPECT_TRUE(S_ISCHR(status.st_mode));
}

TEST_F(OutputFileTest, AFifoGetsTheBytesInOrder) {
    const std::string fifo = (folder_ / "pipe").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    // Opening a pipe for writing waits until someone opens it for reading, so the reader needs a
    // thread of its own, started before Open. It also has to drain the pipe while the picture,
    // larger than a pipe usually holds, is being written.
    std::thread reader([&] { received = Contents(fifo); });
    OutputFile out;
    std::string error;
    ASSERT_TRUE(out.Open(fifo, &error)) << error;
    const std::string picture(300000, 'f');
    fwrite(picture.data(), 1, picture.size(), out.stream());
    EXPECT_TRUE(out.Commit(&error)) << error;
    // The reader returns only at the end of the data, which comes when the writing end is closed.
    // As the output is still in scope, Commit has to have closed it, or this join would wait
    // forever. Only after the join may the received text be read.
    reader.join();
    EXPECT_EQ(received, picture);
    EXPECT_EQ(Names(), std::vector<std::string>{"pipe"});
    EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST_F(OutputFileTest, ASocketIsRefused) {
    const std::string path = (folder_ / "socket").string();
    const int s = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // The address holds the path in a small fixed array; the strict comparison keeps room for the
    // closing zero that is copied with it.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // Binding is what makes the socket's node in the folder; nobody needs to listen on it.
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    OutputFile out;
    std::string error;
    EXPECT_FALSE(out.Open(path, &error));
    EXPECT_EQ(error, "Is a socket");
    EXPECT_TRUE(fs::is_socket(path));
    close(s);
}

// A block device is a disk: refused, and the node stays (root only, who
// could otherwise write it).
TEST_F(OutputFileTest, ABlockDeviceIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "only root makes device nodes";
    const std::string node = (folder_ / "disk").string();
    ASSERT_EQ(mknod(node.c_str(), S_IFBLK | 0600, makedev(7, 250)), 0) << strerror(errno);
    OutputFile out;
    std::string error;
    EXPECT_FALSE(out.Open(node, &error));
    // Only the beginning of the message is compared, so more may follow it.
    EXPECT_EQ(error.rfind("Is a block device", 0), 0u) << error;
    struct stat status;
    ASSERT_EQ(stat(node.c_str(), &status), 0);
    EXPECT_TRUE(S_ISBLK(status.st_mode));
    EXPECT_EQ(Names(), std::vector<std::string>{"disk"});
}

// The replaced file's permission bits stay; a new file gets the umask's.
TEST_F(OutputFileTest, AReplacedFileKeepsItsMode) {
    // 0444 shows that a read-only target can be replaced, since a rename needs write permission on
    // the folder and not on the file.
    for (const mode_t mode : {mode_t(0600), mode_t(0444), mode_t(0755), mode_t(0640)}) {
        SCOPED_TRACE(mode);
        const fs::path target = folder_ / "kept.bmp";
        Put(target, "old");
        ASSERT_EQ(chmod(target.c_str(), mode), 0);
        OutputFile out;
        std::string error;
        ASSERT_TRUE(out.Open(target.string(), &error)) << error;
        fputs("new", out.stream());
        ASSERT_TRUE(out.Commit(&error)) << error;
        EXPECT_EQ(Contents(target), "new");
        struct stat status;
        ASSERT_EQ(stat(target.c_str(), &status), 0);
        // The mask drops the file type and keeps the permission bits along with set-user-ID,
        // set-group-ID and sticky.
        EXPECT_EQ(status.st_mode & 07777, mode);
        // Put could not open the read-only file of the 0444 round for writing, so each round
        // starts without one.
        fs::remove(target);
    }
    // A new file's 0666 less the mask 027 gives 0640. The mask belongs to the whole process, so
    // the checks up to its restoring are EXPECTs, which do not leave the test early as an ASSERT
    // would.
    const mode_t before = umask(027);
    OutputFile out;
    std::string error;
    const fs::path fresh = folder_ / "fresh.bmp";
    EXPECT_TRUE(out.Open(fresh.string(), &error)) << error;
    EXPECT_TRUE(out.Commit(&error)) << error;
    umask(before);
    struct stat status;
    ASSERT_EQ(stat(fresh.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, mode_t(0640));
}

// An empty target this process may not write to is replaced instead.
TEST_F(OutputFileTest, AnEmptyTargetThatCannotBeWrittenIsReplaced) {
    if (geteuid() == 0) GTEST_SKIP() << "root may write to any file";
    const fs::path target = folder_ / "locked.png";
    Put(target, "");
    ASSERT_EQ(chmod(target.c_str(), 0444), 0);
    OutputFile out;
    std::string error;
    // Filling in place is asked for, but mode 0444 forbids opening the target for writing, so the
    // output falls back to a temporary and a rename.
    ASSERT_TRUE(out.Open(target.string(), &error, true)) << error;
    fputs("picture", out.stream());
    ASSERT_TRUE(out.Commit(&error)) << error;
    EXPECT_EQ(Contents(target), "picture");
    EXPECT_EQ(Names(), std::vector<std::string>{"locked.png"});
}

// Where the process may, the owner and group stay too (as root).
TEST_F(OutputFileTest, AReplacedFileKeepsItsOwnerWhereThatIsAllowed) {
    if (geteuid() != 0) GTEST_SKIP() << "only root may give a file away";
    const fs::path target = folder_ / "owned.bmp";
    Put(target, "old");
    // Any owner but root will do: a file newly made by this test belongs to root, so a lost owner
    // shows.
    ASSERT_EQ(chown(target.c_str(), 65534, 65534), 0);
    // Set after the owner, because changing the owner may clear the set-user-ID bit. The same
    // order matters to whoever carries both over to a new file.
    ASSERT_EQ(chmod(target.c_str(), 04640), 0);
    OutputFile out;
    std::string error;
    ASSERT_TRUE(out.Open(target.string(), &error)) << error;
    fputs("new", out.stream());
    ASSERT_TRUE(out.Commit(&error)) << error;
    struct stat status;
    ASSERT_EQ(stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 65534u);
    EXPECT_EQ(status.st_gid, 65534u);
    EXPECT_EQ(status.st_mode & 07777, mode_t(04640));
}

// A link at the target stays a link; the file it leads to is replaced.
TEST_F(OutputFileTest, ALinkAtTheTargetStays) {
    const fs::path real = folder_ / "real.bmp";
    const fs::path link = folder_ / "link.bmp";
    Put(real, "old");
    fs::create_symlink(real, link);
    OutputFile out;
    std::string error;
    ASSERT_TRUE(out.Open(link.string(), &error)) << error;
    fputs("new", out.stream());
    ASSERT_TRUE(out.Commit(&error)) << error;
    // A rename onto the link's own name would have put a regular file there and left "old" in the
    // real one.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Contents(real), "new");
}
#endif

}  // namespace
