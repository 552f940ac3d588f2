#!/bin/bash
# SPDX-License-Identifier: MIT
# The Windows installer under 64-bit Wine, in a prefix of its own: built
# from the two Windows builds, installed silently for the machine (with the
# PATH and a viewer's plug-in folder) and for one user; the files and keys
# are where they belong, a thumbnail comes through the installed provider
# and matches the native host's, and the silent uninstall leaves the
# prefix's files and registry as they were, a thumbnail handler that another
# program had registered given back. Skipped (77) without the native and
# win32 builds.
#   installer_test.sh NATIVE_DIR WIN32_DIR WIN64_DIR installer_probe.exe WORK
set -uo pipefail
native=$1 win32=$2 win64=$3 probe=$4 work=$5
here=$(cd "$(dirname "$0")" && pwd)
root=$here/..
for need in "$native/vellum" "$native/vellum_fixtures" "$win32/vellum.exe"; do
    [ -x "$need" ] || [ -f "$need" ] || { echo "installer_test: no $need; skipped"; exit 77; }
done
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

rm -rf "$work" && mkdir -p "$work"
"$root/packaging/windows/build_installer.sh" "$win32" "$win64" "$work/out" >"$work/build.log" 2>&1 ||
    { cat "$work/build.log" >&2; echo "FAIL: the installer could not be built" >&2; exit 1; }
setup=$(ls "$work"/out/vellum-*-setup.exe)
version=$(basename "$setup" | sed 's/^vellum-\(.*\)-setup\.exe$/\1/')

export VELLUM_WINEPREFIX=$work/prefix
prefix=$VELLUM_WINEPREFIX
run() { "$root/cmake/wine64-run.sh" "$@"; }
# Everything Wine has to write, written: its processes ended, the registry saved.
settle() { WINEPREFIX=$prefix wineserver -w; }
win() { echo "Z:$(sed 's|/|\\|g' <<<"$1")"; }
# The registry and the files of the prefix, without the times Wine keeps
# and the driver date it writes anew at each start.
picture() {
    settle
    mkdir -p "$1"
    for hive in system user userdef; do
        sed -E '/^#time=/d; s/^(\[.*\]) [0-9]+$/\1/; /^"DriverDateData"=/d' "$prefix/$hive.reg" >"$1/$hive.reg"
    done
    # Windows runs an uninstaller from a copy in the user's temporary folder
    # and removes the copy at the next start; the empty folder it was in
    # stays (as on Windows), and is all that may.
    (cd "$prefix/drive_c" && find . -path './users/*/Temp/~nsu*.tmp' -empty -prune -o -printf '%y %p\n' |
        sort) >"$1/files"
}
value() { run "$probe" value "$@" 2>/dev/null | tr -d '\r'; }

handler='{E357FCCD-A995-4576-B01F-234630154E96}'
clsid='{52AF8021-F897-4CF2-A44B-D9E3224B0BEE}'
other='{0F3C5A61-1D7B-4C2E-9A4B-2F6E8D0C7B15}'
uninstall='Software\Microsoft\Windows\CurrentVersion\Uninstall\Vellum'
# The prefix as Windows has it: a list of installed programs, and EPS files
# whose thumbnails another program makes.
run reg add 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /reg:64 /f >/dev/null 2>&1
run reg add "HKLM\\Software\\Classes\\.eps\\ShellEx\\$handler" /reg:64 /ve /d "$other" /f >/dev/null 2>&1
# The user's PATH longer than the installer's strings hold: it must stay whole.
long_path=$(for i in $(seq 1 60); do printf 'C:\\Tools\\tool-number-%02d;' "$i"; done)C:\\Last
run reg add 'HKCU\Environment' /v Path /t REG_EXPAND_SZ /d "$long_path" /f >/dev/null 2>&1
run wineboot -r >/dev/null 2>&1
picture "$work/before"

# The thumbnails the installed provider must make, from the native host.
"$native/vellum_fixtures" sample "$work/sample.eps" >/dev/null
cp "$work/sample.eps" "$work/sample.epsi"
"$native/vellum" thumbnail --strict -s 96 "$work/sample.eps" "$work/sample.96.png" || fail "the native thumbnail"

# For the machine, as an administrator, silently.
plugins='C:\Viewer\Plugins'
run "$setup" /S /PATH "/PLUGINDIR=$plugins" >"$work/install.log" 2>&1 || fail "the silent install exits $?"
settle
app=$prefix/drive_c/Program\ Files/Vellum
for file in vellum.exe vellum.dll vellum-shell.dll README.txt README.md uninstall.exe licences/vellum.txt \
    licences/libtiff.txt licences/libpng.txt docs/design.md; do
    [ -f "$app/$file" ] || fail "the install lacks Program Files\\Vellum\\$file"
done
cmp -s "$app/vellum.exe" "$win32/vellum.exe" || fail "the installed vellum.exe is not the build's"
cmp -s "$prefix/drive_c/Viewer/Plugins/vellum.dll" "$win32/vellum.dll" || fail "the plug-in is not in $plugins"
cmp -s "$app/vellum-shell.dll" "$win64/vellum-shell.dll" || fail "the installed provider is not the win64 build's"
menu="$prefix/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Vellum"
for link in "Vellum README.lnk" "Uninstall Vellum.lnk"; do
    [ -f "$menu/$link" ] || fail "the Start menu lacks $link"
