// SPDX-License-Identifier: MIT
// The row-by-row operations driven in one place for every front end: the
// decode start, each step (tried again while bytes arrive), and the stop.
#pragma once

#include <cstdint>
#include <functional>

#include "core/plugin_exports.h"

// Where a page's delivered rows go.
class RowSink {
public:
    virtual ~RowSink() = default;
    // After a decode start: QXR_OK to take the rows, or the code to end with.
    virtual int32_t Begin(const DecodeStartInfo& start) = 0;
    // The next row delivered, which lies `pictureRow` rows from the top.
    virtual int32_t Put(const DecodeStepInfo& step, int32_t pictureRow) = 0;
    // Once every row came and the decode stopped.
    virtual int32_t Finish() = 0;
};

// A file whose bytes may still be arriving, as a viewer showing a download
// sees it.
class ArrivingFile {
public:
    virtual ~ArrivingFile() = default;
    // A failed operation tried again as long as the attempt made more
    // bytes arrive; answers the last attempt's result.
    virtual int32_t Retried(const std::function<int32_t()>& operation) = 0;
};

// What DriveRows asks between rows: true ends the decode with
// QXR_ERR_ABORTED. None set: a decode runs to its end.
void SetRowsInterrupted(bool (*interrupted)());

// Decodes the decoder's current page row by row into `sink`. Answers QXR_OK,
// the sink's code, or the plug-in's with the operation that gave it in
// `operation` (QXR_ERR_ABORTED when interrupted). With `arriving`, a failed
// start or step is tried again as ArrivingFile::Retried does. A started
// decode is stopped whatever happens, a throw included.
int32_t DriveRows(const QxrExports& plugin, QxrDecoder decoder, ArrivingFile* arriving,
                  RowSink& sink, const char** operation);
