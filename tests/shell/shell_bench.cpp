// SPDX-License-Identifier: MIT
// How long the provider takes for one thumbnail, as Explorer asks for it:
// a new provider, a memory stream over the file, GetThumbnail. Each file
// RUNS times; prints the median and the fastest run.
//   vellum_shell_bench SIZE RUNS FILE...
#include <shlwapi.h>
#include <thumbcache.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "shell/module.h"
#include "tests/shell/shell_support.h"

// Times the provider through its class factory, taken straight from the DLL's DllGetClassObject,
// so neither COM registration nor CoCreateInstance is part of the path. The DLL is loaded and the
// file read before the clock starts. Each timed run then creates a provider, initialises it with a
// new stream, asks for the bitmap and releases all three objects. The first failure ends the
// program with exit code 1, and wrong arguments with 2.
int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: vellum_shell_bench SIZE RUNS FILE...\n");
        return 2;
    }
    const UINT size = UINT(atoi(argv[1]));
    const int runs = atoi(argv[2]);
    HMODULE dll = LoadLibraryW(shell::DllPath().c_str());
    const auto getClassObject =
        shell::Entry<HRESULT(WINAPI*)(REFCLSID, REFIID, void**)>(dll, "DllGetClassObject");
    IClassFactory* factory = nullptr;
    if (!getClassObject || FAILED(getClassObject(CLSID_VellumThumbnailProvider, IID_IClassFactory,
                                                 reinterpret_cast<void**>(&factory)))) {
        fprintf(stderr, "vellum_shell_bench: cannot load vellum-shell.dll\n");
        return 1;
    }
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    for (int f = 3; f < argc; ++f) {
        const std::vector<uint8_t> file = shell::ReadFile(argv[f]);
        std::vector<double> times;
        int32_t width = 0, height = 0;
        for (int r = 0; r < runs; ++r) {
            LARGE_INTEGER start, end;
            QueryPerformanceCounter(&start);
            IThumbnailProvider* provider = nullptr;
            IInitializeWithStream* init = nullptr;
            HBITMAP bitmap = nullptr;
            WTS_ALPHATYPE alpha;
            HRESULT result = factory->CreateInstance(nullptr, __uuidof(IThumbnailProvider),
                                                     reinterpret_cast<void**>(&provider));
            // result carries the first failure through the chain, so a later step runs when those
            // before it succeeded and the message shows the code that mattered.
            if (SUCCEEDED(result))
                result = provider->QueryInterface(__uuidof(IInitializeWithStream),
                                                  reinterpret_cast<void**>(&init));
            IStream* stream = SHCreateMemStream(file.data(), UINT(file.size()));
            if (SUCCEEDED(result)) result = init->Initialize(stream, STGM_READ);
            if (SUCCEEDED(result)) result = provider->GetThumbnail(size, &bitmap, &alpha);
            if (init) init->Release();
            if (provider) provider->Release();
            if (stream) stream->Release();
            // The releases above are inside the measured time; reading the bitmap's size and
            // deleting it are not.
            QueryPerformanceCounter(&end);
            if (FAILED(result)) {
                fprintf(stderr, "vellum_shell_bench: %s: no thumbnail (0x%08lx)\n", argv[f],
                        static_cast<unsigned long>(result));
                return 1;
            }
            BITMAP shape;
            GetObjectW(bitmap, sizeof shape, &shape);
            width = shape.bmWidth;
            height = shape.bmHeight;
            DeleteObject(bitmap);
            // Counter ticks become milliseconds: at 10000000 ticks a second, 25000 ticks are 2.5
            // ms.
            times.push_back(double(end.QuadPart - start.QuadPart) * 1000.0 /
                            double(frequency.QuadPart));
        }
        std::sort(times.begin(), times.end());
        // The sort above makes front() the fastest run. With an even count the median is the upper
        // of the two middle runs: of 4 runs it is index 2, the third fastest.
        printf("%s: %dx%d thumbnail, median %.2f ms, fastest %.2f ms (%d runs)\n", argv[f],
               int(width), int(height), times[times.size() / 2], times.front(), runs);
    }
    factory->Release();
    return 0;
}
