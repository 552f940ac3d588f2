#!/bin/bash
# SPDX-License-Identifier: MIT
# Decodes the fixture catalogue and the real files with both builds' hosts and
# compares the BMP files byte for byte. Usage: compare-builds.sh NATIVE_DIR WIN32_DIR
# (WIN32_DIR the default build or the JBIG variant).
set -euo pipefail
native=$1 win32=$2
work=$native/compare
rm -rf "$work" && mkdir -p "$work/eps"
"$native/vellum_fixtures" catalogue "$work/eps" >/dev/null
wine_run=$(dirname "$0")/../cmake/wine-run.sh
"$native/vellum" decode "$work"/eps/*.eps -o "$work/native/" >/dev/null
status=0 count=0
# Without jbigkit (the default Windows build) the DLL's libtiff has no JBIG
# codec, and its RGBA check refuses the JBIG pages at open.
if grep -qx 'VELLUM_JBIG:BOOL=ON' "$win32/CMakeCache.txt"; then
    jbig=yes
else
    jbig=
    for eps in "$work"/eps/jbig*.eps; do
        name=$(basename "$eps")
        message=$("$wine_run" "$win32/vellum.exe" decode "$eps" -o "$work/$name.bmp" 2>&1) &&
            { echo "compare-builds: win32 without JBIG decoded $name" >&2; status=1; }
        grep -qF "(open: QXR_ERR_FORMAT, -6)" <<<"$message" ||
            { echo "compare-builds: win32 without JBIG on $name: $message" >&2; status=1; }
        mv "$eps" "$work/$name.refused"
    done
fi
"$wine_run" "$win32/vellum.exe" decode "$work"/eps/*.eps -o "$work/win32/" >/dev/null
"$wine_run" "$win32/vellum.exe" decode --rows "$work"/eps/*.eps -o "$work/win32-rows/" >/dev/null
for bmp in "$work"/native/*.bmp; do
    name=$(basename "$bmp")
    [ -n "$jbig" ] || [[ $name != jbig* ]] || continue
    count=$((count + 1))
    for other in win32 win32-rows; do
        if ! cmp -s "$bmp" "$work/$other/$name"; then
            echo "compare-builds: $other differs from native for $name" >&2
            status=1
        fi
    done
done
# The real files written by other programs, when they are there: what the
# native build decodes, the DLL decodes to the same bytes; what it refuses,
# the DLL refuses too.
real_dir=$(dirname "$0")/../../shared/fixtures/real
reals=0
mkdir -p "$work/real-native" "$work/real-win32"
for eps in "$real_dir"/*.eps; do
    [ -f "$eps" ] || continue
    name=$(basename "$eps" .eps).bmp
    reals=$((reals + 1))
    if "$native/vellum" decode "$eps" -o "$work/real-native/$name" >/dev/null 2>&1; then
        if ! "$wine_run" "$win32/vellum.exe" decode "$eps" -o "$work/real-win32/$name" >/dev/null 2>&1 ||
            ! cmp -s "$work/real-native/$name" "$work/real-win32/$name"; then
            echo "compare-builds: win32 differs from native for the real file $(basename "$eps")" >&2
            status=1
        fi
    elif "$wine_run" "$win32/vellum.exe" decode "$eps" -o "$work/real-win32/$name" >/dev/null 2>&1; then
        echo "compare-builds: win32 decodes the real file $(basename "$eps"), which native refuses" >&2
        status=1
    fi
done
[ $status -eq 0 ] && echo "compare-builds: $count catalogue files and $reals real files decode identically in both builds"
exit $status
