// SPDX-License-Identifier: MIT
// A decoder built straight on a scripted host, so that what it found on
// opening can be looked at.
#pragma once

#include <utility>

#include "decoder/eps_decoder.h"
#include "tests/support/fixture_builder.h"
#include "tests/support/scripted_host.h"

namespace fixture {

struct DecoderProbe {
    ScriptedHost host;
    ImageSource source;
    EpsDecoder decoder;
    ImageInfo info = {};
    int32_t result;

    explicit DecoderProbe(Bytes eps, HostScript script = {}, const char* name = "t.eps")
        : host(std::move(eps), script), source(host.Source(name)), decoder(&source) {
        result = decoder.GetImageInfo(&info);
    }
};

}  // namespace fixture
