#!/bin/bash
# SPDX-License-Identifier: MIT
# Where the build tree's programs look for libraries and the plug-in: only
# absolute folders or folders relative to the binary itself ($ORIGIN), never
# the current folder; so libraries planted beside an EPS file under the names
# the host and the plug-in need are never loaded, with /proc or without.
# Usage: runpath_check.sh BUILD_DIR WORKDIR PLANTED_LIBRARY
set -uo pipefail
build=$(cd "$1" && pwd); work=$2; planted=$3
rm -rf "$work" && mkdir -p "$work"
work=$(cd "$work" && pwd)
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Every entry of RPATH and RUNPATH: an empty one (a leading, doubled or
# trailing colon) or a relative one means the current folder.
checked=0
for elf in "$build"/vellum "$build"/vellum_tests "$build"/vellum_fixtures "$build"/*.so; do
    [ -f "$elf" ] || continue
    checked=$((checked + 1))
    while IFS= read -r path; do
        IFS=: read -r -a entries <<<"$path"
        [ "${path: -1}" = ":" ] && entries+=("")
        for entry in "${entries[@]}"; do
            case $entry in
                /* | '$ORIGIN' | '$ORIGIN/'* | '${ORIGIN}' | '${ORIGIN}/'*) ;;
                *) fail "$(basename "$elf") searches '$entry' (in $path), a folder relative to the current one" ;;
            esac
        done
    done < <(readelf -d "$elf" | sed -n 's/.*(\(RPATH\|RUNPATH\)).*\[\(.*\)\]/\2/p')
done
[ "$checked" -ge 3 ] || fail "only $checked binaries in $build"

# A folder a user might decode in, holding a planted copy of every library
# the host and the plug-in load by name (but the C and C++ runtimes, without
# which nothing would start to show what was loaded).
mkdir -p "$work/planted"
"$build/vellum_fixtures" sample "$work/planted/sample.eps" >/dev/null || fail "fixtures sample"
for name in libvellum.so libvellum_platform.so; do cp "$planted" "$work/planted/$name"; done
for elf in "$build/vellum" "$build/libvellum.so"; do
    for name in $(readelf -d "$elf" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
        case $name in libc.so* | libm.so* | libstdc++* | libgcc_s*) continue ;; esac
        cp "$planted" "$work/planted/$name"
    done
done
run() { (cd "$work/planted" && "$@") 2>&1; }
out=$(run "$build/vellum" info sample.eps); status=$?
[ $status -eq 0 ] || fail "info beside planted libraries: exit $status: $out"
out=$(run "$build/vellum" thumbnail sample.eps thumb.png); status=$?
[ $status -eq 0 ] && [ -s "$work/planted/thumb.png" ] ||
    fail "thumbnail beside planted libraries: exit $status: $out"

# Without /proc the program's own folder is unknown, and with it what
# $ORIGIN means: nothing planted is loaded in its place. Where the libraries
# are found even so (LD_LIBRARY_PATH), the host says to name the plug-in,
# and takes none from the current folder.
# A sanitizer's runtime needs /proc itself.
if ldd "$build/vellum" | grep -q 'libasan\|libtsan'; then
    echo "skipped: without /proc, a sanitizer's runtime cannot run" >&2
elif unshare --mount --fork true 2>/dev/null; then
    noproc() { (cd "$work/planted" && unshare --mount --fork sh -c 'mount -t tmpfs none /proc && exec "$@"' sh "$@") 2>&1; }
    out=$(noproc "$build/vellum" plugin); status=$?
    [ $status -ne 0 ] && [ $status -ne 99 ] || fail "without /proc: exit $status: $out"
    case $out in *planted*) fail "without /proc: $out" ;; esac
    out=$(noproc env LD_LIBRARY_PATH="$build" "$build/vellum" plugin); status=$?
    [ $status -eq 1 ] || fail "without /proc, with the libraries: exit $status: $out"
    [ "$out" = "vellum: cannot find the folder of this program, where the plug-in is; pass --plugin PATH" ] ||
        fail "without /proc, with the libraries: $out"
    out=$(noproc env LD_LIBRARY_PATH="$build" "$build/vellum" --plugin "$build/libvellum.so" info sample.eps); status=$?
    [ $status -eq 0 ] || fail "without /proc, --plugin: exit $status: $out"
else
    echo "skipped: no mount namespace for a test without /proc" >&2
fi

rm -rf "$work"
[ $failures -eq 0 ] && echo "runpath check: all passed"
exit $((failures > 0))
