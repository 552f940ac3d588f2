// SPDX-License-Identifier: MIT
// regsvr32's entry points. Per machine under HKLM\Software\Classes, per user
// (DllInstall with "user") under HKCU\Software\Classes. A thumbnail handler
// that another program registered for an extension is kept under our class
// key and put back when we are unregistered, as are the keys we created.
#include <shlobj.h>
#include <shlwapi.h>

#include <string>
#include <vector>

#include "shell/module.h"

namespace {

const wchar_t* const kExtensions[] = {L".eps", L".epsf", L".epsi"};
const wchar_t* const kDescription = L"Vellum EPS thumbnail provider";

std::wstring ClassKey() { return std::wstring(L"CLSID\\") + kProviderClsid; }
// The keys above ours, outermost first, relative to the hive: a new user's
// hive may lack them.
const wchar_t* const kParents[] = {L"Software\\Classes", L"Software\\Classes\\CLSID"};
// Where our registration remembers what it found for an extension.
std::wstring RecordKey(const wchar_t* extension) {
    return ClassKey() + L"\\Registration\\" + extension;
}
// The extension's key, its ShellEx key, and the handler key, outermost first.
std::vector<std::wstring> HandlerPath(const wchar_t* extension) {
    const std::wstring ext = extension;
    return {ext, ext + L"\\ShellEx", ext + L"\\ShellEx\\" + kThumbnailHandler};
}

class Key {
public:
    Key() = default;
    ~Key() {
        if (key_) RegCloseKey(key_);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    LSTATUS Open(HKEY parent, const std::wstring& path, REGSAM access = KEY_READ | KEY_WRITE) {
        return RegOpenKeyExW(parent, path.c_str(), 0, access, &key_);
    }
    LSTATUS Create(HKEY parent, const std::wstring& path) {
        return RegCreateKeyExW(parent, path.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                               &key_, nullptr);
    }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

bool Exists(HKEY parent, const std::wstring& path) {
    Key key;
    return key.Open(parent, path, KEY_READ) == ERROR_SUCCESS;
}

// A value as stored: its type and bytes.
struct Value {
    bool present = false;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

Value ReadValue(HKEY key, const wchar_t* name) {
    Value value;
    DWORD size = 0;
    if (RegQueryValueExW(key, name, nullptr, &value.type, nullptr, &size) != ERROR_SUCCESS)
        return value;
    value.data.resize(size);
    if (RegQueryValueExW(key, name, nullptr, &value.type, value.data.data(), &size) !=
        ERROR_SUCCESS)
        return value;
    value.data.resize(size);
    value.present = true;
    return value;
}

LSTATUS WriteValue(HKEY key, const wchar_t* name, const Value& value) {
    return RegSetValueExW(key, name, 0, value.type, value.data.data(), DWORD(value.data.size()));
}

LSTATUS WriteString(HKEY key, const wchar_t* name, const std::wstring& text) {
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          DWORD((text.size() + 1) * sizeof(wchar_t)));
}

// Whether a handler value names our class, however its letters are cased.
bool IsOurs(const Value& value) {
    if (!value.present || (value.type != REG_SZ && value.type != REG_EXPAND_SZ)) return false;
    std::wstring text(reinterpret_cast<const wchar_t*>(value.data.data()),
                      value.data.size() / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    return CompareStringOrdinal(text.c_str(), -1, kProviderClsid, -1, TRUE) == CSTR_EQUAL;
}

bool IsEmpty(HKEY parent, const std::wstring& path) {
    Key key;
    if (key.Open(parent, path, KEY_READ) != ERROR_SUCCESS) return false;
    DWORD subkeys = 0, values = 0;
    if (RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                         nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return false;
    return subkeys == 0 && values == 0;
}

HRESULT Result(LSTATUS status) {
    return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(status);
}

HRESULT RegisterExtension(HKEY classes, const wchar_t* extension) {
    const std::vector<std::wstring> path = HandlerPath(extension);
    Value previous;
    DWORD created = 0;
    for (const std::wstring& level : path)
        if (!Exists(classes, level)) ++created;
    {
        Key handler;
        if (handler.Open(classes, path.back(), KEY_READ) == ERROR_SUCCESS)
            previous = ReadValue(handler.get(), nullptr);
    }
    // Registered again over ourselves: what we found the first time stands.
    if (!IsOurs(previous)) {
        Key record;
        LSTATUS status = record.Create(classes, RecordKey(extension));
        if (status != ERROR_SUCCESS) return Result(status);
        RegDeleteValueW(record.get(), L"Previous");
        if (previous.present) status = WriteValue(record.get(), L"Previous", previous);
        if (status == ERROR_SUCCESS)
            status = RegSetValueExW(record.get(), L"CreatedKeys", 0, REG_DWORD,
                                    reinterpret_cast<const BYTE*>(&created), sizeof created);
        if (status != ERROR_SUCCESS) return Result(status);
    }
    Key handler;
    LSTATUS status = handler.Create(classes, path.back());
    if (status == ERROR_SUCCESS) status = WriteString(handler.get(), nullptr, kProviderClsid);
    return Result(status);
}

void UnregisterExtension(HKEY classes, const wchar_t* extension) {
    const std::vector<std::wstring> path = HandlerPath(extension);
    Value previous;
    DWORD created = 0;
    bool recorded = false;
    {
        Key record;
        if (record.Open(classes, RecordKey(extension), KEY_READ) == ERROR_SUCCESS) {
            recorded = true;
            previous = ReadValue(record.get(), L"Previous");
            const Value count = ReadValue(record.get(), L"CreatedKeys");
            if (count.present && count.type == REG_DWORD && count.data.size() == sizeof created)
                memcpy(&created, count.data.data(), sizeof created);
        }
    }
    {
        Key handler;
        if (handler.Open(classes, path.back()) != ERROR_SUCCESS) return;
        // Another program took the extension over since: it stays.
        if (!IsOurs(ReadValue(handler.get(), nullptr))) return;
        if (previous.present) {
            WriteValue(handler.get(), nullptr, previous);
            return;
        }
        RegDeleteValueW(handler.get(), nullptr);
    }
    // Without a record, the handler key alone is known to be ours.
    if (!recorded) created = 1;
    if (created > path.size()) created = DWORD(path.size());
    for (size_t i = path.size(); i > path.size() - created; --i) {
        // Kept where something else has come to live in it.
        if (!IsEmpty(classes, path[i - 1])) break;
        RegDeleteKeyW(classes, path[i - 1].c_str());
    }
}

HRESULT Unregister(HKEY root);

HRESULT Register(HKEY root) {
#if !defined(_WIN64)
    // On 64-bit Windows the 32-bit view shares the extensions' keys with the
    // 64-bit one but not the class key, where what we replaced is kept: one
    // registration of each would lose it. The 64-bit DLL is the one there.
    BOOL emulated = FALSE;
    if (IsWow64Process(GetCurrentProcess(), &emulated) && emulated)
        return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
#endif
    wchar_t module[MAX_PATH + 1];
    const DWORD length = GetModuleFileNameW(ShellModule(), module, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH) return E_FAIL;

    DWORD createdParents = 0;
    for (const wchar_t* parent : kParents)
        if (!Exists(root, parent)) ++createdParents;
    Key classes;
    LSTATUS status = classes.Create(root, L"Software\\Classes");
    if (status != ERROR_SUCCESS) return Result(status);
    const bool first = !Exists(classes.get(), ClassKey());
    HRESULT result = S_OK;
    {
        Key clsid, server, record;
        status = clsid.Create(classes.get(), ClassKey());
        if (status == ERROR_SUCCESS) status = WriteString(clsid.get(), nullptr, kDescription);
        if (status == ERROR_SUCCESS) status = server.Create(clsid.get(), L"InprocServer32");
        if (status == ERROR_SUCCESS) status = WriteString(server.get(), nullptr, module);
        if (status == ERROR_SUCCESS)
            status = WriteString(server.get(), L"ThreadingModel", L"Apartment");
        if (status == ERROR_SUCCESS && first) {
            status = record.Create(clsid.get(), L"Registration");
            if (status == ERROR_SUCCESS)
                status = RegSetValueExW(record.get(), L"CreatedParents", 0, REG_DWORD,
                                        reinterpret_cast<const BYTE*>(&createdParents),
                                        sizeof createdParents);
        }
        result = Result(status);
    }
    for (const wchar_t* extension : kExtensions) {
        if (SUCCEEDED(result)) result = RegisterExtension(classes.get(), extension);
    }
    if (FAILED(result)) {
        Unregister(root);
        return result;
    }
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
    return S_OK;
}

HRESULT Unregister(HKEY root) {
    DWORD createdParents = 0;
    {
        Key classes;
        LSTATUS status = classes.Open(root, L"Software\\Classes");
        if (status == ERROR_FILE_NOT_FOUND) return S_OK;
        if (status != ERROR_SUCCESS) return Result(status);
        for (const wchar_t* extension : kExtensions) UnregisterExtension(classes.get(), extension);
        {
            Key record;
            if (record.Open(classes.get(), ClassKey() + L"\\Registration", KEY_READ) ==
                ERROR_SUCCESS) {
                const Value count = ReadValue(record.get(), L"CreatedParents");
                if (count.present && count.type == REG_DWORD && count.data.size() == 4)
                    memcpy(&createdParents, count.data.data(), 4);
            }
        }
        status = RegDeleteTreeW(classes.get(), ClassKey().c_str());
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return Result(status);
    }
    const size_t parents = sizeof kParents / sizeof kParents[0];
    if (createdParents > parents) createdParents = DWORD(parents);
    for (size_t i = parents; i > parents - createdParents; --i) {
        if (!IsEmpty(root, kParents[i - 1])) break;
        RegDeleteKeyW(root, kParents[i - 1]);
    }
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
    return S_OK;
}

}  // namespace

STDAPI DllRegisterServer() { return Register(HKEY_LOCAL_MACHINE); }
STDAPI DllUnregisterServer() { return Unregister(HKEY_LOCAL_MACHINE); }

// regsvr32 /n /i:user: the same for the current user alone, no administrator
// needed. No argument or "machine": per machine, as regsvr32 without /n.
STDAPI DllInstall(BOOL install, LPCWSTR command) {
    HKEY root = HKEY_LOCAL_MACHINE;
    if (command && *command) {
        if (CompareStringOrdinal(command, -1, L"user", -1, TRUE) == CSTR_EQUAL) {
            root = HKEY_CURRENT_USER;
        } else if (CompareStringOrdinal(command, -1, L"machine", -1, TRUE) != CSTR_EQUAL) {
            return E_INVALIDARG;
        }
    }
    return install ? Register(root) : Unregister(root);
}
