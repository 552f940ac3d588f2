// SPDX-License-Identifier: MIT

#include "plugin/about.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/session/plugin_library.h"
#include "plugin/resource_ids.h"

#if !defined(_WIN32)

namespace {

// Checks the About box in two halves, one per platform. Off Windows, the Native functions create
// windows, set screen metrics and log what the dialog procedure does; the tests call AboutProc
// directly, then go through the loaded plug-in with a scripted user. On Windows, the tests load
// the built DLL and read its dialog template and icons back field by field with TemplateReader,
// whose position moves with each read, so the order of the checks is the order of the format.
constexpr UINT kMoveFlags = SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE;

class AboutWindows : public ::testing::Test {
protected:
    void SetUp() override { NativeResetWindows(); }
    void TearDown() override { NativeResetWindows(); }

    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. The log starts zeroed for the case where the call fails.
    static NativeWindowLog LogOf(HWND window) {
        NativeWindowLog log = {};
        EXPECT_TRUE(NativeGetWindowLog(window, &log));
        return log;
    }
};

// What is passed as the dialog's parent: a window, a minimised window, null, or a non-null handle
// that no window was created for.
enum class Parent { Normal, Iconic, None, Bogus };

struct CentringCase {
    const char* name;
    Parent parent;
    // Used for Normal and Iconic only; the other two kinds create no parent window.
    RECT parentRect;
    RECT dialogRect;  // 200 x 100 unless the case needs otherwise
    // A virtual size of 0 stands for a system without that metric; the case then expects the
    // screen's size as the limit on that axis.
    int cxScreen, cyScreen, cxVirtual, cyVirtual;
    // The expected corner. In the first case the parent's middle is (100 + 500) / 2 = 300 and half
    // of 201 truncates to 100, so x = 200. Halving once, (600 - 201) / 2, would give 199. Past the
    // right edge, x = 1280 - 201 = 1079.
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
        // SetUp runs once for the whole test, not once per case, so the loop resets for itself.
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
        // Only its address is used, as a handle that is not null and yet not a window.
        int notAWindow;
        if (c.parent == Parent::Bogus) parent = reinterpret_cast<HWND>(&notAWindow);
        HWND dialog = NativeCreateWindow(parent, c.dialogRect);

        EXPECT_EQ(AboutProc(dialog, WM_INITDIALOG, 0, 0), TRUE);

        NativeWindowLog log = LogOf(dialog);
        // Fatal, because the position below means something only if the dialog was moved, and
        // moved once.
        ASSERT_EQ(log.setWindowPosCalls, 1);
        EXPECT_EQ(log.x, c.x);
        EXPECT_EQ(log.y, c.y);
        EXPECT_EQ(log.flags, kMoveFlags);
        EXPECT_EQ(log.insertAfter, nullptr);
        EXPECT_FALSE(log.ended);
        RECT rect = {};
        ASSERT_TRUE(GetWindowRect(dialog, &rect));
        // The move must leave the size alone, which is what SWP_NOSIZE in the flags asks for.
        EXPECT_EQ(rect.right - rect.left, c.dialogRect.right - c.dialogRect.left);
        EXPECT_EQ(rect.bottom - rect.top, c.dialogRect.bottom - c.dialogRect.top);
    }
}

struct CommandCase {
    const char* name;
    UINT message;
    // For WM_COMMAND the low word is the command id and the high word the notification code.
    // MAKEWPARAM(IDOK, 1) is 0x10001 and must not count as OK, so the whole value matters, not
    // just the id.
    WPARAM wParam;
    // What the dialog procedure returns: TRUE for a message it handled, FALSE to leave it to the
    // system's default handling. That default turns WM_CLOSE into a Cancel command, so FALSE is
    // enough there.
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
        // A fresh dialog for each case, so that its log holds the effect of this one message.
        HWND dialog = NativeCreateWindow(nullptr, {0, 0, 200, 100});
        EXPECT_EQ(AboutProc(dialog, c.message, c.wParam, LPARAM(0x1234)), c.answer);
        NativeWindowLog log = LogOf(dialog);
        EXPECT_EQ(log.ended != FALSE, c.endedWith != -1);
        if (c.endedWith != -1) {
            EXPECT_EQ(log.result, c.endedWith);
        }
        // Centring belongs to WM_INITDIALOG; no other message may move the dialog.
        EXPECT_EQ(log.setWindowPosCalls, 0);
    }
}

