// SPDX-License-Identifier: MIT
// A library planted beside a file, under the name of one the host or the
// plug-in needs: if it is ever loaded, it says so and ends the process.
#include <unistd.h>

namespace {

__attribute__((constructor)) void Planted() {
    static const char said[] = "a planted library was loaded\n";
    if (write(STDERR_FILENO, said, sizeof said - 1) < 0) _exit(98);
    _exit(99);
}

}  // namespace
