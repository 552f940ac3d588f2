// SPDX-License-Identifier: MIT
#include "tests/shell/shell_support.h"

#include <png.h>
#include <shlwapi.h>
#include <thumbcache.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "shell/module.h"

namespace shell {

// Supports the provider's tests from three sides: it starts regsvr32 on the DLL beside the test
// program, turns registry trees into maps that can be compared before and after, and drives the
// provider through COM to bring its bitmap back as plain RGB. Input comes from files on disk, from
// a small EPS built in memory, or from a stream that follows a script of misbehaviour. Problems
// are handed back as empty results, codes or text, so that the calling test decides what counts as
// a failure.
std::wstring DllPath() {
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self, length);
    return path.substr(0, path.find_last_of(L"\\/") + 1) + L"vellum-shell.dll";
}

int Run(const std::wstring& command) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // CreateProcessW may write into its command line, so it gets a mutable, null-terminated copy
    // and not the string's own buffer.
    std::vector<wchar_t> line(command.begin(), command.end());
    line.push_back(L'\0');
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return -1;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = DWORD(-1);
    GetExitCodeProcess(process.hProcess, &code);
    // The process comes with two handles, its own and its first thread's, and both have to be
    // closed.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return int(code);
}

// For L"/n /i:user" with unregister set, the line is regsvr32.exe /s /u /n /i:user and then the
// DLL's path. The quotes keep a path with spaces one argument.
int Regsvr32(const std::wstring& form, bool unregister) {
    std::wstring command = L"regsvr32.exe /s ";
    if (unregister) command += L"/u ";
    if (!form.empty()) command += form + L" ";
    return Run(command + L"\"" + DllPath() + L"\"");
}

namespace {

std::wstring Hex(const BYTE* data, DWORD size) {
    static const wchar_t digits[] = L"0123456789abcdef";
    std::wstring out;
    for (DWORD i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

// Adds this key's entry and then descends into its subkeys, depth first. A key without values
// still gets an entry, an empty one, so that its coming or going shows up in Differences.
void Walk(HKEY key, const std::wstring& path, RegistryPicture* picture) {
    std::wstring values;
    std::vector<std::wstring> lines;
    for (DWORD i = 0;; ++i) {
        wchar_t name[16384];
        DWORD nameLength = 16384, type = 0, size = 0;
        // The first call asks for the size alone and the second fetches the data. Both overwrite
        // nameLength with the length found, so it is set back to the full buffer in between.
        if (RegEnumValueW(key, i, name, &nameLength, nullptr, &type, nullptr, &size) !=
            ERROR_SUCCESS)
            break;
        std::vector<BYTE> data(size + 2);
        nameLength = 16384;
        RegEnumValueW(key, i, name, &nameLength, nullptr, &type, data.data(), &size);
        // A REG_DWORD of 1 named A becomes A=4:01000000, the type number followed by the bytes as
        // stored. An unnamed default value has nothing before the equals sign.
        lines.push_back(std::wstring(name, nameLength) + L"=" + std::to_wstring(type) + L":" +
                        Hex(data.data(), size));
    }
    // The registry promises no order of values; sorting keeps two pictures of the same key equal.
    std::sort(lines.begin(), lines.end());
    for (const std::wstring& line : lines) values += line + L"\n";
    (*picture)[path] = values;
    std::vector<std::wstring> children;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD length = 256;
        if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        children.emplace_back(name, length);
    }
    // The names are gathered before the descent, so the enumeration by index is over before any
    // subkey is opened.
    for (const std::wstring& child : children) {
        HKEY sub;
        if (RegOpenKeyExW(key, child.c_str(), 0, KEY_READ, &sub) != ERROR_SUCCESS) continue;
        Walk(sub, path + L"\\" + child, picture);
        RegCloseKey(sub);
    }
}

// For messages only: anything outside ASCII becomes a question mark. The comparison itself is made
// on the wide text.
std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) out += c < 128 ? char(c) : '?';
    return out;
}

}  // namespace

// A missing key gives an empty picture, so a tree that appears later is reported key by key as
// added.
RegistryPicture Picture(HKEY root, const std::wstring& path) {
    RegistryPicture picture;
    HKEY key;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return picture;
    Walk(key, path, &picture);
    RegCloseKey(key);
    return picture;
}