// The entry point through the real library, with a scripted user.
struct UserScript {
    // The WPARAM to send with WM_COMMAND, or 0 for a user who does nothing.
    WPARAM command;
    bool sawDialog = false;
};

// Plays the user while the dialog is open. The context is the UserScript given to
// NativeSetDialogUser; the command goes straight to the dialog procedure, and what was seen is
// written back for the test to check.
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
        // The same answer is expected for OK, Cancel and a dialog that nobody ended: how the box
        // was closed is not reported to the host.
        EXPECT_EQ(plugin.QXR_ShowPlugInDialog(parent), QXR_OK);
        EXPECT_TRUE(script.sawDialog);

        NativeDialogRequest request = NativeLastDialogRequest();
        EXPECT_NE(request.module, nullptr);
        EXPECT_EQ(request.templateName, MAKEINTRESOURCEA(IDD_ABOUT));
        EXPECT_EQ(request.parent, parent);
        EXPECT_EQ(request.param, 0);
        NativeWindowLog log = LogOf(request.dialog);
        // One move shows that the procedure was given WM_INITDIALOG on this path too, not only
        // when a test calls it directly.
        EXPECT_EQ(log.setWindowPosCalls, 1);
        EXPECT_EQ(log.ended != FALSE, command != 0);
        if (command) {
            EXPECT_EQ(log.result, INT_PTR(LOWORD(command)));
        }
        // The pointer to the script must not outlive this pass of the loop. It also leaves the
        // call after the loop without a user.
        NativeSetDialogUser(nullptr, nullptr);  // the script ends with this scope
    }
    // A host without a window of its own may pass null.
    EXPECT_EQ(plugin.QXR_ShowPlugInDialog(nullptr), QXR_OK);
}

}  // namespace

#endif  // !_WIN32

#if defined(_WIN32)

namespace {

// Reads a resource the way the system does: words and double words in
// place, strings and ordinals as a dialog template spells them.
struct TemplateReader {
    // Borrowed from the module, not owned; it stays valid while the DLL is loaded.
    const BYTE* base;
    size_t size;
    size_t at = 0;

    bool Fits(size_t bytes) const { return at + bytes <= size; }
    // Past the end it answers 0 but still advances, so a template that is too short shows up as
    // `at` beyond `size` instead of a read out of bounds. The copy through memcpy asks nothing of
    // the alignment.
    WORD Word() {
        WORD value = 0;
        if (Fits(2)) memcpy(&value, base + at, 2);
        at += 2;
        return value;
    }
    // The low word comes first. Two statements fix the order of the reads: words 0x0001 and 0x0002
    // give 0x00020001.
    DWORD Dword() {
        DWORD value = Word();
        return value | (DWORD(Word()) << 16);
    }
    short Short() { return short(Word()); }
    // Reads 16-bit characters up to and including the terminating zero, or to the end of the data.
    // Anything outside ASCII becomes '?', so it cannot match an expected ASCII text by accident.
    std::string Text() {
        std::string text;
        while (Fits(2)) {
            WORD c = Word();
            if (!c) break;
            text += c < 0x80 ? char(c) : '?';
        }
        return text;
    }
    // "" when absent, "#n" for an ordinal, else the text.
    std::string TextOrOrdinal() {
        WORD first = Word();
        if (first == 0) return "";
        if (first == 0xFFFF) return "#" + std::to_string(Word());
        // The word was neither marker, so it is the first character of a text: step back and read
        // it again as such.
        at -= 2;
        return Text();
    }
    // Rounds the offset up to a multiple of 4: 30 becomes 32, and 32 stays.
    void AlignDword() { at = (at + 3) & ~size_t(3); }
};

class AboutResources : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(plugin.Load(DefaultPluginPath(), &error)) << error;
        module = static_cast<HMODULE>(plugin.module);
    }

    // The resource in US English, as the module must carry it.
    TemplateReader Resource(LPCSTR type, int id) {
        HRSRC found = FindResourceExA(module, type, MAKEINTRESOURCEA(id),
                                      MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
        EXPECT_NE(found, nullptr) << "resource " << id;
        // An empty reader, so callers assert on `base` before they read.
        if (!found) return {nullptr, 0};
        // Resource memory belongs to the module: nothing is copied and nothing needs freeing, but
        // the fixture's plug-in has to stay loaded while a reader is in use.
        HGLOBAL loaded = LoadResource(module, found);
        return {static_cast<const BYTE*>(LockResource(loaded)), SizeofResource(module, found)};
    }

    PluginLibrary plugin;
    HMODULE module = nullptr;
};

