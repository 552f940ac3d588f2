#!/bin/bash
# SPDX-License-Identifier: MIT
# XFCE's thumbnail service, tumbler, makes thumbnails with the installed
# vellum, as Thunar asks it (tests/tumbler.py says what is checked).
# Usage: tumbler_test.sh BUILD_DIR [PACKAGE.deb]
# It installs the package, or else the build folder (tests/install_vellum.sh).
# Either needs root; without it the test is skipped (exit 77), as it is where
# tumbler is not installed.
#
# tumblerd runs twice, each time in a private D-Bus session with a home and
# cache of its own:
# - alone: XDG_DATA_DIRS names a folder with only our entry, then one with
#   only the system's MIME database (which tumbler needs to load a picture),
#   so no other thumbnailer for EPS is visible: files without a preview are
#   rendered by vellum, but one it cannot crop fails;
# - as installed: the entry's own prefix first, then /usr/share, where
#   evince's entry also lists image/x-eps: that one gets a thumbnail too.
set -uo pipefail
build=$(cd "$1" && pwd); deb=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
tumblerd=/usr/lib/x86_64-linux-gnu/tumbler-1/tumblerd
if [ "$(id -u)" -ne 0 ]; then
    echo "tumbler: skipped, installing under /usr needs root"
    exit 77
fi
if [ ! -x "$tumblerd" ] || ! command -v dbus-run-session >/dev/null; then
    echo "tumbler: skipped, no tumblerd or dbus-run-session"
    exit 77
fi

tag=tumbler
. "$here/install_vellum.sh"

mkdir -p "$work/eps" "$work/alone/thumbnailers" "$work/system" "$work/out"
cp "$share/thumbnailers/vellum.thumbnailer" "$work/alone/thumbnailers/"
ln -s /usr/share/mime "$work/system/mime"
"$build/vellum_fixtures" catalogue "$work/eps" >/dev/null || { echo "FAIL: fixtures" >&2; exit 1; }
good=("$work"/eps/*.eps)
no_preview=() kept=()
real=$here/../../shared/fixtures/real
if [ -d "$real" ]; then
    for file in "$real"/*.eps; do
        case $(basename "$file") in
            *no_preview*) good+=("$file") ;;  # rendered, confined
            *) good+=("$file") ;;
        esac
    done
else
    echo "tumbler: no real files at $real; fixtures only"
fi
# A DOS-EPS file with PostScript and no preview at all.
/usr/bin/python3 - "$work/eps-no-preview.eps" <<'PY'
import struct, sys
postscript = b"%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 72 72\nnewpath 0 0 moveto 72 72 lineto stroke\nshowpage\n"
header = struct.pack("<4s6IH", b"\xc5\xd0\xd3\xc6", 30, len(postscript), 0, 0, 0, 0, 0xFFFF)
open(sys.argv[1], "wb").write(header + postscript)
PY
# Both are rendered by vellum, confined, as the files with a preview are
# shown: the very pixels of vellum thumbnail. A page it cannot crop (its
# bounding box only in the trailer) is the other thumbnailer's, if any.
good+=("$work/eps-no-preview.eps")
printf '%s\n' '%!PS-Adobe-3.0 EPSF-3.0' '%%BoundingBox: (atend)' '%%EndComments' \
    '0 0 1 setrgbcolor 20 20 120 80 rectfill' 'showpage' '%%Trailer' '%%BoundingBox: 10 10 150 110' \
    '%%EOF' >"$work/atend.eps"
no_preview+=("$work/atend.eps")
# Where the confinement cannot be had here, vellum renders nothing: those
# files are then the other thumbnailer's.
if "$vellum" info "$work/eps-no-preview.eps" 2>/dev/null | grep -q 'render: .*not possible'; then
    echo "tumbler: no confined rendering here"
    for file in "${good[@]}"; do
        case $file in *no_preview* | *eps-no-preview.eps) no_preview+=("$file") ;; *) kept+=("$file") ;; esac
    done
    good=("${kept[@]}")
fi

status=0
run() {  # NAME DATA_DIRS MODE
    local home="$work/home-$1"
    mkdir -p "$home"
    env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS HOME="$home" \
        XDG_CACHE_HOME="$home/.cache" XDG_CONFIG_HOME="$home/.config" \
        XDG_DATA_HOME="$home/.local/share" XDG_DATA_DIRS="$2" \
        timeout 600 dbus-run-session -- bash -c '
            "$1" >"$2/tumblerd.log" 2>&1 & daemon=$!
            shift 2
            /usr/bin/python3 "$@"; answer=$?
            kill $daemon 2>/dev/null; wait $daemon 2>/dev/null
            exit $answer' _ "$tumblerd" "$home" "$here/tumbler.py" "$vellum" "$work/out" "$3" \
            "${good[@]}" -- "${no_preview[@]}" || { status=1; tail -20 "$home/tumblerd.log" >&2; }
}
run alone "$work/alone:$work/system" error
if [ -f /usr/share/thumbnailers/evince.thumbnailer ]; then
    run installed "$share:/usr/share" ready
else
    echo "tumbler: no evince; the installed case is not tried"
fi
exit $status