std::string Differences(const RegistryPicture& before, const RegistryPicture& after) {
    std::string out;
    // The union of both maps' keys, so a key on one side only is visited too, and one on both
    // sides is visited once.
    std::set<std::wstring> keys;
    for (const auto& entry : before) keys.insert(entry.first);
    for (const auto& entry : after) keys.insert(entry.first);
    for (const std::wstring& key : keys) {
        const auto b = before.find(key), a = after.find(key);
        if (b == before.end()) {
            out += "added " + Narrow(key) + "\n";
        } else if (a == after.end()) {
            out += "removed " + Narrow(key) + "\n";
        } else if (a->second != b->second) {
            out +=
                "changed " + Narrow(key) + ":\n" + Narrow(b->second) + "->\n" + Narrow(a->second);
        }
    }
    return out;
}

// The type filter turns a value that is not REG_SZ into an empty answer, as does one too long for
// the buffer. RegGetValueW makes sure the text is null-terminated.
std::wstring StringValue(HKEY root, const std::wstring& path, const wchar_t* name) {
    wchar_t data[1024];
    DWORD size = sizeof data;
    if (RegGetValueW(root, path.c_str(), name, RRF_RT_REG_SZ, nullptr, data, &size) !=
        ERROR_SUCCESS)
        return L"";
    return data;
}

