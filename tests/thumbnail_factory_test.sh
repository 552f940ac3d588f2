#!/bin/bash
# SPDX-License-Identifier: MIT
# GNOME's own thumbnail factory makes thumbnails with the installed vellum, as
# a file manager does (tests/thumbnail_factory.py says what is checked).
# Usage: thumbnail_factory_test.sh BUILD_DIR [PACKAGE.deb]
# With a package it installs that with apt-get (and removes it again unless it
# was installed before); otherwise `cmake --install` of BUILD_DIR into a
# throw-away prefix under /usr/local. The factory runs thumbnailers inside
# bubblewrap, which shows them /usr and little else, so either needs root;
# without it the test is skipped (exit 77).
set -uo pipefail
build=$(cd "$1" && pwd); deb=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
if [ "$(id -u)" -ne 0 ]; then
    echo "factory: skipped, installing under /usr needs root"
    exit 77
fi

work=$(mktemp -d)
prefix=
installed_before=
cleanup() {
    rm -rf "$work"
    [ -n "$prefix" ] && rm -rf "$prefix"
    if [ -n "$deb" ] && [ -z "$installed_before" ]; then
        apt-get purge -y -q vellum >/dev/null 2>&1
    fi
}
trap cleanup EXIT

if [ -n "$deb" ]; then
    deb=$(realpath "$deb")
    dpkg-query -W -f='${db:Status-Status}' vellum 2>/dev/null | grep -qx installed && installed_before=yes
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q -o Dpkg::Use-Pty=0 "$deb" >"$work/apt.log" 2>&1 ||
        { cat "$work/apt.log" >&2; echo "FAIL: apt-get install $deb" >&2; exit 1; }
    vellum=/usr/bin/vellum
    entry=/usr/share/thumbnailers/vellum.thumbnailer
else
    prefix=$(mktemp -d /usr/local/vellum-factory.XXXXXX)
    chmod 755 "$prefix"
    cmake --install "$build" --prefix "$prefix" >/dev/null || { echo "FAIL: cmake --install" >&2; exit 1; }
    export PATH="$prefix/bin:$PATH"
    vellum=$prefix/bin/vellum
    entry=$prefix/share/thumbnailers/vellum.thumbnailer
fi
[ "$(command -v vellum)" = "$vellum" ] || { echo "FAIL: vellum on the PATH is $(command -v vellum)" >&2; exit 1; }

# Only our entry where the factory looks, and a home of its own for the cache.
mkdir -p "$work/home" "$work/data/thumbnailers" "$work/eps" "$work/bad" "$work/out"
cp "$entry" "$work/data/thumbnailers/"

"$build/vellum_fixtures" catalogue "$work/eps" >/dev/null || { echo "FAIL: fixtures" >&2; exit 1; }
good=("$work/eps")
real=$here/../../shared/fixtures/real
bad=("$work/bad/empty.eps" "$work/bad/no-tiff.eps" "$work/bad/cut-short.eps" "$work/bad/garbled-tiff.eps")
if [ -d "$real" ]; then
    mkdir -p "$work/real"
    # Links, so the real files are read where they are.
    for file in "$real"/*.eps; do
        case $(basename "$file") in
            *no_preview*) bad+=("$file") ;;
            *) ln -s "$file" "$work/real/" ;;
        esac
    done
    good+=("$work/real")
else
    echo "factory: no real files at $real; fixtures only"
fi

: >"$work/bad/empty.eps"
sample=$(ls "$work"/eps/*.eps | head -1)
/usr/bin/python3 - "$sample" "$work/bad" <<'EOF'
import struct, sys
sample, bad = sys.argv[1], sys.argv[2]
data = open(sample, "rb").read()
ps_start, ps_length, _, _, tiff_start, tiff_length = struct.unpack_from("<6I", data, 4)
postscript = b"%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\nshowpage\n"
# A DOS-EPS header with no TIFF section at all.
header = struct.pack("<4s6IH", b"\xc5\xd0\xd3\xc6", 30, len(postscript), 0, 0, 0, 0, 0xFFFF)
open(f"{bad}/no-tiff.eps", "wb").write(header + postscript)
# The file ends in the middle of its TIFF section.
open(f"{bad}/cut-short.eps", "wb").write(data[: tiff_start + tiff_length // 3])
# The TIFF section's header and first directory overwritten.
garbled = bytearray(data)
garbled[tiff_start : tiff_start + 64] = bytes(range(64))
open(f"{bad}/garbled-tiff.eps", "wb").write(bytes(garbled))
EOF

# No display is needed: the factory works without one. Its settings' schemas
# stay where the system has them, and what it sets is kept in memory.
env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" \
    XDG_CACHE_HOME="$work/home/.cache" XDG_CONFIG_HOME="$work/home/.config" \
    XDG_DATA_DIRS="$work/data" GSETTINGS_SCHEMA_DIR=/usr/share/glib-2.0/schemas \
    GSETTINGS_BACKEND=memory \
    /usr/bin/python3 "$here/thumbnail_factory.py" "$vellum" "$work/out" "${good[@]}" -- "${bad[@]}"
