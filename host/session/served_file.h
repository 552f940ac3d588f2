// SPDX-License-Identifier: MIT
// One input file, served to the plug-in through the data callback.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/row_driver.h"
#include "host/files/input_file.h"
#include "host/session/options.h"
#include "vellum/qxr.h"

struct HostFile : ArrivingFile {
    std::string path;
    InputFile input;
    uint32_t chunk = 0;
    uint32_t trickle = 0;
    uint32_t served = 0;

    // Answers false and puts the line to print into `error`.
    bool Load(const Options& options, std::string* error);

    // With a trickle, a failed operation is tried again as long as the
    // attempt made more bytes arrive, as a viewer showing a file that is
    // still being downloaded does. Answers the last attempt's result.
    int32_t Retried(const std::function<int32_t()>& operation) override;

    // The record for QXR_OpenImage; the file must outlive the image.
    ImageSource Source();
};
