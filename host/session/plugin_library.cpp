// SPDX-License-Identifier: MIT
// Session: the plug-in loaded by path, its entry points resolved.

#include "host/session/plugin_library.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

#include <climits>
#include <vector>

#include "host/files/file_system.h"

// Loads a shared library and fills the inherited function pointers from its exports, then works
// out where the default library lies. Load and Unload keep one rule between them: either the
// module and every pointer are set, or all are null. The destructor unloads too, so whatever still
// calls into the plug-in must be finished before this object goes.
PluginLibrary::~PluginLibrary() { Unload(); }

void* PluginLibrary::ByName(const char* name) const {
    // On Linux a null handle means RTLD_DEFAULT to dlsym, which would search the whole program and
    // could find a symbol of the same name elsewhere.
    if (!module) return nullptr;
#if defined(_WIN32)
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
#else
    return dlsym(module, name);
#endif
}

std::string PluginLibrary::Version() const {
    if (!module) return {};
#if defined(_WIN32)
    std::vector<wchar_t> path(32768);
    const DWORD length =
        GetModuleFileNameW(static_cast<HMODULE>(module), path.data(), DWORD(path.size()));
    // A path that doesn't fit is cut and the buffer's size returned, so a length equal to the size
    // is a failure too.
    if (length == 0 || length >= path.size()) return {};
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.data(), &ignored);
    if (size == 0) return {};
    std::vector<uint8_t> data(size);
    if (!GetFileVersionInfoW(path.data(), 0, size, data.data())) return {};
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;
    // The root block is not copied: `fixed` points into `data` and is valid only while that vector
    // lives.
    if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedSize) ||
        fixedSize < sizeof *fixed) {
        return {};
    }
    return std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
           std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
           std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." +
           std::to_string(LOWORD(fixed->dwFileVersionLS));
#else
    const char* version = NativeModuleVersion(ByName("QXR_Init"));
    // A std::string must not be built from a null pointer, so no version becomes an empty string.
    return version ? version : "";
#endif
}

void* PluginLibrary::ByOrdinal(int ordinal) const {
#if defined(_WIN32)
    if (!module) return nullptr;
    // MAKEINTRESOURCEA passes the number in the place of the name pointer, which is how
    // GetProcAddress tells an ordinal from a name.
    return reinterpret_cast<void*>(
        GetProcAddress(static_cast<HMODULE>(module), MAKEINTRESOURCEA(ordinal)));
#else
    (void)ordinal;
    return nullptr;
#endif
}

bool PluginLibrary::Load(const std::string& path, std::string* error) {
    // The old library goes first, so a failed load leaves the object empty rather than still
    // holding the previous plug-in.
    Unload();
#if defined(_WIN32)
    module = LoadLibraryW(Widen(path).c_str());
    if (!module) {
        // Read before the message is built, since later system calls may overwrite the thread's
        // last error.
        const DWORD failure = GetLastError();
        *error = "cannot load " + path + ": " + SystemText(failure, path);
        return false;
    }
#else
    // RTLD_NOW makes an unresolved symbol fail here instead of at some later call; RTLD_LOCAL
    // keeps the plug-in's symbols from serving libraries loaded afterwards.
    module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        // Called once and kept, because reading the error also clears it; a second call would
        // answer null.
        const char* why = dlerror();
        *error = "cannot load " + path + (why ? std::string(": ") + why : std::string());
        return false;
    }
#endif
// Expanded for each export: `name` is both the member assigned and, as #name, the text looked up.
// The first one missing unloads the library, so no half-filled table is left behind.
#define QXR_RESOLVE(name, params)                           \
    name = reinterpret_cast<decltype(name)>(ByName(#name)); \
    if (!name) {                                            \
        *error = path + " does not export " #name;          \
        Unload();                                           \
        return false;                                       \
    }
    QXR_EXPORTS(QXR_RESOLVE)
#undef QXR_RESOLVE
    return true;
}

void PluginLibrary::Unload() {
    if (module) {
#if defined(_WIN32)
        FreeLibrary(static_cast<HMODULE>(module));
#else
        dlclose(module);
#endif
    }
    module = nullptr;
// These addresses point into the library just released; cleared, they can't be mistaken for usable
// ones.
#define QXR_CLEAR(name, params) name = nullptr;
    QXR_EXPORTS(QXR_CLEAR)
#undef QXR_CLEAR
}

std::string ExecutableDirectory() {
#if defined(_WIN32)
    // A long buffer: the program may live in a folder of any name.
    std::wstring wide(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, &wide[0], DWORD(wide.size()));
    if (length == 0 || length >= wide.size()) return std::string();
    wide.resize(length);
    const std::string full = Narrow(wide);
    size_t slash = full.find_last_of("\\/");
#else
    char path[PATH_MAX];
    // readlink adds no terminating NUL, so the string is built from the returned length; a failure
    // (-1) gives an empty string and so an empty folder.
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string full(path, length > 0 ? size_t(length) : 0);
    size_t slash = full.find_last_of('/');
#endif
    // Never the current folder: a library planted beside a file must not be
    // taken for the program's own.
    return slash == std::string::npos ? std::string() : full.substr(0, slash);
}

std::string DefaultPluginPath() {
    const std::string folder = ExecutableDirectory();
    // Without this check the path would become "/libvellum.so", at the root of the file system.
    if (folder.empty()) return std::string();
#if defined(_WIN32)
    return folder + "\\vellum.dll";
#else
    const std::string beside = folder + "/libvellum.so";
#if defined(VELLUM_PLUGIN_DIR_FROM_BINDIR)
    // Relative to the program, so an installed tree still works when moved.
    // When neither is there, the error names the installed place, which is
    // where a user's copy belongs.
    const std::string installed = folder + "/" VELLUM_PLUGIN_DIR_FROM_BINDIR "/libvellum.so";
    // The installed copy wins when both exist. F_OK tests only that the name is there; whether it
    // loads shows in PluginLibrary::Load.
    if (access(installed.c_str(), F_OK) != 0 && access(beside.c_str(), F_OK) == 0) return beside;
    return installed;
#else
    return beside;
#endif
#endif
}
