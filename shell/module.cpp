// SPDX-License-Identifier: MIT
// The DLL's COM entry points: its class object and whether it may go.
#include "shell/module.h"

#include <atomic>
#include <new>

#include "shell/provider.h"

namespace {

// Answers COM's requests for the thumbnail class and keeps the count that decides whether the DLL
// may go. DllGetClassObject checks the class id and hands out the static factory, whose
// CreateInstance passes the request to CreateThumbnailProvider. References to the factory and
// server locks both go into the one count.
HMODULE moduleHandle;
std::atomic<long> moduleReferences{0};

// The one class object, static: its references count as locks on the
// module, so the DLL stays while anyone holds it.
class ProviderFactory final : public IClassFactory {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
            *out = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override {
        ModuleAddRef();
        // The factory is never deleted, so this is a fixed nonzero number rather than a real
        // count; Release likewise answers 1.
        return 2;
    }
    STDMETHODIMP_(ULONG) Release() override {
        ModuleRelease();
        return 1;
    }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // The provider cannot be built as part of an outer object.
        if (outer) return CLASS_E_NOAGGREGATION;
        return CreateThumbnailProvider(iid, out);
    }
    STDMETHODIMP LockServer(BOOL lock) override {
        if (lock) {
            ModuleAddRef();
        } else {
            ModuleRelease();
        }
        return S_OK;
    }
};

ProviderFactory factory;

}  // namespace

HMODULE ShellModule() { return moduleHandle; }
void ModuleAddRef() { ++moduleReferences; }
void ModuleRelease() { --moduleReferences; }

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        moduleHandle = instance;
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!IsEqualCLSID(clsid, CLSID_VellumThumbnailProvider)) return CLASS_E_CLASSNOTAVAILABLE;
    // On success this takes a reference: from 0 the count goes to 1, and DllCanUnloadNow answers
    // S_FALSE until the caller releases it.
    return factory.QueryInterface(iid, out);
}

STDAPI DllCanUnloadNow() { return moduleReferences == 0 ? S_OK : S_FALSE; }
