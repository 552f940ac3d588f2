// SPDX-License-Identifier: MIT
// What the installer's test asks of the Windows it installed into:
//   installer_probe value HKLM|HKCU KEY [NAME]   prints a string value (exit 1: none)
//   installer_probe thumbnail FILE SIZE EXPECTED.png
// The thumbnail is made as Explorer finds the provider: the handler the
// classes name for the file's extension, created by its class ID, so through
// the DLL the registry points to; it must match EXPECTED pixel for pixel.
#include <objbase.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "shell/module.h"
#include "tests/shell/shell_support.h"

namespace {

std::wstring Wide(const char* text) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring wide(size_t(size > 0 ? size : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, &wide[0], size);
    wide.resize(wide.size() - 1);
    return wide;
}

void Print(const std::wstring& text) {
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string narrow(size_t(size > 0 ? size : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &narrow[0], size, nullptr, nullptr);
    printf("%s\n", narrow.c_str());
}

// A string value of any length as stored: %VARIABLES% left as they are.
int Value(const char* root, const char* key, const char* name) {
    const HKEY hive = std::string(root) == "HKCU" ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    const std::wstring path = Wide(key);
    const std::wstring wideName = name ? Wide(name) : std::wstring();
    const DWORD flags = RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND;
    DWORD size = 0;
    if (RegGetValueW(hive, path.c_str(), name ? wideName.c_str() : nullptr, flags, nullptr, nullptr,
                     &size) != ERROR_SUCCESS)
        return 1;
    std::wstring data(size / sizeof(wchar_t) + 1, L'\0');
    if (RegGetValueW(hive, path.c_str(), name ? wideName.c_str() : nullptr, flags, nullptr,
                     &data[0], &size) != ERROR_SUCCESS)
        return 1;
    data.resize(wcslen(data.c_str()));
    Print(data);
    return 0;
}

int Thumbnail(const char* file, UINT size, const char* expectedPng) {
    const std::string name = file;
    const std::wstring extension = Wide(name.substr(name.find_last_of('.')).c_str());
    const std::wstring handler =
        shell::StringValue(HKEY_CLASSES_ROOT, extension + L"\\ShellEx\\" + kThumbnailHandler);
    if (CompareStringOrdinal(handler.c_str(), -1, kProviderClsid, -1, TRUE) != CSTR_EQUAL) {
        fprintf(stderr, "installer_probe: %s has no Vellum thumbnail handler\n", file);
        return 1;
    }
    Print(shell::StringValue(HKEY_CLASSES_ROOT,
                             std::wstring(L"CLSID\\") + kProviderClsid + L"\\InprocServer32"));
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const shell::Thumb thumb = shell::ProviderThumbnail(shell::ReadFile(file), size);
    const shell::Png expected = shell::ReadPng(expectedPng);
    if (FAILED(thumb.result) || !thumb.problem.empty()) {
        fprintf(stderr, "installer_probe: no thumbnail of %s (0x%08lx) %s\n", file,
                static_cast<unsigned long>(thumb.result), thumb.problem.c_str());
        return 1;
    }
    if (!expected.ok || thumb.width != expected.width || thumb.height != expected.height ||
        thumb.rgb != expected.rgb) {
        fprintf(stderr, "installer_probe: the thumbnail of %s (%dx%d) is not %s\n", file,
                int(thumb.width), int(thumb.height), expectedPng);
        return 1;
    }
    printf("%dx%d\n", int(thumb.width), int(thumb.height));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::string(argv[1]) == "value")
        return Value(argv[2], argv[3], argc > 4 ? argv[4] : nullptr);
    if (argc == 5 && std::string(argv[1]) == "thumbnail")
        return Thumbnail(argv[2], UINT(atoi(argv[3])), argv[4]);
    fprintf(stderr,
            "usage: installer_probe value HKLM|HKCU KEY [NAME]\n"
            "       installer_probe thumbnail FILE SIZE EXPECTED.png\n");
    return 2;
}
