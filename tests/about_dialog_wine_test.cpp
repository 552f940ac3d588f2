// SPDX-License-Identifier: MIT
// The About box shown for real: opened from the DLL over a parent window,
// ended the three ways a person ends it, and found where the centring says.
// Needs a display; tests/about_dialog_wine_test.sh gives Wine a virtual one.
#if defined(_WIN32)

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "host/session/plugin_library.h"
#include "plugin/about.h"

namespace {

enum class Ending { OkButton, EscapeKey, CloseBox };

struct ShownCase {
    const char* name;
    bool hasParent;
    RECT parentRect;
    bool minimised;
    Ending ending;
    bool atFarEdges;  // pushed back so its right and bottom edges are just inside
};

const ShownCase kShown[] = {
    {"centred over the parent, OK", true, {200, 150, 600, 450}, false, Ending::OkButton, false},
    {"kept inside at the bottom right, Esc",
     true,
     {800, 600, 1200, 900},
     false,
     Ending::EscapeKey,
     true},
    {"minimised parent, close box", true, {100, 100, 400, 300}, true, Ending::CloseBox, false},
    {"no parent, Esc", false, {}, false, Ending::EscapeKey, false},
};

// What the person in front of the screen saw and did.
struct Seen {
    HWND dialog = nullptr;
    RECT rect = {};
    std::string face;  // of the dialog's font
    bool gone = false;
    std::string trouble;
};

// The texts are laid out for the template's font: with it, each one fits on
// its line (a static control wraps what does not, and the rest is lost).
void CheckTextsFit(HWND dialog, Seen* seen) {
    HDC dc = GetDC(dialog);
    HGDIOBJ old = SelectObject(dc, HGDIOBJ(SendMessageA(dialog, WM_GETFONT, 0, 0)));
    char face[LF_FACESIZE] = {};
    GetTextFaceA(dc, sizeof face, face);
    seen->face = face;
    for (HWND child = GetWindow(dialog, GW_CHILD); child && seen->face == "MS Sans Serif";
         child = GetWindow(child, GW_HWNDNEXT)) {
        char text[128];
        int length = GetWindowTextA(child, text, sizeof text);
        SIZE extent = {};
        RECT client = {};
        GetTextExtentPoint32A(dc, text, length, &extent);
        GetClientRect(child, &client);
        if (length && extent.cx > client.right) {
            seen->trouble += std::string("\"") + text + "\" does not fit; ";
        }
    }
    SelectObject(dc, old);
    ReleaseDC(dialog, dc);
}

void PressEscape(HWND dialog) {
    // The key as the keyboard delivers it: to the focused control.
    GUITHREADINFO gui = {};
    gui.cbSize = sizeof gui;
    HWND focus = GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &gui) && gui.hwndFocus
                     ? gui.hwndFocus
                     : dialog;
    const LPARAM down = 1 | (LPARAM(MapVirtualKeyA(VK_ESCAPE, MAPVK_VK_TO_VSC)) << 16);
    PostMessageA(focus, WM_KEYDOWN, VK_ESCAPE, down);
    PostMessageA(focus, WM_KEYUP, VK_ESCAPE, down | (LPARAM(3) << 30));
}

void ActOnDialog(Ending ending, Seen* seen) {
    HWND dialog = nullptr;
    for (int i = 0; i < 500 && !dialog; ++i) {
        HWND found = FindWindowA("#32770", "About VELLUM");
        if (found && IsWindowVisible(found)) {
            dialog = found;
        } else {
            Sleep(20);
        }
    }
    if (!dialog) {
        seen->trouble = "the dialog never appeared";
        return;
    }
    seen->dialog = dialog;
    GetWindowRect(dialog, &seen->rect);
    CheckTextsFit(dialog, seen);
    switch (ending) {
        case Ending::OkButton:
            PostMessageA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
            break;
        case Ending::EscapeKey:
            PressEscape(dialog);
            break;
        case Ending::CloseBox:
            PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
            break;
    }
    for (int i = 0; i < 250; ++i) {
        if (!IsWindow(dialog)) {
            seen->gone = true;
            return;
        }
        Sleep(20);
    }
    seen->trouble = "the dialog stayed open";
    PostMessageA(dialog, WM_COMMAND, IDOK, 0);  // let the test go on
}

LRESULT CALLBACK ParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

int ScreenMetric(int virtualIndex, int screenIndex) {
    int value = GetSystemMetrics(virtualIndex);
    return value ? value : GetSystemMetrics(screenIndex);
}

class AboutDialogShown : public ::testing::Test {
protected:
    void SetUp() override {
        required = GetEnvironmentVariableA("VELLUM_REQUIRE_DISPLAY", nullptr, 0) != 0;
        std::string error;
        ASSERT_TRUE(plugin.Load(DefaultPluginPath(), &error)) << error;
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = ParentProc;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "VellumAboutParent";
        RegisterClassA(&windowClass);
        // Wine without a display makes no windows at all.
        HWND probe = CreateParent({0, 0, 100, 100});
        if (!probe) {
            ASSERT_FALSE(required) << "no window can be made (error " << GetLastError() << ")";
            GTEST_SKIP() << "no display; tests/about_dialog_wine_test.sh makes one";
        }
        DestroyWindow(probe);
    }

    HWND CreateParent(RECT rect) {
        return CreateWindowExA(0, "VellumAboutParent", "Vellum host", WS_OVERLAPPEDWINDOW,
                               rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                               nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    }

    PluginLibrary plugin;
    bool required = false;  // the test script made a display and a prefix for it
};

TEST_F(AboutDialogShown, EndsEveryWayAndSitsWhereTheCentringSays) {
    for (const ShownCase& c : kShown) {
        SCOPED_TRACE(c.name);
        HWND parent = nullptr;
        if (c.hasParent) {
            parent = CreateParent(c.parentRect);
            ASSERT_NE(parent, nullptr)
                << "cannot create a window (error " << GetLastError() << "); is there a display?";
            ShowWindow(parent, c.minimised ? SW_SHOWMINNOACTIVE : SW_SHOWNORMAL);
            ASSERT_EQ(IsIconic(parent) != FALSE, c.minimised);
        }
        HWND reference = parent && !c.minimised ? parent : GetDesktopWindow();
        RECT referenceRect = {};
        GetWindowRect(reference, &referenceRect);

        Seen seen;
        std::thread person(ActOnDialog, c.ending, &seen);
        EXPECT_EQ(plugin.QXR_ShowPlugInDialog(parent), QXR_OK);
        person.join();

        EXPECT_EQ(seen.trouble, "");
        EXPECT_TRUE(seen.gone);
        // The test script installs Wine's own fonts; elsewhere Wine may
        // stand in another face, and the texts' fit says nothing then.
        if (required) {
            EXPECT_EQ(seen.face, "MS Sans Serif");
        }
        if (seen.dialog) {
            const int width = ScreenMetric(SM_CXVIRTUALSCREEN, SM_CXSCREEN);
            const int height = ScreenMetric(SM_CYVIRTUALSCREEN, SM_CYSCREEN);
            POINT expected = CentredPosition(referenceRect, seen.rect, width, height);
            EXPECT_EQ(seen.rect.left, expected.x);
            EXPECT_EQ(seen.rect.top, expected.y);
            if (c.atFarEdges) {
                EXPECT_EQ(seen.rect.right, width - 1);
                EXPECT_EQ(seen.rect.bottom, height - 1);
            }
        }
        if (parent) DestroyWindow(parent);
    }
}

}  // namespace

#endif  // _WIN32
