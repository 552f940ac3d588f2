// SPDX-License-Identifier: MIT
// Linux stand-ins for the window calls of the About box: a handful of
// windows with screen rectangles, the system metrics, and a modal dialog
// with nobody but a test in front of it.
#include <memory>
#include <mutex>
#include <vector>

#include "platform/platform.h"

namespace {

// Keeps one process-wide table of pretend windows behind a mutex, where a handle is the address of
// its entry. The calls with Windows names look a handle up, then read or change that entry; the
// Native ones let a test prepare windows, metrics and a scripted user first and read the log
// afterwards. DialogBoxParamA joins the two: on the calling thread it runs the dialog procedure,
// then the scripted user, and answers what EndDialog stored. A finished dialog is marked dead but
// keeps its entry until NativeResetWindows.
struct Window {
    HWND parent;
    RECT rect;
    bool alive;
    bool iconic;
    NativeWindowLog log;
};

struct Model {
    std::vector<std::unique_ptr<Window>> windows;
    // Points into `windows`, which owns it; null until GetDesktopWindow is first called.
    Window* desktop = nullptr;
    int cxScreen = 1024, cyScreen = 768;
    int cxVirtual = 0, cyVirtual = 0;  // 0: no multi-monitor metrics
    RECT dialogRect = {0, 0, 212, 186};
    NativeDialogUser user = nullptr;
    void* userContext = nullptr;
    NativeDialogRequest lastRequest = {};
};

// The dialog procedure runs without the lock: it calls back in here.
std::mutex modelMutex;

// The caller holds modelMutex, here and in Find, Live and Create; it is not recursive, so locking
// again inside them would deadlock.
Model& TheModel() {
    static Model model;
    return model;
}

// Compares addresses without dereferencing the handle, so null or an unknown handle simply finds
// nothing. Dead windows are found too.
Window* Find(HWND handle) {
    for (auto& window : TheModel().windows) {
        if (window.get() == handle) return window.get();
    }
    return nullptr;
}

Window* Live(HWND handle) {
    Window* window = Find(handle);
    return window && window->alive ? window : nullptr;
}

// Each window has its own allocation, so handles stay valid when the vector grows.
Window* Create(HWND parent, RECT rect) {
    auto window = std::make_unique<Window>();
    window->parent = parent;
    window->rect = rect;
    window->alive = true;
    window->iconic = false;
    window->log = {};
    TheModel().windows.push_back(std::move(window));
    return TheModel().windows.back().get();
}

// Takes the lock itself: call it without holding modelMutex.
bool Ended(Window* dialog) {
    std::lock_guard<std::mutex> lock(modelMutex);
    return dialog->log.ended != FALSE;
}

}  // namespace

HWND GetParent(HWND handle) {
    std::lock_guard<std::mutex> lock(modelMutex);
    Window* window = Live(handle);
    return window ? window->parent : nullptr;
}

BOOL IsWindow(HWND handle) {
    std::lock_guard<std::mutex> lock(modelMutex);
    return Live(handle) != nullptr;
}

BOOL IsIconic(HWND handle) {
    std::lock_guard<std::mutex> lock(modelMutex);
    Window* window = Live(handle);
    return window && window->iconic;
}

HWND GetDesktopWindow(void) {
    std::lock_guard<std::mutex> lock(modelMutex);
    Model& model = TheModel();
    if (!model.desktop) model.desktop = Create(nullptr, {0, 0, model.cxScreen, model.cyScreen});
    return model.desktop;
}

BOOL GetWindowRect(HWND handle, RECT* rect) {
    std::lock_guard<std::mutex> lock(modelMutex);
    Window* window = Live(handle);
    if (!window || !rect) return FALSE;
    *rect = window->rect;
    return TRUE;
}

int GetSystemMetrics(int index) {
    std::lock_guard<std::mutex> lock(modelMutex);
    const Model& model = TheModel();
    switch (index) {
        case SM_CXSCREEN:
            return model.cxScreen;
        case SM_CYSCREEN:
            return model.cyScreen;
        case SM_CXVIRTUALSCREEN:
            return model.cxVirtual;
        case SM_CYVIRTUALSCREEN:
            return model.cyVirtual;
        default:
            return 0;
    }
}

