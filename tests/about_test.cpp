#include "plugin/about.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/plugin_library.h"
#include "plugin/resource_ids.h"

#if !defined(_WIN32)

namespace {

constexpr UINT kMoveFlags = SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE;

class AboutWindows : public ::testing::Test {
protected:
    void SetUp() override { NativeResetWindows(); }
    void TearDown() override { NativeResetWindows(); }

    static NativeWindowLog LogOf(HWND window) {
        NativeWindowLog log = {};
        EXPECT_TRUE(NativeGetWindowLog(window, &log));
        return log;
    }
};

enum class Parent { Normal, Iconic, None, Bogus };

struct CentringCase {
    const char* name;
    Parent parent;
    RECT parentRect;
    RECT dialogRect;  // 200 x 100 unless the case needs otherwise
    int cxScreen, cyScreen, cxVirtual, cyVirtual;
    LONG x, y;
};

// The dialog's measured size is one more than its rectangle's: 201 x 101.
// clang-format off
const CentringCase kCentring[] = {
    {"centred on the parent", Parent::Normal, {100, 100, 500, 400}, {0, 0, 200, 100},
     1024, 768, 1280, 1024, 200, 200},
    {"odd reference sum truncates", Parent::Normal, {101, 101, 500, 400}, {0, 0, 200, 100},
     1024, 768, 1280, 1024, 200, 200},
    {"minimised parent: centred on the desktop", Parent::Iconic, {0, 0, 100, 100},
     {0, 0, 200, 100}, 1024, 768, 1280, 1024, 412, 334},
    {"no parent: centred on the desktop", Parent::None, {}, {0, 0, 200, 100},
     1024, 768, 1280, 1024, 412, 334},
    {"parent not a window: centred on the desktop", Parent::Bogus, {100, 100, 500, 400},
     {0, 0, 200, 100}, 1024, 768, 1280, 1024, 412, 334},
    {"past the right edge: right edge one pixel inside", Parent::Normal, {1100, 100, 1400, 400},
     {0, 0, 200, 100}, 1024, 768, 1280, 1024, 1079, 200},
    {"one pixel short of the limit stays", Parent::Normal, {1028, 100, 1328, 400},
     {0, 0, 200, 100}, 1024, 768, 1280, 1024, 1078, 200},
    {"one pixel past the limit moves back", Parent::Normal, {1030, 100, 1330, 400},
     {0, 0, 200, 100}, 1024, 768, 1280, 1024, 1079, 200},
    {"left of 0: x = 0", Parent::Normal, {-300, 100, 100, 400}, {0, 0, 200, 100},
     1024, 768, 1280, 1024, 0, 200},
    {"wider than the virtual screen: x = 0", Parent::Normal, {0, 100, 2000, 400},
     {0, 0, 1400, 100}, 1024, 768, 1280, 1024, 0, 200},
    {"past the bottom edge: bottom edge one pixel inside", Parent::Normal, {100, 900, 500, 1100},
     {0, 0, 200, 100}, 1024, 768, 1280, 1024, 200, 923},
    {"above 0: y = 0", Parent::Normal, {100, -400, 500, 0}, {0, 0, 200, 100},
     1024, 768, 1280, 1024, 200, 0},
    {"taller than the virtual screen: y = 0", Parent::Normal, {100, 0, 500, 2000},
     {0, 0, 200, 1100}, 1024, 768, 1280, 1024, 200, 0},
    {"no virtual metrics: the screen's size stands in", Parent::Normal, {700, 500, 900, 700},
     {0, 0, 200, 100}, 800, 600, 0, 0, 599, 499},
    {"each axis falls back on its own", Parent::Normal, {700, 500, 900, 700},
     {0, 0, 200, 100}, 800, 600, 1280, 0, 700, 499},
};
// clang-format on

TEST_F(AboutWindows, InitDialogCentresTheDialog) {
    for (const CentringCase& c : kCentring) {
        SCOPED_TRACE(c.name);
        NativeResetWindows();
        NativeSetSystemMetric(SM_CXSCREEN, c.cxScreen);
        NativeSetSystemMetric(SM_CYSCREEN, c.cyScreen);
        NativeSetSystemMetric(SM_CXVIRTUALSCREEN, c.cxVirtual);
        NativeSetSystemMetric(SM_CYVIRTUALSCREEN, c.cyVirtual);
        HWND parent = nullptr;
        if (c.parent == Parent::Normal || c.parent == Parent::Iconic) {
            parent = NativeCreateWindow(nullptr, c.parentRect);
        }
        if (c.parent == Parent::Iconic) NativeSetIconic(parent, TRUE);
        int notAWindow;
        if (c.parent == Parent::Bogus) parent = reinterpret_cast<HWND>(&notAWindow);
        HWND dialog = NativeCreateWindow(parent, c.dialogRect);

        EXPECT_EQ(AboutProc(dialog, WM_INITDIALOG, 0, 0), TRUE);

        NativeWindowLog log = LogOf(dialog);
        ASSERT_EQ(log.setWindowPosCalls, 1);
        EXPECT_EQ(log.x, c.x);
        EXPECT_EQ(log.y, c.y);
        EXPECT_EQ(log.flags, kMoveFlags);
        EXPECT_EQ(log.insertAfter, nullptr);
        EXPECT_FALSE(log.ended);
        RECT rect = {};
        ASSERT_TRUE(GetWindowRect(dialog, &rect));
        EXPECT_EQ(rect.right - rect.left, c.dialogRect.right - c.dialogRect.left);
        EXPECT_EQ(rect.bottom - rect.top, c.dialogRect.bottom - c.dialogRect.top);
    }
}

struct CommandCase {
    const char* name;
    UINT message;
    WPARAM wParam;
    INT_PTR answer;
    INT_PTR endedWith;  // -1: not ended
};

// clang-format off
const CommandCase kCommands[] = {
    {"OK", WM_COMMAND, MAKEWPARAM(IDOK, 0), TRUE, IDOK},
    {"Cancel, as Esc and the close box send it", WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), TRUE,
     IDCANCEL},
    {"OK with a notification code", WM_COMMAND, MAKEWPARAM(IDOK, 1), FALSE, -1},
    {"Cancel with a notification code", WM_COMMAND, MAKEWPARAM(IDCANCEL, 0x0300), FALSE, -1},
    {"another command id", WM_COMMAND, MAKEWPARAM(3, 0), FALSE, -1},
    {"command id 0", WM_COMMAND, MAKEWPARAM(0, 0), FALSE, -1},
    {"close, left to the system", WM_CLOSE, 0, FALSE, -1},
    {"some other message", 0x0200u, MAKEWPARAM(IDOK, 0), FALSE, -1},
};
// clang-format on

