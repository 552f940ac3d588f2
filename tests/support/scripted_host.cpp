// SPDX-License-Identifier: MIT

#include "tests/support/scripted_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace fixture {

// Plays the viewer's side of the plug-in interface. ScriptedHost keeps the true file apart from
// the buffer the plug-in sees; each data callback lands in Serve, which copies over the next bytes
// the script allows and logs the request. OpenedImage ties such a host to a decoder, from its
// constructor to its destructor.
ScriptedHost::ScriptedHost(std::vector<uint8_t> file, HostScript plan)
    : script(plan),
      file_(std::move(file)),
      buffer_(std::vector<uint8_t>(file_.size(), kUnserved)),
      random_(plan.seed) {
    if (script.hideUnserved) buffer_.Reveal(0);
}

ImageSource ScriptedHost::Source(const char* name) {
    ImageSource source = {};
    source.name = name;
    source.data = buffer_.data();
    // The full size is announced from the start, while the buffer still holds kUnserved.
    source.size = uint32_t(file_.size());
    source.dataCallback = &ScriptedHost::DataCallback;
    source.userData = this;
    return source;
}

int32_t ScriptedHost::Serve(uint32_t count, uint32_t* available) {
    DataRequest request = {count, available == nullptr, available ? *available : 0, 0, 0};
    bool refused = available == nullptr && script.refuseProbe;
    if (!refused) {
        uint64_t limit = std::min<uint64_t>(file_.size(), script.stopAt);
        uint64_t target = served_;
        if (script.chunk == 0) {
            target = file_.size();
        } else if (count > served_) {
            uint64_t missing = count - served_;
            if (script.policy == ChunkPolicy::Trickle) {
                // A small linear congruential generator: the same blocks on
                // every platform.
                random_ = random_ * 1103515245u + 12345u;
                // With a chunk of 100 this adds 1 to 100 bytes. The shift drops the generator's
                // low bits, which repeat after short periods.
                target = served_ + 1 + (random_ >> 8) % script.chunk;
            } else {
                // With 100 bytes served, 250 asked for and a chunk of 64, 150 are missing:
                // UntilCovered takes 3 chunks and reaches 292, OnePerCall reaches 164.
                uint64_t chunks = script.policy == ChunkPolicy::OnePerCall
                                      ? 1
                                      : (missing + script.chunk - 1) / script.chunk;
                target = served_ + chunks * script.chunk;
            }
        }
        target = std::min(target, limit);
        // If the script's stopAt was lowered below served_, nothing is taken back.
        if (target > served_) {
            // Must come before the copy, since writing to poisoned bytes is reported too.
            if (script.hideUnserved) buffer_.Reveal(size_t(target));
            std::memcpy(buffer_.data() + served_, file_.data() + served_, size_t(target - served_));
            served_ = uint32_t(target);
        }
        if (available) *available = served_;
    }
    request.availableAfter = served_;
    // A request past the file's end succeeds once the whole file is there: 4096 asked of a
    // 1000-byte file needs only 1000.
    request.answer = !refused && served_ >= std::min<uint64_t>(count, file_.size()) ? 1 : 0;
    requests_.push_back(request);
    return request.answer;
}

int32_t QXR_CDECL ScriptedHost::DataCallback(void* userData, uint32_t count, uint32_t* available) {
    return static_cast<ScriptedHost*>(userData)->Serve(count, available);
}

int32_t ScriptedHost::Retried(const std::function<int32_t()>& operation) {
    for (;;) {
        const uint32_t before = served_;
        const int32_t result = operation();
        // served_ never falls and cannot pass the file's size, so a failing operation is not
        // repeated for ever.
        if (result == QXR_OK || served_ == before) return result;
    }
}

std::vector<uint32_t> ScriptedHost::StreamCounts() const {
    std::vector<uint32_t> counts;
    for (const DataRequest& request : requests_) {
        if (!request.availableNull) counts.push_back(request.count);
    }
    return counts;
}

DecodeProgress ScriptedProgress::Record() {
    DecodeProgress progress;
    std::memset(progress.hostReserved, kHostReserved, sizeof progress.hostReserved);
    progress.progressCallback = &ScriptedProgress::ProgressCallback;
    progress.userData = this;
    return progress;
}

int32_t QXR_STDCALL ScriptedProgress::ProgressCallback(void* userData, int32_t row, int32_t total) {
    auto* self = static_cast<ScriptedProgress*>(userData);
    // With stopAtRow 10, row 9 is answered 1 and row 10 onwards 0.
    int32_t answer = self->stopAtRow > 0 && row >= self->stopAtRow ? 0 : 1;
    self->calls_.push_back({row, total, answer});
    return answer;
}

PluginLibrary* SharedPlugin(std::string* error) {
    static PluginLibrary plugin;
    static std::string loadError;
    static bool tried = false;
    // One attempt per process: after a failed load, later calls get the stored reason again.
    if (!tried) {
        tried = true;
        if (plugin.Load(DefaultPluginPath(), &loadError)) plugin.QXR_Init(nullptr);
    }
    if (!plugin.module) {
        *error = loadError;
        return nullptr;
    }
    return &plugin;
}

PluginLibrary& Plugin() {
    std::string error;
    PluginLibrary* plugin = SharedPlugin(&error);
    if (!plugin) ADD_FAILURE() << error;
    return *plugin;
}

OpenedImage::OpenedImage(PluginLibrary& plugin, std::vector<uint8_t> file, HostScript script,
                         const char* name)
    : plugin_(plugin), name_(name ? name : ""), host_(new ScriptedHost(std::move(file), script)) {
    // The pointer goes to this object's own copy of the name, so it lives as long as the decoder;
    // a null name is passed on as null.
    ImageSource source = host_->Source(name ? name_.c_str() : nullptr);
    auto open = [&] { return plugin_.QXR_OpenImage(&source, &decoder_); };
    openResult_ = script.retryOpen ? host_->Retried(open) : open();
}

OpenedImage::~OpenedImage() {
    // This runs before host_ is destroyed, so the buffer and user data still exist while the
    // decoder closes.
    if (decoder_) plugin_.QXR_CloseImage(decoder_);
}

}  // namespace fixture
