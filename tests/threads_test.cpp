// SPDX-License-Identifier: MIT
// Decoders on several threads at once, as viewers make thumbnails: each
// must give the very bitmap that a decoder alone gives.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "host/images/bmp.h"
#include "tests/support/bitmap_reader.h"
#include "tests/support/catalogue.h"
#include "tests/support/fixture_builder.h"
#include "tests/support/scratch.h"
#include "tests/support/scripted_host.h"

namespace {

using fixture::Bytes;

struct Job {
    std::string name;
    Bytes eps;
};

struct Outcome {
    int32_t open = QXR_ERR_FAILED;
    int32_t whole = QXR_ERR_FAILED;
    int32_t rows = QXR_ERR_FAILED;
    Bytes wholeDib;
    Bytes rowsDib;
};

bool operator==(const Outcome& a, const Outcome& b) {
    return a.open == b.open && a.whole == b.whole && a.rows == b.rows && a.wholeDib == b.wholeDib &&
           a.rowsDib == b.rowsDib;
}

// Every page of the catalogue, and the real files that are there.
std::vector<Job> Jobs() {
    std::vector<Job> jobs;
    for (const fixture::CatalogueEntry& entry : fixture::Catalogue()) {
        try {
            jobs.push_back(
                {entry.name, fixture::WrapDosEps(fixture::BuildTiff({entry.page}, entry.order))});
        } catch (const std::exception&) {
            // The writer refuses some layouts with some libtiff builds.
        }
    }
    const std::string folder = std::string(VELLUM_SOURCE_DIR) + "/../shared/fixtures/real/";
    for (const char* name : {"pillow-1.eps", "pillow-binary_preview_map.eps",
                             "pillow-illu10_preview.eps", "pillow-illuCS6_preview.eps"}) {
        Job job{name, {}};
        std::string error;
        if (fixture::ReadWholeFile(folder + name, &job.eps, &error)) jobs.push_back(std::move(job));
    }
    return jobs;
}

Outcome Decode(PluginLibrary& plugin, const Job& job) {
    Outcome out;
    // Chunks, so that the data callback runs inside every decode as well.
    fixture::OpenedImage image(plugin, job.eps, {4096, fixture::ChunkPolicy::UntilCovered});
    out.open = image.openResult();
    if (!image) return out;
    const fixture::Decoded whole = fixture::DecodeWhole(plugin, image.decoder());
    out.whole = whole.result;
    out.wholeDib = whole.dib.bytes;
    const fixture::Decoded rows = fixture::DecodeRows(plugin, image.decoder());
    out.rows = rows.result;
    out.rowsDib = rows.dib.bytes;
    return out;
}

TEST(Threads, EightDecodersAtOnceGiveTheBitmapsOfOne) {
    PluginLibrary& plugin = fixture::Plugin();
    const std::vector<Job> jobs = Jobs();
    ASSERT_FALSE(jobs.empty());
    std::vector<Outcome> alone;
    for (const Job& job : jobs) {
        alone.push_back(Decode(plugin, job));
        ASSERT_EQ(alone.back().open, QXR_OK) << job.name;
    }

    constexpr int kThreads = 8;
    std::vector<std::vector<Outcome>> together(kThreads, std::vector<Outcome>(jobs.size()));
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // All start at once, each at another file, so that different
            // layouts and the same layout both meet on different threads.
            ++ready;
            while (ready.load() < kThreads) std::this_thread::yield();
            // A viewer's workers may each initialise the plug-in.
            plugin.QXR_Init(nullptr);
            for (size_t i = 0; i < jobs.size(); ++i) {
                const size_t at = (i + size_t(t) * jobs.size() / kThreads) % jobs.size();
                together[size_t(t)][at] = Decode(plugin, jobs[at]);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    for (int t = 0; t < kThreads; ++t) {
        for (size_t i = 0; i < jobs.size(); ++i) {
            EXPECT_TRUE(together[size_t(t)][i] == alone[i])
                << jobs[i].name << " on thread " << t << " differs from the decoder alone";
        }
    }
}

}  // namespace
