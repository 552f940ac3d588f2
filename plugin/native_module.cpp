// SPDX-License-Identifier: MIT
// The native build's stand-in for what Windows does when it loads the
// library: the string and version resources and the process-attach call.
#include "decoder/eps_decoder.h"
#include "plugin/module.h"
#include "plugin/resource_ids.h"
#include "vellum/version.h"

namespace {

char moduleToken;

const NativeString kStrings[] = {
    {IDS_PLUGIN_DESCRIPTION, VELLUM_TEXT_PLUGIN_DESCRIPTION},
    {IDS_FORMAT_DESCRIPTION, VELLUM_TEXT_FORMAT_DESCRIPTION},
};

__attribute__((constructor)) void ProcessAttach() {
    HMODULE module = &moduleToken;
    NativeRegisterStrings(module, kStrings, int(sizeof kStrings / sizeof kStrings[0]));
    NativeRegisterVersion(module, VELLUM_VERSION);
    SetVellumModule(module);
    DisableThreadLibraryCalls(module);
}

// The host's libtiff outlives this library.
__attribute__((destructor)) void ProcessDetach() {
    RemoveDiagnosticHandlers();
    NativeRegisterVersion(&moduleToken, nullptr);
}

}  // namespace
