// SPDX-License-Identifier: MIT
// Linux stand-ins for the Windows calls that Vellum makes.
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/platform.h"

namespace {

// A global block: a header in front of the caller's bytes. GMEM_FIXED
// blocks are their own handles, as on Windows.
struct BlockHeader {
    uint64_t magic;
    size_t size;
};
constexpr uint64_t kBlockMagic = 0x56454c4c474d454dull;  // "VELLGMEM"
constexpr size_t kHeaderSize = (sizeof(BlockHeader) + 15) & ~size_t(15);

std::atomic<long> liveBlocks{0};

BlockHeader* HeaderOf(HGLOBAL block) {
    if (!block) return nullptr;
    auto* header = reinterpret_cast<BlockHeader*>(static_cast<uint8_t*>(block) - kHeaderSize);
    return header->magic == kBlockMagic ? header : nullptr;
}

struct StringTable {
    HMODULE module;
    const NativeString* table;
    int count;
};
std::mutex tablesMutex;
std::vector<StringTable>& Tables() {
    static std::vector<StringTable> tables;
    return tables;
}

// Held while a listener hears, so that listeners need not be thread-safe.
std::mutex debugMutex;
void (*debugListener)(const char*, void*) = nullptr;
void* debugContext = nullptr;

// As on Windows, each thread sets its own cursor.
thread_local HCURSOR currentCursor = nullptr;
char arrowCursor, waitCursor;

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    if (bytes > SIZE_MAX - kHeaderSize) return nullptr;
    void* memory =
        (flags & GMEM_ZEROINIT) ? calloc(1, kHeaderSize + bytes) : malloc(kHeaderSize + bytes);
    if (!memory) return nullptr;
    auto* header = static_cast<BlockHeader*>(memory);
    header->magic = kBlockMagic;
    header->size = bytes;
    ++liveBlocks;
    return static_cast<uint8_t*>(memory) + kHeaderSize;
}

LPVOID GlobalLock(HGLOBAL block) { return HeaderOf(block) ? block : nullptr; }

BOOL GlobalUnlock(HGLOBAL) { return FALSE; }

HGLOBAL GlobalFree(HGLOBAL block) {
    if (!block) return nullptr;
    BlockHeader* header = HeaderOf(block);
    if (!header) return block;  // not ours: Windows answers the handle on failure
    header->magic = 0;
    free(header);
    --liveBlocks;
    return nullptr;
}

SIZE_T GlobalSize(HGLOBAL block) {
    BlockHeader* header = HeaderOf(block);
    return header ? header->size : 0;
}

long NativeLiveGlobalBlocks(void) { return liveBlocks.load(); }

BOOL DisableThreadLibraryCalls(HMODULE) { return TRUE; }

void NativeRegisterStrings(HMODULE module, const NativeString* table, int count) {
    std::lock_guard<std::mutex> lock(tablesMutex);
    for (StringTable& entry : Tables()) {
        if (entry.module == module) {
            entry.table = table;
            entry.count = count;
            return;
        }
    }
    Tables().push_back({module, table, count});
}

namespace {

// By the base address of the module's file, which any address inside it leads to.
struct ModuleVersion {
    const void* base;
    const char* version;
};
std::mutex versionsMutex;
// Never destroyed: a module unregisters itself when it is unloaded, which
// at exit comes after the static destructors have run.
std::vector<ModuleVersion>& Versions() {
    static std::vector<ModuleVersion>* versions = new std::vector<ModuleVersion>;
    return *versions;
}

const void* ModuleBase(const void* address) {
    Dl_info info;
    return address && dladdr(address, &info) ? info.dli_fbase : nullptr;
}

}  // namespace

void NativeRegisterVersion(HMODULE module, const char* version) {
    const void* base = ModuleBase(module);
    if (!base) return;
    std::lock_guard<std::mutex> lock(versionsMutex);
    std::vector<ModuleVersion>& versions = Versions();
    for (size_t i = 0; i < versions.size(); ++i) {
        if (versions[i].base != base) continue;
        if (version) {
            versions[i].version = version;
        } else {
            versions.erase(versions.begin() + long(i));
        }
        return;
    }
    if (version) versions.push_back({base, version});
}

const char* NativeModuleVersion(const void* addressInModule) {
    const void* base = ModuleBase(addressInModule);
    if (!base) return nullptr;
    std::lock_guard<std::mutex> lock(versionsMutex);
    for (const ModuleVersion& entry : Versions()) {
        if (entry.base == base) return entry.version;
    }
    return nullptr;
}

int LoadStringA(HINSTANCE module, UINT id, LPSTR buffer, int bufferMax) {
    if (!buffer || bufferMax <= 0) return 0;
    std::lock_guard<std::mutex> lock(tablesMutex);
    for (const StringTable& entry : Tables()) {
        if (entry.module != module) continue;
        for (int i = 0; i < entry.count; ++i) {
            if (entry.table[i].id != id) continue;
            // Like Windows: copy what fits, always terminate, answer the length.
            size_t length = strlen(entry.table[i].text);
            if (length > size_t(bufferMax - 1)) length = size_t(bufferMax - 1);
            memcpy(buffer, entry.table[i].text, length);
            buffer[length] = '\0';
            return int(length);
        }
    }
    buffer[0] = '\0';
    return 0;
}

void NativeSetDebugListener(void (*listener)(const char*, void*), void* context) {
    std::lock_guard<std::mutex> lock(debugMutex);
    debugListener = listener;
    debugContext = context;
}

// Without a debugger attached, Windows drops the text; so does this.
void OutputDebugStringA(LPCSTR text) {
    std::lock_guard<std::mutex> lock(debugMutex);
    if (debugListener) debugListener(text ? text : "", debugContext);
}

HCURSOR LoadCursorA(HINSTANCE module, LPCSTR name) {
    if (module) return nullptr;  // only the system cursors exist here
    if (name == IDC_WAIT) return &waitCursor;
    if (name == IDC_ARROW) return &arrowCursor;
    return nullptr;
}

HCURSOR SetCursor(HCURSOR cursor) {
    HCURSOR previous = currentCursor;
    currentCursor = cursor;
    return previous;
}

HCURSOR GetCursor(void) { return currentCursor; }
