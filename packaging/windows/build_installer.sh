#!/bin/bash
# SPDX-License-Identifier: MIT
# The Windows installer, vellum-VERSION-setup.exe, made with NSIS's makensis
# from the two Windows builds: vellum.exe, the plug-in and their files as
# the win32 build installs them into its zip, and the win64 build's Explorer
# provider with the licences of what it links.
#   build_installer.sh WIN32_DIR WIN64_DIR OUT_DIR
set -euo pipefail
win32=$(cd "$1" && pwd) win64=$(cd "$2" && pwd)
mkdir -p "$3"
out=$(cd "$3" && pwd)
here=$(cd "$(dirname "$0")" && pwd)

version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$win32/CPackConfig.cmake")
[ -n "$version" ] || { echo "build_installer: no version in $win32" >&2; exit 1; }
shell_zip=$win64/vellum-shell-$version-win64.zip
[ -f "$shell_zip" ] || { echo "build_installer: no $shell_zip (make win64)" >&2; exit 1; }
command -v makensis >/dev/null || { echo "build_installer: no makensis (scripts/setup.sh installs nsis)" >&2; exit 1; }

stage=$out/stage
rm -rf "$stage" && mkdir -p "$stage"
cmake --install "$win32" --prefix "$stage/app" >/dev/null
# The provider from its zip, and the licences of the libraries in it that
# the 32-bit files' licences do not already name.
unzip -q "$shell_zip" -d "$stage/shell"
shell_top=$stage/shell/vellum-shell-$version-win64
mkdir -p "$stage/provider"
cp "$shell_top/vellum-shell.dll" "$stage/provider/"
for licence in "$shell_top"/licences/*; do
    name=$(basename "$licence")
    if [ -e "$stage/app/licences/$name" ]; then
        cmp -s "$licence" "$stage/app/licences/$name" ||
            { echo "build_installer: two licences named $name" >&2; exit 1; }
    else
        cp "$licence" "$stage/app/licences/"
    fi
done

# What the installer puts in its folder and the uninstaller takes away,
# file by file: never a whole folder, which may hold the user's own files.
nsis_path() { sed 's|/|\\|g' <<<"$1"; }
{
    (cd "$stage/app" && find . -type d | sort) | while read -r dir; do
        dir=${dir#.}
        echo "SetOutPath \"\$INSTDIR$(nsis_path "$dir")\""
        (cd "$stage/app$dir" && find . -maxdepth 1 -type f | sort) | while read -r file; do
            echo "File \"$stage/app$dir/${file#./}\""
        done
    done
} >"$stage/files.nsh"
{
    (cd "$stage/app" && find . -type f | sort) | while read -r file; do
        echo "Delete /REBOOTOK \"\$INSTDIR\\$(nsis_path "${file#./}")\""
    done
    (cd "$stage/app" && find . -mindepth 1 -type d | sort -r) | while read -r dir; do
        echo "RMDir \"\$INSTDIR\\$(nsis_path "${dir#./}")\""
    done
} >"$stage/unfiles.nsh"

setup=$out/vellum-$version-setup.exe
rm -f "$setup"
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DSTAGE="$stage" -DOUTFILE="$setup" \
    "$here/vellum.nsi"
echo "build_installer: $setup"
