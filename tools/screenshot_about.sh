#!/bin/bash
# SPDX-License-Identifier: MIT
# Takes the About box's picture for the docs: `vellum about` from a win32
# build inside a Wine virtual desktop (where Wine draws the frame and
# caption) on an Xvfb display, grabbed with ImageMagick.
#   tools/screenshot_about.sh [BUILD_DIR [OUT.png]]   (build/win32, docs/about.png)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/win32}" && pwd)
target=${2:-$root/docs/about.png}
out=$(cd "$(dirname "$target")" && pwd)/$(basename "$target")
export VELLUM_WINEPREFIX=${VELLUM_WINEPREFIX:-$build/wineprefix-display}
export WINEPREFIX=$VELLUM_WINEPREFIX

if [ "${VELLUM_SCREENSHOT_DISPLAY:-}" != 1 ]; then
    exec env VELLUM_SCREENSHOT_DISPLAY=1 xvfb-run -a -s "-screen 0 640x480x24" "$0" "$build" "$out"
fi

# A copy of the host under a name of its own, which Wine puts in a small
# virtual desktop; the plug-in beside it as usual.
work=$(mktemp -d)
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
cp "$build/vellum.exe" "$work/vellum-shot.exe"
cp "$build/vellum.dll" "$work/"
run=$root/cmake/wine-run.sh
"$run" reg add 'HKCU\Software\Wine\AppDefaults\vellum-shot.exe\Explorer' /v Desktop /d Shot /f >/dev/null
"$run" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Shot /d 400x300 /f >/dev/null
# Wine's own fonts, which this Wine leaves out of a new prefix: MS Sans Serif
# for the dialog, Marlett for the caption buttons.
cp -n "${VELLUM_WINE_FONTS:-/usr/share/wine/fonts}"/* "$WINEPREFIX/drive_c/windows/Fonts/"

"$run" "$work/vellum-shot.exe" about &
pid=$!
desktop=$(timeout 60 xdotool search --sync --name '^Shot - Wine desktop$' | head -n 1)
# Once the dialog is up, click its middle (the frame, which does nothing) so
# that the keys go to it; Escape closes it after the picture.
sleep 3
xdotool windowfocus --sync "$desktop" mousemove --window "$desktop" 200 150 click 1
sleep 1
import -window "$desktop" png:- | convert - -strip "$out"
for _ in 1 2 3 4 5; do
    xdotool key Escape
    sleep 1
    kill -0 $pid 2>/dev/null || break
done
if kill -0 $pid 2>/dev/null; then
    echo "the About dialog did not close" >&2
    kill $pid
    exit 1
fi
echo "wrote $out"
