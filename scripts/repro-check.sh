#!/bin/bash
# SPDX-License-Identifier: MIT
# Builds the shipped files again in another folder and compares them byte
# for byte with a first build's: vellum.dll, vellum.exe, the Debian packages
# and the Windows zip. Of the first build only the fetched library sources
# (_deps/src, what apt-get source unpacked) are reused; the libraries, the
# product and the packages are built again. The tests are left out of the
# second build: they are not shipped and do not change what is.
# Usage: repro-check.sh NATIVE_DIR WIN32_DIR OTHER_DIR [--clean]
# (--clean: remove OTHER_DIR when everything compares the same.)
set -euo pipefail
cd "$(dirname "$0")/.."
native=$(cd "$1" && pwd) win32=$(cd "$2" && pwd) other=$3 clean=${4:-}
jobs=${JOBS:-$(nproc)}
rm -rf "$other" && mkdir -p "$other/win32/_deps"
other=$(cd "$other" && pwd)
cp -a "$win32/_deps/src" "$other/win32/_deps/"

for build in native win32; do
    cmake --preset "$build" -B "$other/$build" -DVELLUM_TESTS=OFF >"$other/$build.log"
    cmake --build "$other/$build" -j "$jobs" >>"$other/$build.log" ||
        { cat "$other/$build.log" >&2; exit 1; }
done

status=0
same() {
    if cmp -s "$1" "$2"; then
        echo "repro-check: $(basename "$1") is the same in both builds"
    else
        echo "repro-check: $1 and $2 differ" >&2
        status=1
    fi
}
same "$win32/vellum.dll" "$other/win32/vellum.dll"
same "$win32/vellum.exe" "$other/win32/vellum.exe"
# The packages of both builds, made now, by the same rules.
for build in native win32; do
    first=$([ $build = native ] && echo "$native" || echo "$win32")
    cpack --config "$first/CPackConfig.cmake" -B "$other/packages-first/$build" >/dev/null
    cpack --config "$other/$build/CPackConfig.cmake" -B "$other/packages-second/$build" >/dev/null
done
for package in "$other"/packages-first/native/*.deb "$other"/packages-first/win32/*.zip; do
    [ -e "$package" ] || { echo "repro-check: no package at $package" >&2; status=1; continue; }
    same "$package" "${package/packages-first/packages-second}"
done
# KDE's package, where its plug-in is built.
if [ -e "$native/kde/vellumthumbnail.so" ]; then
    for build in "$native" "$other/native"; do cmake --build "$build" --target package-kde >/dev/null; done
    for package in "$native"/vellum-kde_*.deb; do same "$package" "$other/native/$(basename "$package")"; done
fi
[ $status -ne 0 ] || [ "$clean" != --clean ] || rm -rf "$other"
exit $status
