// SPDX-License-Identifier: MIT
// The thumbnail provider: IThumbnailProvider over IInitializeWithStream.
#pragma once

#include <windows.h>

// A new provider asked for by `iid`; answers its HRESULT.
HRESULT CreateThumbnailProvider(REFIID iid, void** out);