BOOL SetWindowPos(HWND handle, HWND after, int x, int y, int cx, int cy, UINT flags) {
    std::lock_guard<std::mutex> lock(modelMutex);
    Window* window = Live(handle);
    if (!window) return FALSE;
    NativeWindowLog& log = window->log;
    // The log keeps the arguments as passed, even those the flags tell the code below to ignore.
    ++log.setWindowPosCalls;
    log.insertAfter = after;
    log.x = x;
    log.y = y;
    log.cx = cx;
    log.cy = cy;
    log.flags = flags;
    RECT& rect = window->rect;
    // Size comes before position, so that the move carries the new size: {10, 20, 110, 70} set to
    // 0, 0, 200, 80 without flags becomes {10, 20, 210, 100}, then {0, 0, 200, 80}.
    if (!(flags & SWP_NOSIZE)) {
        rect.right = rect.left + cx;
        rect.bottom = rect.top + cy;
    }
    if (!(flags & SWP_NOMOVE)) {
        LONG width = rect.right - rect.left, height = rect.bottom - rect.top;
        rect = {x, y, x + width, y + height};
    }
    return TRUE;
}

// Only records the answer: the window stays alive until DialogBoxParamA finishes, and a second
// call replaces the result.
BOOL EndDialog(HWND handle, INT_PTR result) {
    std::lock_guard<std::mutex> lock(modelMutex);
    Window* window = Live(handle);
    if (!window) return FALSE;
    window->log.ended = TRUE;
    window->log.result = result;
    return TRUE;
}

INT_PTR DialogBoxParamA(HINSTANCE module, LPCSTR templateName, HWND parent, DLGPROC proc,
                        LPARAM param) {
    Window* dialog;
    NativeDialogUser user;
    void* userContext;
    {
        std::lock_guard<std::mutex> lock(modelMutex);
        Model& model = TheModel();
        dialog = Create(parent, model.dialogRect);
        model.lastRequest = {module, templateName, parent, param, dialog};
        // Copied under the lock, because both are used after it is released.
        user = model.user;
        userContext = model.userContext;
    }
    proc(dialog, WM_INITDIALOG, 0, param);
    // Skipped when the procedure already ended the dialog during WM_INITDIALOG. Neither callback
    // may call NativeResetWindows, since `dialog` is still used below.
    if (user && !Ended(dialog)) user(dialog, proc, userContext);
    std::lock_guard<std::mutex> lock(modelMutex);
    dialog->alive = false;
    return dialog->log.ended ? dialog->log.result : -1;
}

HWND NativeCreateWindow(HWND parent, RECT rect) {
    std::lock_guard<std::mutex> lock(modelMutex);
    return Create(parent, rect);
}

void NativeSetIconic(HWND handle, BOOL iconic) {
    std::lock_guard<std::mutex> lock(modelMutex);
    if (Window* window = Live(handle)) window->iconic = iconic != FALSE;
}

void NativeSetSystemMetric(int index, int value) {
    std::lock_guard<std::mutex> lock(modelMutex);
    Model& model = TheModel();
    switch (index) {
        case SM_CXSCREEN:
            model.cxScreen = value;
            break;
        case SM_CYSCREEN:
            model.cyScreen = value;
            break;
        case SM_CXVIRTUALSCREEN:
            model.cxVirtual = value;
            break;
        case SM_CYVIRTUALSCREEN:
            model.cyVirtual = value;
            break;
        default:
            break;
    }
    // The desktop window covers the primary screen.
    if (model.desktop) model.desktop->rect = {0, 0, model.cxScreen, model.cyScreen};
}

void NativeResetWindows(void) {
    std::lock_guard<std::mutex> lock(modelMutex);
    // Frees every window, so earlier handles and their logs are gone; the last request is cleared
    // as well.
    TheModel() = Model();
}

BOOL NativeGetWindowLog(HWND handle, NativeWindowLog* log) {
    std::lock_guard<std::mutex> lock(modelMutex);
    // Find rather than Live, so that a closed dialog's log can still be read.
    Window* window = Find(handle);
    if (!window || !log) return FALSE;
    *log = window->log;
    return TRUE;
}

void NativeSetDialogUser(NativeDialogUser user, void* context) {
    std::lock_guard<std::mutex> lock(modelMutex);
    // Stays set for later dialogs until replaced or reset; null means nobody acts.
    TheModel().user = user;
    TheModel().userContext = context;
}

NativeDialogRequest NativeLastDialogRequest(void) {
    std::lock_guard<std::mutex> lock(modelMutex);
    return TheModel().lastRequest;
}
