// The few Windows calls and types Vellum uses. On Windows this is the real
// API; elsewhere a small stand-in with the same behaviour, so the same
// sources build and test on Linux.
#pragma once

#if defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#else  // !_WIN32

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#define WINAPI
#define CALLBACK
#define APIENTRY

typedef int BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint32_t UINT;
typedef int32_t LONG;
typedef char CHAR;
typedef const char* LPCSTR;
typedef char* LPSTR;
typedef void* LPVOID;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef intptr_t INT_PTR;
typedef size_t SIZE_T;

typedef void* HANDLE;
typedef void* HGLOBAL;
typedef void* HINSTANCE;
typedef HINSTANCE HMODULE;
typedef void* HCURSOR;
typedef void* HWND;
typedef void* HICON;

#define TRUE 1
#define FALSE 0

typedef struct tagRECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
} RECT;

typedef struct tagRGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
} RGBQUAD;

typedef struct tagBITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
} BITMAPINFOHEADER;

#define BI_RGB 0

// Global memory
#define GMEM_FIXED 0x0000u
#define GMEM_ZEROINIT 0x0040u
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
LPVOID GlobalLock(HGLOBAL block);
BOOL GlobalUnlock(HGLOBAL block);
HGLOBAL GlobalFree(HGLOBAL block);
SIZE_T GlobalSize(HGLOBAL block);

// Module and resources
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3
BOOL DisableThreadLibraryCalls(HMODULE module);
int LoadStringA(HINSTANCE module, UINT id, LPSTR buffer, int bufferMax);

// Debugger output and message formatting
void OutputDebugStringA(LPCSTR text);
int wsprintfA(LPSTR buffer, LPCSTR format, ...);
int wvsprintfA(LPSTR buffer, LPCSTR format, va_list args);

// Cursor
#define IDC_ARROW ((LPCSTR)(uintptr_t)32512)
#define IDC_WAIT ((LPCSTR)(uintptr_t)32514)
HCURSOR LoadCursorA(HINSTANCE module, LPCSTR name);
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor(void);

// Stand-ins for what Windows keeps in a module's resources and in the
// debugger: a module registers its string table, and a test may listen to
// the debugger output.
struct NativeString {
    UINT id;
    const char* text;
};
void NativeRegisterStrings(HMODULE module, const NativeString* table, int count);
void NativeSetDebugListener(void (*listener)(const char* text, void* context), void* context);
// Global memory blocks allocated and not yet freed, in this process.
long NativeLiveGlobalBlocks(void);

#endif  // _WIN32
