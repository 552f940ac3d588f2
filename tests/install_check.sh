#!/bin/bash
# SPDX-License-Identifier: MIT
# The installed tree on its own: `cmake --install` into a throw-away prefix,
# which is then moved elsewhere; the host must still find its plug-in, decode
# exactly as the build tree does, and nothing may point into the build tree.
# Usage: install_check.sh BUILD_DIR WORKDIR
set -uo pipefail
build=$(cd "$1" && pwd); work=$2
rm -rf "$work" && mkdir -p "$work"
work=$(cd "$work" && pwd)
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

cmake --install "$build" --prefix "$work/first" >/dev/null || { echo "FAIL: cmake --install" >&2; exit 1; }
mv "$work/first" "$work/moved"
prefix=$work/moved

for file in bin/vellum lib/vellum/libvellum.so share/thumbnailers/vellum.thumbnailer \
    share/man/man1/vellum.1.gz; do
    [ -f "$prefix/$file" ] || fail "not installed: $file"
done

# Only paths relative to the binaries themselves, never the build folder's.
while IFS= read -r elf; do
    runpath=$(readelf -d "$elf" | sed -n 's/.*(\(RPATH\|RUNPATH\)).*\[\(.*\)\]/\2/p')
    for dir in ${runpath//:/ }; do
        case $dir in
            '$ORIGIN' | '$ORIGIN/'*) ;;
            *) fail "$(basename "$elf") searches $dir" ;;
        esac
    done
    if env -i ldd "$elf" | grep -vF "$prefix/" | grep -E "not found|$build" >&2; then
        fail "$(basename "$elf") resolves its libraries wrongly"
    fi
done < <(find "$prefix" -type f \( -name '*.so*' -o -path '*/bin/*' \))

# The moved tree at work, in a bare environment, against the build tree's
# own output.
"$build/vellum_fixtures" sample "$work/sample.eps" >/dev/null || fail "fixtures sample"
"$build/vellum" decode "$work/sample.eps" -o "$work/built.bmp" >/dev/null || fail "decode in the build tree"
(cd / && env -i "$prefix/bin/vellum" decode "$work/sample.eps" -o "$work/installed.bmp") >/dev/null ||
    fail "the moved install does not decode"
cmp -s "$work/built.bmp" "$work/installed.bmp" || fail "the moved install decodes differently"
env -i MANWIDTH=80 man -l "$prefix/share/man/man1/vellum.1.gz" 2>&1 | grep -q 'vellum thumbnail\|EXIT STATUS' ||
    fail "the installed man page does not show"

# Without its plug-in the host says so in one line and fails, and nothing
# else is picked up in its place.
rm "$prefix/lib/vellum/libvellum.so"
line=$(env -i "$prefix/bin/vellum" plugin 2>&1 >/dev/null); status=$?
[ $status -eq 1 ] || fail "without the plug-in the host exits $status"
case $line in
    "vellum: cannot load $prefix/bin/../lib/vellum/libvellum.so"*) ;;
    *) fail "without the plug-in: $line" ;;
esac

[ $failures -eq 0 ] && echo "install-check: all good"
exit $((failures > 0))
