// SPDX-License-Identifier: MIT
// The one line that reports a failed operation of the plug-in's.
#pragma once

#include <cstdint>
#include <string>

// "a.eps: open: QXR_ERR_FORMAT (-6)"
std::string CodeLine(const std::string& file, const char* operation, int32_t code);