// One control as the template should hold it, in the order the fields are stored. The extended
// style and the creation data are left out, since the test expects 0 for both on each control.
struct ExpectedControl {
    DWORD style;
    short x, y, cx, cy;
    WORD id;
    const char* windowClass;
    const char* text;
};

const WORD kNoId = 0xFFFF;
// The predefined class ordinals for buttons and static controls, spelled as TextOrOrdinal returns
// them.
const char kButton[] = "#128";
const char kStatic[] = "#130";

// clang-format off
const ExpectedControl kControls[] = {
    {WS_VISIBLE | WS_CHILD | WS_TABSTOP | BS_DEFPUSHBUTTON, 44, 93, 50, 14, IDOK, kButton, "OK"},
    {WS_VISIBLE | WS_CHILD | WS_GROUP | SS_LEFT, 33, 72, 72, 8, kNoId, kStatic,
     "Free, without warranty"},
    {WS_VISIBLE | WS_CHILD | BS_GROUPBOX, 10, 8, 120, 78, kNoId, kButton,
     "EPS Thumbnail Decoding Plug-in"},
    {WS_VISIBLE | WS_CHILD | WS_GROUP | SS_LEFT, 51, 19, 36, 8, kNoId, kStatic, "Version 1.0"},
    {WS_VISIBLE | WS_CHILD | SS_ICON, 59, 39, 20, 20, kNoId, kStatic, "#1"},
};
// clang-format on

TEST_F(AboutResources, DialogTemplateReadsBackExactly) {
    TemplateReader r = Resource(RT_DIALOG, IDD_ABOUT);
    ASSERT_NE(r.base, nullptr);

    // A standard template: DIALOGEX would start with 1, 0xFFFF.
    EXPECT_EQ(r.Dword(), DWORD(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT));
    EXPECT_EQ(r.Dword(), 0u);  // extended style
    WORD count = r.Word();
    // Fatal, because the loop below walks the expected controls and would run into the wrong data
    // with another count.
    ASSERT_EQ(count, sizeof kControls / sizeof kControls[0]);
    EXPECT_EQ(r.Short(), 0);
    EXPECT_EQ(r.Short(), 0);
    EXPECT_EQ(r.Short(), 139);
    EXPECT_EQ(r.Short(), 114);
    EXPECT_EQ(r.TextOrOrdinal(), "");  // menu
    EXPECT_EQ(r.TextOrOrdinal(), "");  // window class
    EXPECT_EQ(r.Text(), "About VELLUM");
    // The point size and the face name are present only because the style has DS_SETFONT; without
    // that flag the controls would start here.
    EXPECT_EQ(r.Word(), 8);
    EXPECT_EQ(r.Text(), "MS Sans Serif");

    for (const ExpectedControl& c : kControls) {
        SCOPED_TRACE(c.text);
        // Each control starts on a 4-byte boundary. The OK button takes 18 bytes of fixed fields,
        // 4 for its class, 6 for its text and 2 for the creation data: 30, so 2 bytes of padding
        // follow. Unskipped, they would shift each field after them.
        r.AlignDword();
        EXPECT_EQ(r.Dword(), c.style);
        EXPECT_EQ(r.Dword(), 0u);
        EXPECT_EQ(r.Short(), c.x);
        EXPECT_EQ(r.Short(), c.y);
        EXPECT_EQ(r.Short(), c.cx);
        EXPECT_EQ(r.Short(), c.cy);
        EXPECT_EQ(r.Word(), c.id);
        EXPECT_EQ(r.TextOrOrdinal(), c.windowClass);
        EXPECT_EQ(r.TextOrOrdinal(), c.text);
        EXPECT_EQ(r.Word(), 0);  // no creation data
    }
    // Catches reads that ran past the end, which Word answers with zeros. Bytes left over are
    // allowed.
    EXPECT_LE(r.at, r.size);
}

struct ExpectedIcon {
    BYTE size;
    BYTE colourCount;  // 0 for 256
    WORD bitCount;
};

// In the order of the group's entries; the lookup at the end of the test relies on the 16-pixel
// image being second.
const ExpectedIcon kIcons[] = {{32, 16, 4}, {16, 16, 4}, {32, 0, 8}};

