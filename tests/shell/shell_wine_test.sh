#!/bin/bash
# SPDX-License-Identifier: MIT
# The thumbnail provider under Wine (64-bit; 32-bit for the 32-bit build)
# against the native host: the fixture catalogue, damaged and preview-less
# files, and the real files (when present) get their thumbnails from
# `vellum thumbnail` at each size, then the test program registers the DLL
# and compares its thumbnails with those, pixel for pixel. Skipped (77)
# without the native build.
#
#   shell_wine_test.sh NATIVE_DIR vellum_shell_tests.exe vellum-shell.dll WORK OBJDUMP ZIP \
#       WINE_RUN PE_ARCHITECTURE [DLL32]
# (cmake/wine64-run.sh i386:x86-64, or wine-run.sh i386; DLL32: the 32-bit
# provider, which the 64-bit run tries to register too)
set -euo pipefail
native=$1 tests=$2 dll=$3 work=$4 objdump=$5 zip=$6 wine_run=$7 architecture=$8 dll32=${9:-}
here=$(cd "$(dirname "$0")" && pwd)
real=$here/../../../shared/fixtures/real

if [ ! -x "$native/vellum" ] || [ ! -x "$native/vellum_fixtures" ]; then
    echo "shell_wine_test: no native build in $native (make native); skipped"
    exit 77
fi

# A shell extension that needs a DLL the system lacks fails to load.
status=0
if ! grep -q "^architecture: $architecture," <<<"$("$objdump" -f "$dll")"; then
    echo "FAIL: $dll is not a PE for $architecture" >&2
    status=1
fi
# Its runtime imports functions Windows Vista brought; the header must say so.
if ! grep -q '^MajorSubsystemVersion[[:space:]]*6$' <<<"$("$objdump" -p "$dll")"; then
    echo "FAIL: $dll does not say Windows Vista (subsystem 6)" >&2
    status=1
fi
system_dll='^(kernel32|user32|gdi32|advapi32|shell32|shlwapi|ole32|oleaut32|msvcrt)\.dll$'
for name in $("$objdump" -p "$dll" | sed -n 's/^[[:space:]]*DLL Name: //p'); do
    lower=$(tr '[:upper:]' '[:lower:]' <<<"$name")
    [[ $lower =~ $system_dll ]] || { echo "FAIL: $dll imports $name" >&2; status=1; }
done
exports=$("$objdump" -p "$dll" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' |
    grep -o 'Dll[A-Za-z]*' | sort | tr '\n' ' ')
if [ "$exports" != "DllCanUnloadNow DllGetClassObject DllInstall DllRegisterServer DllUnregisterServer " ]; then
    echo "FAIL: $dll exports $exports" >&2
    status=1
fi

# The zip holds this very DLL, the instructions and the licences.
top=$(basename "$zip" .zip)
listed=$(unzip -Z1 "$zip" | sort | tr '\n' ' ')
for name in vellum-shell.dll INSTALL.txt licences/vellum.txt licences/libtiff.txt licences/zlib.txt \
    licences/mingw-w64-runtime.txt; do
    [[ " $listed " == *" $top/$name "* ]] || { echo "FAIL: $zip lacks $top/$name" >&2; status=1; }
done
unzip -p "$zip" "$top/vellum-shell.dll" | cmp -s - "$dll" ||
    { echo "FAIL: the DLL in $zip is not $dll" >&2; status=1; }

rm -rf "$work" && mkdir -p "$work/cases"
cases=$work/cases
"$native/vellum_fixtures" catalogue "$cases" >/dev/null
# EPSI and Photoshop previews, and files that have none the host shows.
"$native/vellum_fixtures" previews "$work/previews" >/dev/null
for file in "$work"/previews/*/*.eps; do
    cp "$file" "$cases/$(basename "$(dirname "$file")")-$(basename "$file")"
done
# Files without a TIFF preview, and damaged ones: the host refuses them and
# so must the provider.
printf '%%!PS-Adobe-3.0 EPSF-3.0\n%%%%BoundingBox: 0 0 10 10\nshowpage\n' >"$cases/plain-postscript.eps"
: >"$cases/empty.eps"
for name in rgb gray8 fax4 jpegRgb palette4 tiledGray; do
    file=$cases/$name.eps
    size=$(stat -c %s "$file")
    head -c $((size * 2 / 3)) "$file" >"$cases/cut-$name.eps"
    head -c 40 "$file" >"$cases/header-only-$name.eps"
done
if [ -d "$real" ]; then
    for file in "$real"/*.eps; do
        cp "$file" "$cases/real-$(basename "$file")"
    done
else
    echo "shell_wine_test: no real files at $real; the catalogue alone"
fi
for file in "$cases"/*.eps; do
    for size in 96 256 1024; do
        # Strict: the provider has no other thumbnailer to hand a file on to.
        "$native/vellum" thumbnail --strict -s "$size" "$file" "$file.$size.png" 2>/dev/null || true
    done
done
# Without jbigkit (the default build) the provider's libtiff has no JBIG
# codec: it must refuse the JBIG pages that the native host shows.
if ! grep -qx 'VELLUM_JBIG:BOOL=ON' "$(dirname "$dll")/CMakeCache.txt" 2>/dev/null; then
    rm -f "$cases"/jbig*.eps.*.png
fi
echo "shell_wine_test: $(ls "$cases"/*.eps | wc -l) files, $(ls "$cases"/*.png | wc -l) host thumbnails"

# A prefix of its own, so that no other test's program changes the registry
# the registration tests compare.
export VELLUM_WINEPREFIX=$work-wineprefix
if [ -n "$dll32" ] && [ -f "$dll32" ]; then
    export VELLUM_SHELL_DLL32="Z:$(sed 's|/|\\|g' <<<"$dll32")"
fi
VELLUM_SHELL_CASES="Z:$(sed 's|/|\\|g' <<<"$cases")" "$wine_run" "$tests" || status=1
exit $status
