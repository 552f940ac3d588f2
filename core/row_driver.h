// SPDX-License-Identifier: MIT
// The row-by-row operations driven in one place for every command: the
// decode start, each step (tried again while bytes arrive), and the stop.
#pragma once

#include <cstdint>

#include "host/session/plugin_library.h"
#include "host/session/served_file.h"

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

// Decodes the decoder's current page row by row into `sink`. Answers QXR_OK,
// the sink's code, or the plug-in's with the operation that gave it in
// `operation` (QXR_ERR_ABORTED when interrupted). With `arriving`, the
// file's host, a failed start or step is tried again as HostFile::Retried
// does. A started decode is stopped whatever happens, a throw included.
int32_t DriveRows(PluginLibrary& plugin, QxrDecoder decoder, HostFile* arriving, RowSink& sink,
                  const char** operation);