TEST_F(AboutResources, IconGroupHoldsThreeWellFormedImages) {
    TemplateReader group = Resource(RT_GROUP_ICON, IDI_VELLUM);
    ASSERT_NE(group.base, nullptr);
    EXPECT_EQ(group.Word(), 0);
    EXPECT_EQ(group.Word(), 1);  // icons, not cursors
    ASSERT_EQ(group.Word(), sizeof kIcons / sizeof kIcons[0]);

    std::vector<WORD> ids;
    for (const ExpectedIcon& expected : kIcons) {
        SCOPED_TRACE(int(expected.size));
        SCOPED_TRACE(expected.bitCount);
        // Width and height are a byte each, read here as one word: the width is the low byte, the
        // height the high one.
        WORD sizes = group.Word();
        EXPECT_EQ(LOBYTE(sizes), expected.size);
        EXPECT_EQ(HIBYTE(sizes), expected.size);
        // The high byte is a reserved field and is not checked.
        WORD colours = group.Word();
        EXPECT_EQ(LOBYTE(colours), expected.colourCount);
        EXPECT_EQ(group.Word(), 1);  // planes
        EXPECT_EQ(group.Word(), expected.bitCount);
        DWORD bytes = group.Dword();
        WORD id = group.Word();
        ids.push_back(id);

        // The group holds only a description and an id for each image; the pixels are in an
        // RT_ICON resource of their own.
        TemplateReader image = Resource(RT_ICON, id);
        ASSERT_NE(image.base, nullptr);
        EXPECT_EQ(image.size, bytes);
        BITMAPINFOHEADER header;
        ASSERT_GE(image.size, sizeof header);
        memcpy(&header, image.base, sizeof header);
        EXPECT_EQ(header.biSize, sizeof header);
        EXPECT_EQ(header.biWidth, expected.size);
        EXPECT_EQ(header.biHeight, 2 * expected.size);  // colour rows, then the mask
        EXPECT_EQ(header.biPlanes, 1);
        EXPECT_EQ(header.biBitCount, expected.bitCount);
        EXPECT_EQ(header.biCompression, DWORD(BI_RGB));
        // Four bytes for each palette entry: 64 for 4 bits, 1024 for 8.
        const size_t palette = size_t(4) << expected.bitCount;
        // Rows are padded to 32 bits. For 16 pixels at 4 bits a colour row takes 8 bytes, and a
        // mask row takes 4 although 2 would hold its bits. That image is 40 + 64 + (8 + 4) * 16 =
        // 296 bytes.
        const size_t colourRow = ((expected.size * expected.bitCount + 31) / 32) * 4;
        const size_t maskRow = ((expected.size + 31) / 32) * 4;
        // Fatal, since the mask is read below at offsets worked out from these sizes.
        ASSERT_EQ(image.size, sizeof header + palette + (colourRow + maskRow) * expected.size);

        // The mask, bottom-up: the corner shows the background, the middle
        // the picture.
        const BYTE* mask = image.base + sizeof header + palette + colourRow * expected.size;
        // Row 0 of the picture is the last one stored, and the leftmost pixel is the highest bit
        // of its byte. For (16, 16) in a 32-pixel image that is row 15, byte 2, bit 0x80. A set
        // bit lets the background through.
        auto transparent = [&](int x, int y) {
            return (mask[(expected.size - 1 - y) * maskRow + x / 8] & (0x80 >> (x % 8))) != 0;
        };
        EXPECT_TRUE(transparent(0, 0));
        EXPECT_FALSE(transparent(expected.size / 2, expected.size / 2));

        // The checks above compare fields; this asks whether the system itself can build an icon
        // from the same bytes.
        HICON icon = CreateIconFromResourceEx(const_cast<BYTE*>(image.base), image.size, TRUE,
                                              0x00030000, expected.size, expected.size, 0);
        EXPECT_NE(icon, nullptr);
        if (icon) DestroyIcon(icon);
    }

    // The system picks the small image for a small icon.
    int small =
        LookupIconIdFromDirectoryEx(const_cast<BYTE*>(group.base), TRUE, 16, 16, LR_DEFAULTCOLOR);
    // The lookup answers with a resource id, not an index, so it is compared with the id read from
    // the second entry.
    EXPECT_EQ(small, ids[1]);
    HANDLE loaded =
        LoadImageA(module, MAKEINTRESOURCEA(IDI_VELLUM), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE);
    EXPECT_NE(loaded, nullptr);
    // Loaded without LR_SHARED, so the icon is ours to destroy.
    if (loaded) DestroyIcon(static_cast<HICON>(loaded));
}

}  // namespace

#endif  // _WIN32
