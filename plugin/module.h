// SPDX-License-Identifier: MIT
// Module-wide state of the plug-in.
#pragma once

#include "vellum/qxr.h"

// The plug-in's own module handle, stored at process attach.
HMODULE VellumModule();
void SetVellumModule(HMODULE module);

// Fills the two description records from the module's string resources.
void FillDescriptionRecords();
PlugInInfo* DescriptionRecords();
