// SPDX-License-Identifier: MIT
// The one row-by-row loop of start, steps and stop.

#include "core/row_driver.h"

#include <atomic>
#include <cstring>
#include <functional>

#include "core/dib_rows.h"

namespace {

// Runs a page decode from start to stop: one plug-in step a row, each result handed to the sink
// with its place in the picture. The first code other than QXR_OK, from plug-in or sink, ends the
// loop and becomes the answer. The sink's Finish comes after the stop, and only when every row was
// taken.
std::atomic<bool (*)()> interruptedHook{nullptr};

bool Interrupted() {
    // Loaded once, so a hook cleared by another thread between the test and the call cannot become
    // a null call.
    bool (*const interrupted)() = interruptedHook.load(std::memory_order_relaxed);
    return interrupted && interrupted();
}

int32_t Call(ArrivingFile* arriving, const std::function<int32_t()>& operation) {
    return arriving ? arriving->Retried(operation) : operation();
}

int32_t TakeRows(const QxrExports& plugin, QxrDecoder decoder, ArrivingFile* arriving,
                 const DecodeStartInfo& start, RowSink& sink, const char** operation) {
    // Refused before Begin, so a sink never starts on a page without rows.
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
        // nextStep fills this same struct by reference; clearing it keeps one row's fields out of
        // the next.
        step = {};
        result = arriving ? arriving->Retried(nextStep) : plugin.QXR_PageDecodeStep(decoder, &step);
        if (result != QXR_OK) return result;
        result = sink.Put(step, PictureRow(start.rowOrder, start.height, r));
        if (result != QXR_OK) return result;
    }
    return QXR_OK;
}

}  // namespace

void SetRowsInterrupted(bool (*interrupted)()) {
    interruptedHook.store(interrupted, std::memory_order_relaxed);
}

int32_t DriveRows(const QxrExports& plugin, QxrDecoder decoder, ArrivingFile* arriving,
                  RowSink& sink, const char** operation) {
    DecodeStartInfo start;
    memset(&start, 0, sizeof start);
    *operation = "decode-start";
    int32_t result = Call(arriving, [&] { return plugin.QXR_PageDecodeStart(decoder, 0, &start); });
    // A failed start is not stopped; past this point each path stops the decode exactly once.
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