done
[ "$(value HKLM "$uninstall" DisplayVersion)" = "$version" ] || fail "no uninstall entry of $version"
[ "$(value HKLM "$uninstall" QuietUninstallString)" = '"C:\Program Files\Vellum\uninstall.exe" /S' ] ||
    fail "the quiet uninstall: $(value HKLM "$uninstall" QuietUninstallString)"
[ "$(value HKLM "Software\\Classes\\CLSID\\$clsid\\InprocServer32")" = 'C:\Program Files\Vellum\vellum-shell.dll' ] ||
    fail "the provider is not registered for the machine"
for extension in .eps .epsf .epsi; do
    [ "$(value HKLM "Software\\Classes\\$extension\\ShellEx\\$handler")" = "$clsid" ] ||
        fail "$extension has not the provider as its thumbnail handler"
done
path=$(value HKLM 'SYSTEM\CurrentControlSet\Control\Session Manager\Environment' Path)
[[ ";$path;" == *';C:\Program Files\Vellum;'* ]] || fail "the PATH lacks the folder: $path"
# A thumbnail through the installed provider, as Explorer finds it; and the
# installed host on the PATH.
shown=$(run "$probe" thumbnail "$(win "$work/sample.epsi")" 96 "$(win "$work/sample.96.png")" 2>&1 | tr -d '\r')
[ "$(sed -n 1p <<<"$shown")" = 'C:\Program Files\Vellum\vellum-shell.dll' ] && [[ $(sed -n 2p <<<"$shown") =~ ^[0-9]+x[0-9]+$ ]] ||
    fail "a thumbnail through the installed provider: $shown"
reported=$(run cmd /c vellum --version 2>&1 | tr -d '\r')
[ "$(sed -n 1p <<<"$reported")" = "vellum $version" ] || fail "vellum on the PATH: $reported"

# Installed again over itself, the plug-in now for another viewer: the
# handler it replaced the first time stays known, the first viewer's copy
# goes with the folders made for it.
run "$setup" /S /PATH '/PLUGINDIR=C:\Other viewer\Plug-ins' >>"$work/install.log" 2>&1 || fail "a second install exits $?"
settle
[ ! -e "$prefix/drive_c/Viewer" ] || fail "the first viewer's plug-in stayed: $(find "$prefix/drive_c/Viewer")"
cmp -s "$prefix/drive_c/Other viewer/Plug-ins/vellum.dll" "$win32/vellum.dll" || fail "the plug-in is not in the second viewer's folder"
run "$app/uninstall.exe" /S >"$work/uninstall.log" 2>&1 || fail "the silent uninstall exits $?"
settle
[ "$(value HKLM "Software\\Classes\\.eps\\ShellEx\\$handler")" = "$other" ] || fail "the replaced handler is not back"
# The uninstaller removes its own copy at the next start.
run wineboot -r >/dev/null 2>&1
picture "$work/after"
diff -r "$work/before" "$work/after" >"$work/machine.diff" ||
    fail "the uninstall left the prefix otherwise than it was: $(head -c 3000 "$work/machine.diff")"

# For one user, without the machine's keys.
run "$setup" /S /CURRENTUSER /PATH >>"$work/install.log" 2>&1 || fail "the install for one user exits $?"
settle
[ "$(value HKCU Environment Path)" = "$long_path" ] || fail "a PATH too long to change was changed: $(value HKCU Environment Path)"
mine=$prefix/drive_c/users/$(id -un)/AppData/Local/Programs/Vellum
[ -f "$mine/vellum.exe" ] && [ -f "$mine/vellum-shell.dll" ] || fail "the install for one user lacks its files in $mine"
[ -z "$(value HKLM "$uninstall" DisplayVersion)" ] || fail "the install for one user wrote the machine's uninstall entry"
[ "$(value HKCU "$uninstall" DisplayVersion)" = "$version" ] || fail "no uninstall entry for the user"
[ "$(value HKCU "Software\\Classes\\.epsf\\ShellEx\\$handler")" = "$clsid" ] || fail "the provider is not registered for the user"
[[ $(value HKCU "Software\\Classes\\CLSID\\$clsid\\InprocServer32") == *'\AppData\Local\Programs\Vellum\vellum-shell.dll' ]] ||
    fail "the user's provider is not the one in the user's folder"
[ ! -e "$prefix/drive_c/Viewer" ] || fail "a silent install without /PLUGINDIR made a plug-in folder"
run "$mine/uninstall.exe" /S >>"$work/uninstall.log" 2>&1 || fail "the user's silent uninstall exits $?"
settle
run wineboot -r >/dev/null 2>&1
picture "$work/after-user"
diff -r "$work/before" "$work/after-user" >"$work/user.diff" ||
    fail "the user's uninstall left the prefix otherwise than it was: $(head -c 3000 "$work/user.diff")"

[ $failures -eq 0 ] && echo "installer_test: all good ($(basename "$setup"))"
exit $((failures > 0))
