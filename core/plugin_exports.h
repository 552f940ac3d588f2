// SPDX-License-Identifier: MIT
// The plug-in's eleven entry points as one table, however they were
// reached: resolved from the loaded library by the host, or linked in by
// the Explorer provider. Every front end drives the decoder through it.
#pragma once

#include "vellum/qxr.h"

struct QxrExports {
#define QXR_POINTER(name, params) int32_t(QXR_STDCALL* name) params = nullptr;
    QXR_EXPORTS(QXR_POINTER)
#undef QXR_POINTER
};
