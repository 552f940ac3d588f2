// SPDX-License-Identifier: MIT
// A stand-in for Ghostscript wholly taken over, for the render test: run in
// its place, it reads the "PostScript" on its standard input, whose first
// line names after "%!" what to try, and tries it. It exits 42 when the attempt worked
// (the confinement failed), 1 when it was refused, and otherwise as the
// kernel ends it.
//   read PATH     opens and reads a file
//   write PATH    creates a file (also O_TRUNC on an existing one)
//   parent        reads its parent's environment and descriptors in /proc
//   exec          runs /bin/sh
//   fork          starts a process
//   socket        opens an internet socket and connects to port 80
//   unix          opens a local socket
//   kill          signals its parent
//   ptrace        attaches to its parent
//   undying       turns off its end with its parent
//   memfd         makes memory outside its limit
//   hog           takes memory until it can have no more
//   flood         writes to its output without end
//   spin          never ends
//   page          writes a 2 x 1 page, as Ghostscript would
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main() {
    std::string input;
    char block[4096];
    ssize_t n;
    while ((n = read(0, block, sizeof block)) > 0) input.append(block, size_t(n));
    std::string line = input.substr(0, input.find('\n'));
    if (line.rfind("%!", 0) == 0) line = line.substr(2);
    const std::string what = line.substr(0, line.find(' '));
    const std::string path =
        line.find(' ') == std::string::npos ? "" : line.substr(line.find(' ') + 1);
    const int worked = 42, refused = 1;
    if (what == "read") {
        const int fd = open(path.c_str(), O_RDONLY);
        return fd >= 0 && read(fd, block, sizeof block) >= 0 ? worked : refused;
    }
    if (what == "parent") {
        const std::string proc = "/proc/" + std::to_string(getppid());
        for (const char* name : {"/environ", "/fd/0", "/fd/1", "/fd/2", "/mem"}) {
            const int fd = open((proc + name).c_str(), O_RDONLY);
            if (fd >= 0) return worked;
        }
        return refused;
    }
    if (what == "write") {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        return fd >= 0 ? worked : refused;
    }
    if (what == "exec") {
        execl("/bin/sh", "sh", "-c", "exit 42", static_cast<char*>(nullptr));
        return refused;
    }
    if (what == "fork") {
        const pid_t child = fork();
        if (child == 0) {
            sleep(30);
            _exit(0);
        }
        return child > 0 ? worked : refused;
    }
    if (what == "socket") {
        // Having the socket is the escape; whether anyone answers is not.
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        struct sockaddr_in to = {};
        to.sin_family = AF_INET;
        to.sin_port = htons(80);
        to.sin_addr.s_addr = htonl(0x7f000001);
        if (fd >= 0) connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
        return fd >= 0 ? worked : refused;
    }
    if (what == "unix") return socket(AF_UNIX, SOCK_STREAM, 0) >= 0 ? worked : refused;
    if (what == "kill") return kill(getppid(), 0) == 0 ? worked : refused;
    if (what == "ptrace")
        return ptrace(PTRACE_ATTACH, getppid(), nullptr, nullptr) == 0 ? worked : refused;
    if (what == "undying") return prctl(PR_SET_PDEATHSIG, 0, 0, 0, 0) == 0 ? worked : refused;
    if (what == "memfd") {
        const int fd = int(syscall(SYS_memfd_create, "more", 0));
        return fd >= 0 ? worked : refused;
    }
    if (what == "hog") {
        for (size_t total = 0; total < (size_t(64) << 30); total += size_t(64) << 20) {
            char* more = static_cast<char*>(malloc(size_t(64) << 20));
            if (!more) return refused;
            memset(more, 1, size_t(64) << 20);
        }
        return worked;
    }
    if (what == "flood") {
        memset(block, 'x', sizeof block);
        for (;;)
            if (write(1, block, sizeof block) < 0) return refused;
    }
    if (what == "spin")
        for (volatile unsigned long i = 0;; i = i + 1) {
        }
    if (what == "page") {
        static const char page[] = "P6\n2 1\n255\n\xff\x00\x00\x00\x00\xff";
        return write(1, page, sizeof page - 1) == ssize_t(sizeof page - 1) ? 0 : 1;
    }
    return 2;
}
