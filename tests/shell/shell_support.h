// SPDX-License-Identifier: MIT
// Helpers of the provider's tests: the DLL beside the test program, regsvr32,
// the registry as a comparable picture, and thumbnails through COM.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace shell {

// vellum-shell.dll beside this program.
std::wstring DllPath();

// An entry point of a loaded DLL, as the type it has.
template <typename Function>
Function Entry(HMODULE dll, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(dll, name)));
}

// Runs a command line and answers its exit code (-1: it did not start).
int Run(const std::wstring& command);

// regsvr32 /s [/u] with `form` ("" per machine, L"/n /i:user" per user).
int Regsvr32(const std::wstring& form, bool unregister);

// Every key under `path` of `root` with its values, one entry a key.
using RegistryPicture = std::map<std::wstring, std::wstring>;
RegistryPicture Picture(HKEY root, const std::wstring& path);
// The keys that differ between two pictures, for a failure's message.
std::string Differences(const RegistryPicture& before, const RegistryPicture& after);

// A key's default or named value as a string; empty when absent.
std::wstring StringValue(HKEY root, const std::wstring& path, const wchar_t* name = nullptr);
bool KeyExists(HKEY root, const std::wstring& path);

struct Thumb {
    HRESULT result = E_FAIL;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgb;  // read back with GetDIBits, top row first
    std::string problem;       // what is wrong with a bitmap that was returned
};

// A provider made by CoCreateInstance, initialised with SHCreateMemStream
// over `file` (or with `stream`), asked for a thumbnail of `size`.
Thumb ProviderThumbnail(const std::vector<uint8_t>& file, UINT size);
Thumb ProviderThumbnail(IStream* stream, UINT size);

// A stream over bytes that misbehaves as told, as streams from a network
// or an archive may.
struct StreamScript {
    bool statFails = false;       // the size only through Seek
    ULONG mostPerRead = 0;        // 0: all that is asked
    ULONG failAfter = ULONG(-1);  // a Read that would go past this many bytes fails
    ULONG endsAfter = ULONG(-1);  // Read finds the end here, whatever Stat says
    bool overstates = false;      // Read reports a byte more than it was asked for
};
IStream* ScriptedStream(std::vector<uint8_t> bytes, const StreamScript& script);

// A DOS-EPS file whose TIFF is a white page of width x height 1-bit
// pixels in a few bytes: one G4 code a row.
std::vector<uint8_t> WhiteG4Page(uint32_t width, uint32_t height);

std::vector<uint8_t> ReadFile(const std::string& path);
// The files of a folder whose names end in `suffix`, sorted.
std::vector<std::string> FilesIn(const std::string& folder, const std::string& suffix);

struct Png {
    bool ok = false;
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
};
Png ReadPng(const std::string& path);

}  // namespace shell