TEST_F(AboutWindows, CommandsEndTheDialogOnlyForOkAndCancel) {
    for (const CommandCase& c : kCommands) {
        SCOPED_TRACE(c.name);
        HWND dialog = NativeCreateWindow(nullptr, {0, 0, 200, 100});
        EXPECT_EQ(AboutProc(dialog, c.message, c.wParam, LPARAM(0x1234)), c.answer);
        NativeWindowLog log = LogOf(dialog);
        EXPECT_EQ(log.ended != FALSE, c.endedWith != -1);
        if (c.endedWith != -1) {
            EXPECT_EQ(log.result, c.endedWith);
        }
        EXPECT_EQ(log.setWindowPosCalls, 0);
    }
}

// The entry point through the real library, with a scripted user.
struct UserScript {
    WPARAM command;
    bool sawDialog = false;
};

void Press(HWND dialog, DLGPROC proc, void* context) {
    auto* script = static_cast<UserScript*>(context);
    script->sawDialog = IsWindow(dialog) != FALSE;
    if (script->command) proc(dialog, WM_COMMAND, script->command, 0);
}

TEST_F(AboutWindows, EntryPointShowsResource101OverTheParentAndAnswersZero) {
    PluginLibrary plugin;
    std::string error;
    ASSERT_TRUE(plugin.Load(DefaultPluginPath(), &error)) << error;
    HWND parent = NativeCreateWindow(nullptr, {100, 100, 500, 400});

    // OK, Cancel (Esc, the close box), and nobody ending it at all.
    const WPARAM commands[] = {MAKEWPARAM(IDOK, 0), MAKEWPARAM(IDCANCEL, 0), 0};
    for (WPARAM command : commands) {
        SCOPED_TRACE(command);
        UserScript script{command};
        NativeSetDialogUser(Press, &script);
        EXPECT_EQ(plugin.QXR_ShowPlugInDialog(parent), QXR_OK);
        EXPECT_TRUE(script.sawDialog);

        NativeDialogRequest request = NativeLastDialogRequest();
        EXPECT_NE(request.module, nullptr);
        EXPECT_EQ(request.templateName, MAKEINTRESOURCEA(IDD_ABOUT));
        EXPECT_EQ(request.parent, parent);
        EXPECT_EQ(request.param, 0);
        NativeWindowLog log = LogOf(request.dialog);
        EXPECT_EQ(log.setWindowPosCalls, 1);
        EXPECT_EQ(log.ended != FALSE, command != 0);
        if (command) {
            EXPECT_EQ(log.result, INT_PTR(LOWORD(command)));
        }
        NativeSetDialogUser(nullptr, nullptr);  // the script ends with this scope
    }
    EXPECT_EQ(plugin.QXR_ShowPlugInDialog(nullptr), QXR_OK);
}

}  // namespace

#endif  // !_WIN32
