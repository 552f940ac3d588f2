// SPDX-License-Identifier: MIT
// Session: the one row-by-row loop of start, steps and stop.

#include "host/session/row_driver.h"

#include <cstring>
#include <functional>

#include "host/batches/interrupt.h"
#include "host/images/dib.h"

namespace {

int32_t Call(HostFile* arriving, const std::function<int32_t()>& operation) {
    return arriving ? arriving->Retried(operation) : operation();
}

int32_t TakeRows(PluginLibrary& plugin, QxrDecoder decoder, HostFile* arriving,
                 const DecodeStartInfo& start, RowSink& sink, const char** operation) {
    if (start.height <= 0) return QXR_ERR_FAILED;
    int32_t result = sink.Begin(start);
    if (result != QXR_OK) return result;
    *operation = "decode-step";
    DecodeStepInfo step;
    // Made once for the page: made for each row, it would cost each row an
    // allocation. Called straight when no bytes are to come.
    const std::function<int32_t()> nextStep = [&] {
        return plugin.QXR_PageDecodeStep(decoder, &step);
    };
    for (int32_t r = 0; r < start.height; ++r) {
        if (Interrupted()) return QXR_ERR_ABORTED;
        step = {};
        result = arriving ? arriving->Retried(nextStep) : plugin.QXR_PageDecodeStep(decoder, &step);
        if (result != QXR_OK) return result;
        result = sink.Put(step, PictureRow(start.rowOrder, start.height, r));
        if (result != QXR_OK) return result;
    }
    return QXR_OK;
}

}  // namespace

int32_t DriveRows(PluginLibrary& plugin, QxrDecoder decoder, HostFile* arriving, RowSink& sink,
                  const char** operation) {
    DecodeStartInfo start;
    memset(&start, 0, sizeof start);
    *operation = "decode-start";
    int32_t result = Call(arriving, [&] { return plugin.QXR_PageDecodeStart(decoder, 0, &start); });
    if (result != QXR_OK) return result;
    try {
        result = TakeRows(plugin, decoder, arriving, start, sink, operation);
    } catch (...) {
        plugin.QXR_PageDecodeStop(decoder);
        throw;
    }
    plugin.QXR_PageDecodeStop(decoder);
    return result == QXR_OK ? sink.Finish() : result;
}
