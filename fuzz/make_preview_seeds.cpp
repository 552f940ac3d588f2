// SPDX-License-Identifier: MIT
// Seeds for the preview readers' fuzz target: the fixture builder's EPSI
// and Photoshop files, small.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/preview_fixtures.h"

namespace {

// The folder has to exist already: fopen creates the file but not the directories above it.
void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
    if (FILE* file = fopen(path.c_str(), "wb")) {
        fwrite(bytes.data(), 1, bytes.size(), file);
        fclose(file);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string folder = argv[1];
    for (const int depth : {1, 2, 4, 8}) {
        fixture::EpsiOptions epsi;
        epsi.width = 9;
        epsi.height = 5;
        epsi.depth = depth;
        // Only depth 2 gets a box size other than 0, 30 by 5 around a picture of 9 by 5, and only
        // depth 4 sets dosEps, so each variation has a seed of its own.
        epsi.boxWidth = depth == 2 ? 30 : 0;
        epsi.boxHeight = depth == 2 ? 5 : 0;
        epsi.dosEps = depth == 4;
        // One value for each of the 9 * 5 pixels, cycling through what the depth can hold: at
        // depth 2 they run 0, 1, 2, 3, 0 and so on.
        for (int i = 0; i < 45; ++i) epsi.values.push_back(uint8_t(i % (1 << depth)));
        Write(folder + "/epsi-" + std::to_string(depth) + ".eps", fixture::BuildEpsi(epsi));
    }
    for (const uint16_t resource : {1036, 1033}) {
        for (const bool jpeg : {true, false}) {
            fixture::PhotoshopOptions photoshop;
            photoshop.width = 8;
            photoshop.height = 4;
            photoshop.resource = resource;
            photoshop.jpeg = jpeg;
            photoshop.quality = 50;
            // 8 * 4 pixels of three samples make 96 bytes. The cast wraps above 255: i = 37 gives
            // 259, stored as 3.
            for (int i = 0; i < 96; ++i) photoshop.rgb.push_back(uint8_t(i * 7));
            Write(folder + "/photoshop-" + std::to_string(resource) + (jpeg ? "-jpeg" : "-raw") +
                      ".eps",
                  fixture::BuildPhotoshopEps(photoshop));
        }
    }
    Write(folder + "/metafile.eps", fixture::BuildMetafileEps());
    return 0;
}
