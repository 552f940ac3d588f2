// SPDX-License-Identifier: MIT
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

#include <cstddef>
#include <cstdint>

#define WINAPI
#define CALLBACK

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
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
LPVOID GlobalLock(HGLOBAL block);
BOOL GlobalUnlock(HGLOBAL block);
HGLOBAL GlobalFree(HGLOBAL block);
SIZE_T GlobalSize(HGLOBAL block);

// Module and resources
#define DLL_PROCESS_ATTACH 1
BOOL DisableThreadLibraryCalls(HMODULE module);
int LoadStringA(HINSTANCE module, UINT id, LPSTR buffer, int bufferMax);

// Debugger output
void OutputDebugStringA(LPCSTR text);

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
// The fixed file version of a module's version resource ("1.0.0.1"): the
// module registers it at load (null at unload); anyone may ask by an address
// inside the module's file, such as one of its exports. Null when none.
void NativeRegisterVersion(HMODULE module, const char* version);
const char* NativeModuleVersion(const void* addressInModule);
void NativeSetDebugListener(void (*listener)(const char* text, void* context), void* context);
// Global memory blocks allocated and not yet freed, in this process.
long NativeLiveGlobalBlocks(void);

#endif  // _WIN32

// ---- Dialogs and windows ------------------------------------------------
// Enough of the window manager for the About box to build and be tested:
// a tiny model of windows with rectangles, kept in dialog_posix.cpp.
#if !defined(_WIN32)

typedef struct tagPOINT {
    LONG x;
    LONG y;
} POINT;

typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);

#define WM_CLOSE 0x0010u
#define WM_INITDIALOG 0x0110u
#define WM_COMMAND 0x0111u
#define IDOK 1
#define IDCANCEL 2

#define LOWORD(l) ((WORD)(((uintptr_t)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((uintptr_t)(l)) >> 16) & 0xffff))
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)(((WORD)(l)) | (((DWORD)(WORD)(h)) << 16)))
#define MAKEINTRESOURCEA(i) ((LPSTR)(uintptr_t)(WORD)(i))

#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXVIRTUALSCREEN 78
#define SM_CYVIRTUALSCREEN 79

#define SWP_NOSIZE 0x0001u
#define SWP_NOMOVE 0x0002u
#define SWP_NOZORDER 0x0004u
#define SWP_NOACTIVATE 0x0010u

HWND GetParent(HWND window);
BOOL IsWindow(HWND window);
BOOL IsIconic(HWND window);
HWND GetDesktopWindow(void);
BOOL GetWindowRect(HWND window, RECT* rect);
int GetSystemMetrics(int index);
BOOL SetWindowPos(HWND window, HWND after, int x, int y, int cx, int cy, UINT flags);
BOOL EndDialog(HWND dialog, INT_PTR result);
// No user interface: creates a dialog window owned by `parent`, sends it
// WM_INITDIALOG, lets the scripted user (below) act, and answers what
// EndDialog was given, or -1 when nobody ended the dialog.
INT_PTR DialogBoxParamA(HINSTANCE module, LPCSTR templateName, HWND parent, DLGPROC proc,
                        LPARAM param);

// The scriptable side, for tests. Every window lives until NativeResetWindows,
// which also restores the default metrics (a 1024 x 768 screen, no separate
// virtual-screen size) and forgets the scripted user.
HWND NativeCreateWindow(HWND parent, RECT rect);
void NativeSetIconic(HWND window, BOOL iconic);
void NativeSetSystemMetric(int index, int value);
void NativeResetWindows(void);
struct NativeWindowLog {
    int setWindowPosCalls;  // the last call's arguments follow
    HWND insertAfter;
    int x, y, cx, cy;
    UINT flags;
    BOOL ended;  // EndDialog was called, with `result`
    INT_PTR result;
};
BOOL NativeGetWindowLog(HWND window, NativeWindowLog* log);
// Stands in for the person in front of the dialog: called once after
// WM_INITDIALOG, with the dialog and its procedure.
typedef void (*NativeDialogUser)(HWND dialog, DLGPROC proc, void* context);
void NativeSetDialogUser(NativeDialogUser user, void* context);
// What the last DialogBoxParamA was asked to show.
struct NativeDialogRequest {
    HINSTANCE module;
    LPCSTR templateName;
    HWND parent;
    LPARAM param;
    HWND dialog;  // destroyed once DialogBoxParamA has answered; its log stays
};
NativeDialogRequest NativeLastDialogRequest(void);

#endif  // !_WIN32
