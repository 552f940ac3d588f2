#!/bin/bash
# SPDX-License-Identifier: MIT
# KDE's plug-in with a stand-in for the vellum it runs, installed into a
# prefix of its own (the plug-in runs the vellum beside it), through KIO's
# PreviewJob as in tests/kde_thumbnail_test.sh: it runs
# `vellum thumbnail --no-hand-over -s SIZE -- FILE OUT`; what vellum writes
# is shown only when it is a PNG no larger than asked for, whatever a
# taken-over decode may write; exit 3 hands the file to gsthumbnail, any
# other failure fails it. Skipped (77) without KIO's worker or gsthumbnail.
# Usage: kde_plugin_check.sh BUILD_DIR WORKDIR
set -uo pipefail
build=$(cd "$1" && pwd); work=$2
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || echo x86_64-linux-gnu)
for needed in "/usr/lib/$multiarch/qt5/plugins/kf5/kio/thumbnail.so" "/usr/lib/$multiarch/qt5/plugins/gsthumbnail.so"; do
    [ -e "$needed" ] || { echo "kde plug-in: skipped, no $needed"; exit 77; }
done
rm -rf "$work" && mkdir -p "$work/prefix/bin" "$work/home/.config" "$work/eps" "$work/gs" "$work/run"
chmod 700 "$work/run"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
cmake --install "$build" --prefix "$work/prefix" --component kde >/dev/null || { echo "FAIL: cmake --install" >&2; exit 1; }
plugins=$(dirname "$(find "$work/prefix" -name vellumthumbnail.so)")

# The stand-in does what the file's name says, and notes how it was run.
printf '%s\n' '#!/bin/bash' \
    "printf '%s\\n' \"\$*\" >'$work/args'" \
    'case $(basename "$6") in' \
    '    none-*) exit 3 ;;' \
    '    damaged-*) exit 1 ;;' \
    '    killed-*) kill -9 $$ ;;' \
    "    big-*) cp '$work/big.png' \"\$7\" ;;" \
    '    garbage-*) head -c 4096 /dev/urandom >"$7" ;;' \
    'esac' >"$work/prefix/bin/vellum"
chmod +x "$work/prefix/bin/vellum"
"$build/vellum_fixtures" sample "$work/big.eps" >/dev/null
"$build/vellum" thumbnail -s 129 "$work/big.eps" "$work/big.png" || fail "a picture for the stand-in"
printf '%s\n' '%!PS-Adobe-3.0 EPSF-3.0' '%%BoundingBox: 0 0 90 60' '0 0 1 setrgbcolor 10 10 40 40 rectfill' \
    'showpage' >"$work/page.eps"
for name in none damaged killed big garbage; do cp "$work/page.eps" "$work/eps/$name-page.eps"; done

preview() {
    env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen HOME="$work/home" \
        XDG_CACHE_HOME="$work/home/.cache" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/run" \
        QT_PLUGIN_PATH="$plugins" XDG_DATA_DIRS="$work/prefix/share:/usr/share" \
        timeout 300 "$build/vellum_kio_preview" -s 128 "$@" 2>"$work/log"
}
# gsthumbnail's own pixels, with Vellum's plug-in turned off.
printf '[PreviewSettings]\nPlugins=gsthumbnail\n' >"$work/home/.config/dolphinrc"
preview --save "$work/gs" "$work/eps/none-page.eps" >/dev/null
[ -s "$work/gs/none-page.eps.png" ] || { cat "$work/log" >&2; fail "gsthumbnail made no thumbnail"; }
rm -rf "$work/home/.config/dolphinrc" "$work/home/.cache"

for row in none:gsthumbnail damaged:failed killed:failed big:failed garbage:failed; do
    name=${row%%:*}-page.eps expected=${row#*:}
    got=$(preview --as gsthumbnail="$work/gs" "$work/eps/$name" | cut -f3)
    [ "$got" = "$expected" ] || { cat "$work/log" >&2; fail "$name: made by $got, not $expected"; }
done
output=$(sed 's/.* //' "$work/args")
[ "$(cat "$work/args")" = "thumbnail --no-hand-over -s 128 -- $work/eps/garbage-page.eps $output" ] ||
    fail "the stand-in ran as: $(cat "$work/args")"
case $output in */thumbnail.png) ;; *) fail "the output is $output" ;; esac

[ $failures -eq 0 ] && echo "kde plug-in: the stand-in's statuses and pictures are taken as they should be"
exit $((failures > 0))