bool KeyExists(HKEY root, const std::wstring& path) {
    HKEY key;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

Thumb ProviderThumbnail(const std::vector<uint8_t>& file, UINT size) {
    IStream* stream = SHCreateMemStream(file.data(), UINT(file.size()));
    if (!stream) {
        Thumb thumb;
        thumb.result = E_OUTOFMEMORY;
        thumb.problem = "SHCreateMemStream failed";
        return thumb;
    }
    Thumb thumb = ProviderThumbnail(stream, size);
    stream->Release();
    return thumb;
}

// The caller must have initialised COM on this thread and registered the class. thumb.result keeps
// the first failing HRESULT, while problem describes a bitmap that breaks the rules although the
// calls may have succeeded.
Thumb ProviderThumbnail(IStream* stream, UINT size) {
    Thumb thumb;
    IThumbnailProvider* provider = nullptr;
    thumb.result =
        CoCreateInstance(CLSID_VellumThumbnailProvider, nullptr, CLSCTX_INPROC_SERVER,
                         __uuidof(IThumbnailProvider), reinterpret_cast<void**>(&provider));
    if (FAILED(thumb.result)) {
        thumb.problem = "CoCreateInstance failed";
        return thumb;
    }
    IInitializeWithStream* init = nullptr;
    thumb.result =
        provider->QueryInterface(__uuidof(IInitializeWithStream), reinterpret_cast<void**>(&init));
    if (SUCCEEDED(thumb.result)) thumb.result = init->Initialize(stream, STGM_READ);
    // The provider's own reference keeps the object alive, so this interface can go before the
    // thumbnail is asked for.
    if (init) init->Release();
    HBITMAP bitmap = nullptr;
    WTS_ALPHATYPE alpha = WTSAT_UNKNOWN;
    if (SUCCEEDED(thumb.result)) thumb.result = provider->GetThumbnail(size, &bitmap, &alpha);
    provider->Release();
    if (FAILED(thumb.result)) {
        if (bitmap) thumb.problem = "a bitmap with a failure";
        return thumb;
    }
    DIBSECTION section = {};
    // GetObjectW fills a whole DIBSECTION only for a DIB section; for another bitmap it answers
    // the smaller size of a BITMAP.
    if (!bitmap || GetObjectW(bitmap, sizeof section, &section) != sizeof section) {
        thumb.problem = "no DIB section";
    } else if (section.dsBm.bmBitsPixel != 32 || !section.dsBm.bmBits) {
        thumb.problem = "not a 32-bit DIB section";
    } else if (alpha != WTSAT_RGB) {
        thumb.problem = "alpha type not WTSAT_RGB";
    }
    if (bitmap) {
        thumb.width = section.dsBm.bmWidth;
        thumb.height = section.dsBm.bmHeight;
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = thumb.width;
        // A negative height asks GetDIBits for the top row first.
        info.bmiHeader.biHeight = -thumb.height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        std::vector<uint8_t> bgra(size_t(thumb.width) * size_t(thumb.height) * 4);
        HDC dc = CreateCompatibleDC(nullptr);
        const int rows =
            GetDIBits(dc, bitmap, 0, UINT(thumb.height), bgra.data(), &info, DIB_RGB_COLORS);
        DeleteDC(dc);
        // The row comparison below runs only while problem is empty, which also means that the
        // checks above found 32 bits a pixel and a bmBits that is not null.
        if (rows != thumb.height) thumb.problem = "GetDIBits failed";
        // Top-down: the section's memory starts with the top row.
        if (thumb.problem.empty() &&
            memcmp(section.dsBm.bmBits, bgra.data(), size_t(thumb.width) * 4) != 0)
            thumb.problem = "not top-down";
        thumb.rgb.resize(size_t(thumb.width) * size_t(thumb.height) * 3);
        // Blue, green, red, alpha becomes red, green, blue: the bytes 10 20 30 255 turn into 30 20
        // 10.
        for (size_t i = 0, n = size_t(thumb.width) * size_t(thumb.height); i < n; ++i) {
            thumb.rgb[i * 3] = bgra[i * 4 + 2];
            thumb.rgb[i * 3 + 1] = bgra[i * 4 + 1];
            thumb.rgb[i * 3 + 2] = bgra[i * 4];
        }
        DeleteObject(bitmap);
    }
    return thumb;
}

namespace {

// A reference-counted stream over its own copy of the bytes. Position and bytes delivered are
// counted apart, so a script can limit the total read even when the reader seeks back.
class Scripted final : public IStream {
public:
    Scripted(std::vector<uint8_t> bytes, const StreamScript& script)
        : bytes_(std::move(bytes)), script_(script) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IStream) ||
            IsEqualIID(iid, IID_ISequentialStream)) {
            *out = static_cast<IStream*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
    STDMETHODIMP_(ULONG) Release() override {
        // The count is copied first because the member is gone after delete this.
        const ULONG left = --references_;
        if (!left) delete this;
        return left;
    }
    STDMETHODIMP Read(void* out, ULONG count, ULONG* got) override {
        if (got) *got = 0;
        // Judged by what is asked for, not by what is left: with failAfter 100 and 80 bytes
        // already delivered, a Read of 30 fails even near the end of the data.
        if (read_ + count > script_.failAfter) return STG_E_READFAULT;
        const uint64_t end = std::min<uint64_t>(bytes_.size(), script_.endsAfter);
        // With 100 bytes, endsAfter 60 and position 50, a Read of 20 gets 10. A position past the
        // end gets 0 and not a wrapped difference.
        ULONG n = ULONG(std::min<uint64_t>(count, end > position_ ? end - position_ : 0));
        if (script_.mostPerRead) n = std::min(n, script_.mostPerRead);
        if (n) memcpy(out, &bytes_[size_t(position_)], n);
        position_ += n;
        read_ += n;
        // The overstated count is one more than was asked for, however few bytes were really
        // copied.
        if (got) *got = script_.overstates ? count + 1 : n;
        return n == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Write(const void*, ULONG, ULONG*) override { return STG_E_ACCESSDENIED; }
    STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* at) override {
        // The end is that of the bytes, as in Stat, and not endsAfter; the two disagree on purpose
        // when the script cuts reading short.
        int64_t base = origin == STREAM_SEEK_SET   ? 0
                       : origin == STREAM_SEEK_CUR ? int64_t(position_)
                                                   : int64_t(bytes_.size());
        // A position before the start is refused and leaves the old one in place; one past the end
        // is accepted.
        if (base + move.QuadPart < 0) return STG_E_INVALIDFUNCTION;
        position_ = uint64_t(base + move.QuadPart);
        if (at) at->QuadPart = position_;
        return S_OK;
    }
    STDMETHODIMP SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    STDMETHODIMP CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP Commit(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Revert() override { return E_NOTIMPL; }
    STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Stat(STATSTG* stat, DWORD) override {
        if (script_.statFails) return E_NOTIMPL;
        *stat = STATSTG();
        stat->type = STGTY_STREAM;
        stat->cbSize.QuadPart = bytes_.size();
        return S_OK;
    }
    STDMETHODIMP Clone(IStream**) override { return E_NOTIMPL; }

private:
    // Starts at one, the reference that ScriptedStream hands to its caller, who must release it.
    ULONG references_ = 1;
    std::vector<uint8_t> bytes_;
    StreamScript script_;
    uint64_t position_ = 0;
    uint64_t read_ = 0;
};

// Low byte first, and bits above the sixteenth are dropped: 0x1234 is written as 34 12.
void Put16(std::vector<uint8_t>* out, uint32_t value) {
    out->push_back(uint8_t(value));
    out->push_back(uint8_t(value >> 8));
}
void Put32(std::vector<uint8_t>* out, uint32_t value) {
    Put16(out, value & 0xffff);
    Put16(out, value >> 16);
}

}  // namespace

IStream* ScriptedStream(std::vector<uint8_t> bytes, const StreamScript& script) {
    return new Scripted(std::move(bytes), script);
}

// Builds the TIFF first, since the EPS header needs its length, then puts header, PostScript and
// TIFF one after another.
std::vector<uint8_t> WhiteG4Page(uint32_t width, uint32_t height) {
    // Every row is the one above it, white: the single code V0, a 1 bit.
    const std::vector<uint8_t> strip((height + 7) / 8, 0xff);
    const struct {
        uint16_t tag, type;
        uint32_t value;
    } entries[] = {
        {256, 4, width}, {257, 4, height}, {258, 3, 1},      {259, 3, 4},
        {262, 3, 0},     {273, 4, 0},      {278, 4, height}, {279, 4, uint32_t(strip.size())}};
    const uint32_t count = sizeof entries / sizeof entries[0];
    // Header, entry count, entries and the link to the next directory come before the strip: 8 + 2
    // + 8 * 12 + 4 = 110, counted from the start of the TIFF and not of the EPS.
    const uint32_t stripOffset = 8 + 2 + count * 12 + 4;
    std::vector<uint8_t> tiff = {'I', 'I', 42, 0};
    Put32(&tiff, 8);
    Put16(&tiff, count);
    for (const auto& entry : entries) {
        Put16(&tiff, entry.tag);
        Put16(&tiff, entry.type);
        Put32(&tiff, 1);
        const uint32_t value = entry.tag == 273 ? stripOffset : entry.value;
        // A 16-bit value sits in the first half of the four-byte field, so the padding follows it.
        if (entry.type == 3) {
            Put16(&tiff, value);
            Put16(&tiff, 0);
        } else {
            Put32(&tiff, value);
        }
    }
    Put32(&tiff, 0);
    tiff.insert(tiff.end(), strip.begin(), strip.end());

    const std::string postscript = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 72 72\n";
    std::vector<uint8_t> eps = {0xc5, 0xd0, 0xd3, 0xc6};
    Put32(&eps, 30);
    Put32(&eps, uint32_t(postscript.size()));
    Put32(&eps, 0);
    Put32(&eps, 0);
    // The PostScript is 49 bytes long and follows the 30-byte header, so the TIFF starts at 79.
    Put32(&eps, uint32_t(30 + postscript.size()));
    Put32(&eps, uint32_t(tiff.size()));
    Put16(&eps, 0xffff);
    eps.insert(eps.end(), postscript.begin(), postscript.end());
    eps.insert(eps.end(), tiff.begin(), tiff.end());
    return eps;
}

// A file that cannot be opened gives the same empty result as an empty one. Binary mode keeps line
// ends and control bytes as they are.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) return bytes;
    uint8_t buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + got);
    fclose(file);
    return bytes;
}

std::vector<std::string> FilesIn(const std::string& folder, const std::string& suffix) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = found.cFileName;
        // The strict comparison leaves out a file named exactly like the suffix and keeps the
        // subtraction from wrapping. Names are collected without their folder.
        if (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            names.push_back(name);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

Png ReadPng(const std::string& path) {
    Png out;
    const std::vector<uint8_t> file = ReadFile(path);
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (file.empty() || !png_image_begin_read_from_memory(&image, file.data(), file.size()))
        return out;
    // The format has to be set between the two reading calls, because PNG_IMAGE_SIZE and the final
    // read both go by it.
    image.format = PNG_FORMAT_RGB;
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) return out;
    out.width = int32_t(image.width);
    out.height = int32_t(image.height);
    // Set last, so that a picture that failed halfway is never marked as read, even though rgb
    // already has its size.
    out.ok = true;
    return out;
}

}  // namespace shell
