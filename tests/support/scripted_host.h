// SPDX-License-Identifier: MIT
// A host viewer for tests: it serves a file to the plug-in through the data
// callback the way a script says, records every request, and answers the
// progress callback; plus RAII for opening an image in the real plug-in.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/session/plugin_library.h"
#include "tests/support/guarded_buffer.h"
#include "vellum/qxr.h"

namespace fixture {

// How chunked serving meets a request that reaches beyond the bytes served.
enum class ChunkPolicy {
    // Hands out the next chunks until the request is covered (or the file or
    // the stop point ends): a viewer that reads ahead from a slow disk.
    UntilCovered,
    // Hands out one more chunk per call and reports what it has, possibly
    // fewer bytes than asked for.
    OnePerCall,
    // Hands out one more block per call, of 1 to `chunk` bytes drawn from a
    // generator seeded with `seed`: a file still arriving over a network.
    Trickle,
};

struct HostScript {
    uint32_t chunk = 0;  // 0: the whole file at the first call, probe included
    ChunkPolicy policy = ChunkPolicy::UntilCovered;
    uint32_t stopAt = UINT32_MAX;  // never more than this many bytes available
    bool refuseProbe = false;      // answer 0 to the open probe (null available pointer)
    uint32_t seed = 1;             // for Trickle
    // Bytes not served yet cannot be read at all (AddressSanitizer only;
    // otherwise they hold kUnserved).
    bool hideUnserved = false;
    bool retryOpen = false;  // OpenedImage opens as Retried does
};

struct DataRequest {
    uint32_t count;            // bytes asked for, from the file's start
    bool availableNull;        // the open probe passes no available count
    uint32_t availableBefore;  // the caller's count on entry (0 when null)
    uint32_t availableAfter;   // what the host then held and reported
    int32_t answer;
};

class ScriptedHost {
public:
    // Bytes the plug-in may not have read yet: anything it takes from
    // beyond the served part shows up as this value.
    static constexpr uint8_t kUnserved = 0xCD;

    explicit ScriptedHost(std::vector<uint8_t> file, HostScript plan = {});
    ScriptedHost(const ScriptedHost&) = delete;
    ScriptedHost& operator=(const ScriptedHost&) = delete;

    // The record for QXR_OpenImage. The host must outlive every decoder
    // opened from it: the buffer and user data point into it.
    ImageSource Source(const char* name = "fixture.eps");

    // The callback's answer: nonzero when the bytes asked for (up to the
    // file's end) are all available, 0 otherwise or for a refused probe.
    int32_t Serve(uint32_t count, uint32_t* available);

    // Runs `operation` again while it fails and its attempt made more bytes
    // arrive, as a viewer showing a file still being downloaded does.
    // Answers the last attempt's result.
    int32_t Retried(const std::function<int32_t()>& operation);

    const std::vector<DataRequest>& requests() const { return requests_; }
    // Counts asked for by the calls that passed an available count, in order.
    std::vector<uint32_t> StreamCounts() const;
    uint32_t served() const { return served_; }
    uint32_t size() const { return uint32_t(file_.size()); }
    const uint8_t* buffer() const { return buffer_.data(); }
    const std::vector<uint8_t>& file() const { return file_; }

    HostScript script;  // may change between calls

    static int32_t QXR_CDECL DataCallback(void* userData, uint32_t count, uint32_t* available);

private:
    std::vector<uint8_t> file_;
    // Ends right before a guard page: a read past the file's end faults.
    GuardedBuffer buffer_;
    uint32_t served_ = 0;
    uint32_t random_;
    std::vector<DataRequest> requests_;
};

// A progress callback that records its calls and asks to stop from row
// `stopAtRow` on (0: never).
class ScriptedProgress {
public:
    static constexpr uint8_t kHostReserved = 0x5A;  // fills DecodeProgress::hostReserved

    struct Call {
        int32_t row;
        int32_t total;
        int32_t answer;
    };

    explicit ScriptedProgress(int32_t stopAtRow = 0) : stopAtRow(stopAtRow) {}

    DecodeProgress Record();
    const std::vector<Call>& calls() const { return calls_; }

    int32_t stopAtRow;

    static int32_t QXR_STDCALL ProgressCallback(void* userData, int32_t row, int32_t total);

private:
    std::vector<Call> calls_;
};

// The plug-in beside the test program, loaded once and initialised; null
// with a reason in `error` when it cannot be loaded.
PluginLibrary* SharedPlugin(std::string* error);
// The same plug-in for a test that needs it: a plug-in that cannot be loaded
// fails the test.
PluginLibrary& Plugin();

// One image opened in the plug-in with a scripted host, closed at the end
// of the scope.
class OpenedImage {
public:
    OpenedImage(PluginLibrary& plugin, std::vector<uint8_t> file, HostScript script = {},
                const char* name = "fixture.eps");
    ~OpenedImage();
    OpenedImage(const OpenedImage&) = delete;
    OpenedImage& operator=(const OpenedImage&) = delete;

    int32_t openResult() const { return openResult_; }
    QxrDecoder decoder() const { return decoder_; }
    explicit operator bool() const { return decoder_ != nullptr; }
    ScriptedHost& host() { return *host_; }
    PluginLibrary& plugin() { return plugin_; }

private:
    PluginLibrary& plugin_;
    std::string name_;
    std::unique_ptr<ScriptedHost> host_;
    QxrDecoder decoder_ = nullptr;
    int32_t openResult_ = QXR_ERR_FAILED;
};

}  // namespace fixture
