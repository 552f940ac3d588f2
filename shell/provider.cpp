// SPDX-License-Identifier: MIT
#include "shell/provider.h"

#include <propsys.h>
#include <thumbcache.h>

#include <atomic>
#include <new>
#include <vector>

#include "shell/module.h"
#include "shell/picture.h"
#include "vellum/qxr.h"

namespace {

// Gives the shell a bitmap for a picture that it supplies as a stream. CreateThumbnailProvider
// makes the object, Initialize takes the stream, and GetThumbnail loads it through Load on first
// use, gets pixels from MakeShellPicture and copies them into a GDI bitmap, so Initialize has to
// come first. What was loaded stays in file_, and later calls at other sizes start from there. The
// object lives by its COM reference count.
class ThumbnailProvider final : public IThumbnailProvider, public IInitializeWithStream {
public:
    ThumbnailProvider() { ModuleAddRef(); }
    ~ThumbnailProvider() {
        if (stream_) stream_->Release();
        ModuleRelease();
    }
    ThumbnailProvider(const ThumbnailProvider&) = delete;
    ThumbnailProvider& operator=(const ThumbnailProvider&) = delete;

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        // Both bases derive from IUnknown, so the cast has to pick one. IUnknown shares the branch
        // of IThumbnailProvider because COM judges identity by that pointer, which must be the
        // same on each query.
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, __uuidof(IThumbnailProvider))) {
            *out = static_cast<IThumbnailProvider*>(this);
        } else if (IsEqualIID(iid, __uuidof(IInitializeWithStream))) {
            *out = static_cast<IInitializeWithStream*>(this);
        } else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
    STDMETHODIMP_(ULONG) Release() override {
        // Kept in a local, since no member may be touched once `delete this` has run.
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

    // The stream is kept, not read: the shell may drop the provider before
    // it asks for a picture.
    STDMETHODIMP Initialize(IStream* stream, DWORD) override {
        if (!stream) return E_INVALIDARG;
        // One stream per object: a second call is refused, so file_ cannot come to describe a
        // stream other than the one held.
        if (stream_) return HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED);
        stream_ = stream;
        stream_->AddRef();
        return S_OK;
    }

    STDMETHODIMP GetThumbnail(UINT size, HBITMAP* bitmap, WTS_ALPHATYPE* alpha) override {
        if (!bitmap) return E_POINTER;
        *bitmap = nullptr;
        if (alpha) *alpha = WTSAT_UNKNOWN;
        if (size == 0) return E_INVALIDARG;
        if (!stream_) return E_UNEXPECTED;
        // Nothing may escape into the shell's process: a failed allocation
        // is a failed thumbnail.
        try {
            if (!loaded_) {
                const HRESULT read = Load();
                if (FAILED(read)) return read;
                // Set only after a successful load, so a failed one is tried again on the next
                // call.
                loaded_ = true;
            }
            ShellPicture picture;
            // A size above INT32_MAX would not fit the signed type, so it is clamped first.
            const int32_t longest = size > INT32_MAX ? INT32_MAX : int32_t(size);
            if (MakeShellPicture(file_, longest, &picture) != QXR_OK) return WTS_E_FAILEDEXTRACTION;
            HBITMAP made = ToBitmap(picture);
            if (!made) return E_OUTOFMEMORY;
            *bitmap = made;
            if (alpha) *alpha = WTSAT_RGB;
            return S_OK;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        } catch (...) {
            return E_FAIL;
        }
    }

private:
    HRESULT Load() {
        uint64_t size = 0;
        STATSTG stat = {};
        // STATFLAG_NONAME spares us a name string that we would have to free. A stream that does
        // not answer Stat is measured by seeking to its end.
        if (SUCCEEDED(stream_->Stat(&stat, STATFLAG_NONAME))) {
            size = stat.cbSize.QuadPart;
        } else {
            ULARGE_INTEGER end = {};
            LARGE_INTEGER zero = {};
            const HRESULT sought = stream_->Seek(zero, STREAM_SEEK_END, &end);
            if (FAILED(sought)) return sought;
            size = end.QuadPart;
        }
        // The reader answers only true or false, so its HRESULT is left here. Still S_OK when
        // LoadShellFile fails, it means that no read went wrong, and the answer is a failed
        // extraction.
        HRESULT failure = S_OK;
        const ReadAt read = [&](uint64_t offset, uint8_t* destination, size_t count) {
            LARGE_INTEGER at = {};
            at.QuadPart = LONGLONG(offset);
            HRESULT result = stream_->Seek(at, STREAM_SEEK_SET, nullptr);
            while (SUCCEEDED(result) && count > 0) {
                // A read may deliver less than was asked, so the loop goes on from what came. A
                // request for 2.5 MiB asks for 1, 1 and 0.5 MiB when each read is filled.
                const ULONG chunk = count > (1u << 20) ? (1u << 20) : ULONG(count);
                ULONG got = 0;
                result = stream_->Read(destination, chunk, &got);
                // Shorter than it said, or a count no read can have.
                if (SUCCEEDED(result) && (got == 0 || got > chunk)) result = E_FAIL;
                if (FAILED(result)) break;
                destination += got;
                count -= got;
            }
            if (FAILED(result)) failure = result;
            return SUCCEEDED(result);
        };
        if (!LoadShellFile(read, size, &file_))
            return FAILED(failure) ? failure : WTS_E_FAILEDEXTRACTION;
        return S_OK;
    }

    static HBITMAP ToBitmap(const ShellPicture& picture) {
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = picture.width;
        info.bmiHeader.biHeight = -picture.height;  // top-down
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (!bitmap || !bits) {
            if (bitmap) DeleteObject(bitmap);
            return nullptr;
        }
        // Rows of 32-bit pixels need no padding in a DIB, so one copy does: 10 x 5 pixels take 200
        // bytes. The picture must not hold more than width * height * 4.
        memcpy(bits, picture.pixels.data(), picture.pixels.size());
        return bitmap;
    }

    std::atomic<ULONG> references_{1};
    IStream* stream_ = nullptr;
    bool loaded_ = false;
    ShellFile file_;
};

}  // namespace

HRESULT CreateThumbnailProvider(REFIID iid, void** out) {
    ThumbnailProvider* provider = new (std::nothrow) ThumbnailProvider();
    if (!provider) return E_OUTOFMEMORY;
    const HRESULT result = provider->QueryInterface(iid, out);
    // Drops the reference the object was born with. After a successful query the caller's remains;
    // after a refused one this was the last, and the object is deleted.
    provider->Release();
    return result;
}
