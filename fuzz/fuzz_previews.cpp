// SPDX-License-Identifier: MIT
// Fuzz target: the host's readers of EPSI and Photoshop previews, which
// parse the untrusted file in the host (and in the Explorer provider).
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/preview_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PreviewPicture picture;
    std::string error;
    for (const PreviewKind kind :
         {FindPreview(data, size), PreviewKind::kEpsi, PreviewKind::kPhotoshop}) {
        if (!ReadPreview(data, size, kind, uint64_t(1) << 22, &picture, &error)) continue;
        if (picture.samples.size() !=
            size_t(picture.width) * size_t(picture.height) * size_t(picture.channels))
            __builtin_trap();
        ShowPicture(&picture);
        IsBlank(picture);
    }
    return 0;
}
