// SPDX-License-Identifier: MIT

#include <cstring>

#include "plugin/module.h"
#include "plugin/resource_ids.h"

namespace {

// Static storage: zero before any entry point runs.
PlugInInfo plugInInfo;
FormatInfo formatInfo;
const char kShortText[] = "EPS";

}  // namespace

// Needs the module handle stored first, because both descriptions are loaded through it;
// LoadStringA cuts a text too long for its buffer and still terminates it.
void FillDescriptionRecords() {
    LoadStringA(VellumModule(), IDS_PLUGIN_DESCRIPTION, plugInInfo.description,
                int(sizeof plugInInfo.description));
    plugInInfo.version = 100;
    plugInInfo.flags = 0;
    plugInInfo.formatCount = 1;
    plugInInfo.formats = &formatInfo;

    formatInfo.kind = 1;
    formatInfo.formatCode = QXR_FORMAT_EPS;
    // The size includes the terminating zero, so four bytes are copied for the three letters.
    memcpy(formatInfo.shortName, kShortText, sizeof kShortText);
    // Points at the static text, so it is valid only while the module stays loaded.
    formatInfo.extension = kShortText;
    memcpy(formatInfo.typeName, kShortText, sizeof kShortText);
    formatInfo.hostValue = 0x00A0C8FFu;
    formatInfo.flags = 0;
    LoadStringA(VellumModule(), IDS_FORMAT_DESCRIPTION, formatInfo.description,
                int(sizeof formatInfo.description));
}

PlugInInfo* DescriptionRecords() { return &plugInInfo; }
