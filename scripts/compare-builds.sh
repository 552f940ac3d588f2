#!/bin/bash
# SPDX-License-Identifier: MIT
# Decodes the fixture catalogue with both builds' hosts and compares the
# BMP files byte for byte. Usage: compare-builds.sh NATIVE_DIR WIN32_DIR
set -euo pipefail
native=$1 win32=$2
work=$native/compare
rm -rf "$work" && mkdir -p "$work/eps"
"$native/vellum_fixtures" catalogue "$work/eps" >/dev/null
"$native/vellum" decode "$work"/eps/*.eps -o "$work/native/" >/dev/null
"$(dirname "$0")/../cmake/wine-run.sh" "$win32/vellum.exe" decode "$work"/eps/*.eps -o "$work/win32/" >/dev/null
"$(dirname "$0")/../cmake/wine-run.sh" "$win32/vellum.exe" decode --rows "$work"/eps/*.eps -o "$work/win32-rows/" >/dev/null
status=0 count=0
for bmp in "$work"/native/*.bmp; do
    name=$(basename "$bmp")
    count=$((count + 1))
    for other in win32 win32-rows; do
        if ! cmp -s "$bmp" "$work/$other/$name"; then
            echo "compare-builds: $other differs from native for $name" >&2
            status=1
        fi
    done
done
[ $status -eq 0 ] && echo "compare-builds: $count catalogue files decode identically in both builds"
exit $status
