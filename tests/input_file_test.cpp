// SPDX-License-Identifier: MIT
// Input files served from a mapping where the system can map them, read
// otherwise, and never a crash when the file changes under the mapping.
#include "host/files/input_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host/files/file_system.h"
#include "tests/support/scratch.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// One folder for the whole program, removed when it ends.
struct ScratchFolder {
    std::string path;
    ScratchFolder() : path(fixture::ScratchPath("input-file").string()) {
        std::filesystem::remove_all(path);
        MakeDirectory(path);
        path += "/";
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

std::string Folder() {
    static const ScratchFolder folder;
    return folder.path;
}

std::vector<uint8_t> Pattern(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 7 + (i >> 12));
    return bytes;
}

void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
    const int fd = fixture::OpenForWriting(path);
    ASSERT_GE(fd, 0) << path << ": " << strerror(errno);
    ASSERT_TRUE(bytes.empty() || WriteAt(fd, 0, bytes.data(), bytes.size()));
    CloseDescriptor(fd);
}

TEST(InputFile, MapsARegularFileWhateverItsName) {
    const std::vector<uint8_t> bytes = Pattern(100000);
    for (const char* name : {"plain.eps", "p\xC3\xA4ge \xE6\x97\xA5\xE6\x9C\xAC.eps"}) {
        const std::string path = Folder() + name;
        Write(path, bytes);
        InputFile file;
        std::string error;
        ASSERT_TRUE(file.Open(path, &error)) << name << ": " << error;
        EXPECT_TRUE(file.mapped()) << name;
        ASSERT_EQ(file.size(), bytes.size());
        EXPECT_EQ(memcmp(file.data(), bytes.data(), bytes.size()), 0);
        EXPECT_TRUE(file.identity() == IdentityOfPath(path));
        EXPECT_FALSE(file.Shortened());
    }
}

TEST(InputFile, AnEmptyFileIsEmptyNotAnError) {
    const std::string path = Folder() + "empty.eps";
    Write(path, {});
    InputFile file;
    std::string error;
    ASSERT_TRUE(file.Open(path, &error)) << error;
    EXPECT_EQ(file.size(), 0u);
}

TEST(InputFile, FailuresSayWhatTheSystemSays) {
    const std::string folder = Folder() + "a-folder.eps";
    ASSERT_TRUE(MakeDirectory(folder));
    // On Windows in Windows' own words (its message for the error), never
    // the C runtime's POSIX texts.
    const struct {
        std::string path;
        std::string said;
    } cases[] = {
#if defined(_WIN32)
        {folder, "An operation is not supported on a directory."},
        {Folder() + "missing.eps", SystemText(ERROR_FILE_NOT_FOUND)},
        {Folder() + "no folder\\missing.eps", SystemText(ERROR_PATH_NOT_FOUND)},
#else
        {folder, strerror(EISDIR)},
        {Folder() + "missing.eps", strerror(ENOENT)},
#endif
    };
    for (const auto& c : cases) {
        InputFile file;
        std::string error;
        EXPECT_FALSE(file.Open(c.path, &error)) << c.path;
        EXPECT_EQ(error, c.said) << c.path;
        EXPECT_EQ(file.size(), 0u);
    }
}

#if !defined(_WIN32)
TEST(InputFile, APipeIsReadWhole) {
    const std::string path = Folder() + "fifo";
    unlink(path.c_str());
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << strerror(errno);
    const std::vector<uint8_t> bytes = Pattern(300000);  // more than a pipe holds
    std::thread writer([&] {
        const int fd = fixture::OpenForWriting(path);
        size_t done = 0;
        while (fd >= 0 && done < bytes.size()) {
            const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
            if (wrote <= 0) break;
            done += size_t(wrote);
        }
        if (fd >= 0) close(fd);
    });
    InputFile file;
    std::string error;
    const bool opened = file.Open(path, &error);
    writer.join();
    ASSERT_TRUE(opened) << error;
    EXPECT_FALSE(file.mapped());
    ASSERT_EQ(file.size(), bytes.size());
    EXPECT_EQ(memcmp(file.data(), bytes.data(), bytes.size()), 0);
}

// Another program truncates the file while it is mapped: reading the lost
// pages must not end the process; they read as zeros and the file says so.
TEST(InputFile, AFileShortenedUnderTheMappingReadsAsZerosAndSaysSo) {
    const std::string path = Folder() + "shrinks.eps";
    const std::string other = Folder() + "stays.eps";
    const std::vector<uint8_t> bytes = Pattern(1 << 20);
    Write(path, bytes);
    Write(other, bytes);
    InputFile file, untouched;
    std::string error;
    ASSERT_TRUE(file.Open(path, &error)) << error;
    ASSERT_TRUE(untouched.Open(other, &error)) << error;
    ASSERT_TRUE(file.mapped());
    const size_t kept = 10000;  // not a whole page
    ASSERT_EQ(truncate(path.c_str(), off_t(kept)), 0);

    uint64_t lost = 0;
    for (size_t i = kept; i < file.size(); ++i) lost += file.data()[i];
    EXPECT_TRUE(file.Shortened());
    EXPECT_EQ(memcmp(file.data(), bytes.data(), kept), 0);
    // The rest of the page that holds the new end reads as zeros too: the
    // system gives zeros beyond the end within it.
    EXPECT_EQ(lost, 0u);
    EXPECT_FALSE(untouched.Shortened());
    EXPECT_EQ(memcmp(untouched.data(), bytes.data(), bytes.size()), 0);

    EXPECT_TRUE(file.LostPages());

    // The slot is free again for the next file.
    file.Close();
    ASSERT_TRUE(file.Open(other, &error)) << error;
    EXPECT_FALSE(file.Shortened());
}
// Cut within its last page, the file loses no page: the lost bytes read as
// zeros without a fault, and only its size tells.
TEST(InputFile, AFileCutWithinItsLastPageSaysSo) {
    const std::string path = Folder() + "cut.eps";
    const std::vector<uint8_t> bytes = Pattern(100000);
    Write(path, bytes);
    InputFile file;
    std::string error;
    ASSERT_TRUE(file.Open(path, &error)) << error;
    ASSERT_TRUE(file.mapped());
    ASSERT_EQ(truncate(path.c_str(), off_t(bytes.size() - 10)), 0);
    uint64_t lost = 0;
    for (size_t i = bytes.size() - 10; i < file.size(); ++i) lost += file.data()[i];
    EXPECT_EQ(lost, 0u);
    EXPECT_FALSE(file.LostPages());
    EXPECT_TRUE(file.Shortened());
}
#endif

}  // namespace
