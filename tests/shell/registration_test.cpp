// SPDX-License-Identifier: MIT
// regsvr32 and regsvr32 /u, per machine and per user, as an installer would
// run them: the keys the shell needs, and afterwards the registry exactly as
// it was, another program's handler included.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "shell/module.h"
#include "tests/shell/shell_support.h"

namespace {

using shell::KeyExists;
using shell::Picture;
using shell::Regsvr32;
using shell::StringValue;

// One way of registering: the hive it writes to and the regsvr32 switches that choose it. The name
// becomes part of the test's name.
struct Form {
    const char* name;
    HKEY root;
    std::wstring switches;
};

// /n keeps regsvr32 from calling DllRegisterServer, and /i:user makes it call DllInstall with the
// text "user". Without switches it calls DllRegisterServer, the per-machine form.
const Form kForms[] = {
    {"machine", HKEY_LOCAL_MACHINE, L""},
    {"user", HKEY_CURRENT_USER, L"/n /i:user"},
};

const wchar_t* const kExtensions[] = {L".eps", L".epsf", L".epsi"};
const std::wstring kClasses = L"Software\\Classes";
const std::wstring kOther = L"{0A1B2C3D-0000-4000-8000-00000000C0DE}";

std::wstring HandlerKey(const wchar_t* extension) {
    return kClasses + L"\\" + extension + L"\\ShellEx\\" + kThumbnailHandler;
}
std::wstring ClassKey() { return kClasses + L"\\CLSID\\" + kProviderClsid; }

// Both hives' classes: a registration in one must not touch the other.
struct Both {
    shell::RegistryPicture machine, user;
};
// Each hive is read by itself, because HKEY_CLASSES_ROOT merges the two and would hide which one
// was written.
Both Now() { return {Picture(HKEY_LOCAL_MACHINE, kClasses), Picture(HKEY_CURRENT_USER, kClasses)}; }
void ExpectSame(const Both& before, const Both& after) {
    EXPECT_TRUE(before.machine == after.machine)
        << "HKLM\\" << shell::Differences(before.machine, after.machine);
    EXPECT_TRUE(before.user == after.user)
        << "HKCU\\" << shell::Differences(before.user, after.user);
}

// Creates any missing parent keys on the way. A null name sets the key's default value, which is
// where a handler's class ID is kept.
void SetString(HKEY root, const std::wstring& path, const wchar_t* name, const std::wstring& text) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The size is in bytes and includes the terminating null: "kept" is (4 + 1) * 2 = 10.
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   DWORD((text.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

void ExpectRegistered(const Form& form) {
    const std::wstring server = ClassKey() + L"\\InprocServer32";
    // Compared without regard to case, as Windows treats paths, so a different spelling of the
    // same DLL path still passes.
    EXPECT_EQ(CompareStringOrdinal(StringValue(form.root, server).c_str(), -1,
                                   shell::DllPath().c_str(), -1, TRUE),
              CSTR_EQUAL);
    EXPECT_TRUE(StringValue(form.root, server, L"ThreadingModel") == L"Apartment");
    for (const wchar_t* extension : kExtensions)
        EXPECT_TRUE(StringValue(form.root, HandlerKey(extension)) == kProviderClsid);
}

class Registration : public ::testing::TestWithParam<Form> {};

TEST_P(Registration, LeavesTheRegistryAsItWas) {
    const Form& form = GetParam();
    // The test needs a start where the provider is registered in neither hive: a class key in the
    // other one would fail the check below, and one in this hive would be gone from the later
    // pictures.
    const Both before = Now();
    ASSERT_EQ(Regsvr32(form.switches, false), 0);
    ExpectRegistered(form);
    const HKEY other = form.root == HKEY_LOCAL_MACHINE ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    EXPECT_FALSE(KeyExists(other, ClassKey())) << "the other hive was written";
    // Again over itself, as an update would: still one unregistration away.
    ASSERT_EQ(Regsvr32(form.switches, false), 0);
    ExpectRegistered(form);
    ASSERT_EQ(Regsvr32(form.switches, true), 0);
    ExpectSame(before, Now());
    // Unregistering what is not registered changes nothing and succeeds.
    ASSERT_EQ(Regsvr32(form.switches, true), 0);
    ExpectSame(before, Now());
}

TEST_P(Registration, PutsBackAnotherProgramsHandler) {
    const Form& form = GetParam();
    // .eps has a handler of its own; .epsf a file type but no ShellEx.
    SetString(form.root, HandlerKey(L".eps"), nullptr, kOther);
    // A second value in the same key, to show that the rest of the key survives when the default
    // value is replaced and put back.
    SetString(form.root, HandlerKey(L".eps"), L"Note", L"kept");
    SetString(form.root, kClasses + L"\\.epsf", nullptr, L"OtherProgram.EPS");
    // Taken after the other program's values are set, so that they are part of what unregistering
    // has to restore.
    const Both before = Now();
    ASSERT_EQ(Regsvr32(form.switches, false), 0);
    ExpectRegistered(form);
    ASSERT_EQ(Regsvr32(form.switches, true), 0);
    ExpectSame(before, Now());
    EXPECT_TRUE(StringValue(form.root, HandlerKey(L".eps")) == kOther);
    RegDeleteTreeW(form.root, (kClasses + L"\\.eps").c_str());
    RegDeleteTreeW(form.root, (kClasses + L"\\.epsf").c_str());
}

TEST_P(Registration, LeavesAHandlerThatTookOverSince) {
    const Form& form = GetParam();
    const Both before = Now();
    ASSERT_EQ(Regsvr32(form.switches, false), 0);
    // The handler changes hands between registering and unregistering. Its value is no longer the
    // provider's class ID, so it must stay, while the untouched .eps key below must go.
    SetString(form.root, HandlerKey(L".epsi"), nullptr, kOther);
    ASSERT_EQ(Regsvr32(form.switches, true), 0);
    EXPECT_TRUE(StringValue(form.root, HandlerKey(L".epsi")) == kOther);
    EXPECT_FALSE(KeyExists(form.root, ClassKey()));
    EXPECT_FALSE(KeyExists(form.root, HandlerKey(L".eps")));
    // The first picture was taken before the takeover, so the test's own handler has to be removed
    // before the two can match.
    RegDeleteTreeW(form.root, (kClasses + L"\\.epsi").c_str());
    ExpectSame(before, Now());
}

INSTANTIATE_TEST_SUITE_P(Forms, Registration, ::testing::ValuesIn(kForms),
                         [](const ::testing::TestParamInfo<Form>& info) {
                             // GoogleTest accepts only letters, digits and underscores here; the
                             // tests then end in /machine and /user.
                             return std::string(info.param.name);
                         });

TEST(Install, RefusesAnUnknownForm) {
    HMODULE dll = LoadLibraryW(shell::DllPath().c_str());
    ASSERT_NE(dll, nullptr);
    using Install = HRESULT(WINAPI*)(BOOL, LPCWSTR);
    const auto install = shell::Entry<Install>(dll, "DllInstall");
    ASSERT_NE(install, nullptr);
    const Both before = Now();
    // Called directly, since regsvr32 would report only its own exit code and not the HRESULT.
    EXPECT_EQ(install(TRUE, L"everyone"), E_INVALIDARG);
    ExpectSame(before, Now());
    FreeLibrary(dll);
}

// The 32-bit provider on 64-bit Windows: regsvr32 from SysWOW64 fails and
// writes nothing, in either form.
TEST(Install, RefusesThe32BitProviderOn64BitWindows) {
    const char* dll = getenv("VELLUM_SHELL_DLL32");
    if (!dll) GTEST_SKIP() << "VELLUM_SHELL_DLL32 names no 32-bit provider";
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemWow64DirectoryW(folder, MAX_PATH);
    // The length is 0 where Windows has no such folder; otherwise it leaves out the terminating
    // null, so it can be used as the string's length below.
    ASSERT_GT(length, 0u);
    const std::wstring regsvr32 = std::wstring(folder, length) + L"\\regsvr32.exe";
    const std::wstring path(dll, dll + strlen(dll));
    const Both before = Now();
    for (const std::wstring form : {L"", L"/n /i:user "}) {
        // Both paths are quoted because they may contain spaces. The per-user switches bring their
        // own trailing space to keep them apart from the DLL's path.
        EXPECT_NE(shell::Run(L"\"" + regsvr32 + L"\" /s " + form + L"\"" + path + L"\""), 0);
        ExpectSame(before, Now());
    }
}

}  // namespace
