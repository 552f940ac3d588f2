// SPDX-License-Identifier: MIT
// The confinement's own cost, for scripts/bench-render.sh: one page rendered
// by Ghostscript with the same arguments, its input on a sealed memfd and
// its page read back through a pipe, either in the confinement
// (`confined FILE`) or as a plain child (`plain FILE`). Prints nothing;
// exits 0 when the page came back.
//   vellum_render_bench confined|plain FILE [DPI]
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/render/render.h"

namespace {

// What RunConfinedProgram does, without the confinement.
bool Plain(const PostScriptSection& text, int dpi, std::vector<uint8_t>* page) {
    const int input = memfd_create("plain", MFD_CLOEXEC);
    if (input < 0 || write(input, text.data, text.size) != ssize_t(text.size)) return false;
    lseek(input, 0, SEEK_SET);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    std::vector<std::string> words = {FindGhostscript()};
    for (const std::string& arg : GhostscriptArgs(dpi, true)) words.push_back(arg);
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);
    char path[] = "PATH=/usr/bin:/bin", locale[] = "LC_ALL=C";
    char* envp[] = {path, locale, nullptr};
    const pid_t child = fork();
    if (child == 0) {
        if (dup2(input, 0) < 0 || dup2(out[1], 1) < 0) _exit(127);
        execve(argv[0], argv.data(), envp);
        _exit(127);
    }
    close(out[1]);
    close(input);
    char block[65536];
    ssize_t n;
    while ((n = read(out[0], block, sizeof block)) > 0) page->insert(page->end(), block, block + n);
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: vellum_render_bench confined|plain FILE [DPI]\n");
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
    const int dpi = argc > 3 ? atoi(argv[3]) : kDefaultRenderDpi;
    if (strcmp(argv[1], "confined") == 0) {
        RenderSettings settings;
        settings.dpi = dpi;
        settings.maxPixels = uint64_t(1) << 28;
        const RenderResult page = RenderPage(file.data(), file.size(), settings);
        if (page.status != RenderStatus::kRendered) fprintf(stderr, "%s\n", page.error.c_str());
        return page.status == RenderStatus::kRendered ? 0 : 1;
    }
    std::vector<uint8_t> page;
    PreviewPicture picture;
    std::string error;
    return Plain(FindPostScript(file.data(), file.size()), dpi, &page) &&
                   ParsePixmap(page, 1 << 20, 1 << 20, &picture, &error)
               ? 0
               : 1;
}
