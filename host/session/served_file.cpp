// SPDX-License-Identifier: MIT
// Session: one input file served through the data callback.

#include "host/session/served_file.h"

#include "host/files/file_system.h"

namespace {

// Plays a file that arrives bit by bit, though its bytes are reachable through `input` from the
// start. `served` is the count announced to the plug-in: Load resets it, ServeFile raises it, and
// Retried watches it to see whether another attempt is worthwhile. Source hands out pointers into
// the HostFile, which must therefore stay in place while the record is used.
int32_t QXR_CDECL ServeFile(void* userData, uint32_t count, uint32_t* available) {
    HostFile& file = *static_cast<HostFile*>(userData);
    const uint32_t size = file.input.size();
    // A request past the end is met by the whole file.
    const uint32_t wanted = count < size ? count : size;
    uint32_t target = wanted;
    if (file.trickle) {
        // Comparing first keeps the unsigned subtraction from wrapping. With a trickle of 100,
        // repeated requests for 250 bytes announce 100, 200, then 250, and only the last answers
        // 1.
        if (target > file.served && target - file.served > file.trickle) {
            target = file.served + file.trickle;
        }
    } else if (file.chunk && target > file.served) {
        // Hand out whole chunks until the request is covered, as a slow
        // disk delivers blocks.
        const uint64_t chunks = (uint64_t(target) + file.chunk - 1) / file.chunk;
        // In 64 bits, as rounding up may pass 32. A request for 5000 with chunks of 4096 ends at
        // 8192, or at the file's size if smaller.
        const uint64_t end = chunks * file.chunk;
        target = end < size ? uint32_t(end) : size;
    } else if (!file.chunk) {
        target = size;
    }
    if (target > file.served) file.served = target;
    if (available) *available = file.served;
    return file.served >= wanted ? 1 : 0;
}

}  // namespace

bool HostFile::Load(const Options& options, std::string* error) {
    chunk = options.chunk;
    trickle = options.trickle;
    served = 0;
    std::string why;
    if (!input.Open(path, &why)) {
        *error = Printable(path) + ": read: " + why;
        return false;
    }
    return true;
}

int32_t HostFile::Retried(const std::function<int32_t()>& operation) {
    for (;;) {
        const uint32_t before = served;
        const int32_t result = operation();
        // The loop ends because `served` only grows and stops at the file's size.
        if (result == QXR_OK || !trickle || served == before) return result;
    }
}

ImageSource HostFile::Source() {
    ImageSource source;
    source.reserved = 0;
    source.name = path.c_str();
    source.data = input.data();
    source.size = input.size();
    source.dataCallback = ServeFile;
    source.userData = this;
    return source;
}
