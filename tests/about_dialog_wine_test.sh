#!/bin/bash
# SPDX-License-Identifier: MIT
# The About box on a screen, under Wine: the AboutDialogShown tests of the
# test program, then the host's `vellum about` ended by real key presses
# (Return for OK, Esc). Xvfb gives the display. The test program runs in a
# Wine virtual desktop, where Wine draws the frames and nothing waits for a
# window manager; the host runs as plain X windows that xdotool can find.
# Exits 77 (skipped) when no display can be made.
#   about_dialog_wine_test.sh TESTS.exe HOST.exe
set -uo pipefail

if [ $# -ne 2 ]; then
    echo "usage: $0 TESTS.exe HOST.exe" >&2
    exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
wine_run=$here/../cmake/wine-run.sh
tests=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
host=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
# A prefix of its own: a Wine session started without a display keeps
# none, and the headless test run may hold the default one.
export VELLUM_WINEPREFIX=${VELLUM_WINEPREFIX:-$(dirname "$tests")/wineprefix-display}
export WINEPREFIX=$VELLUM_WINEPREFIX

if [ "${VELLUM_ABOUT_DISPLAY:-}" != 1 ]; then
    for tool in xvfb-run Xvfb xdotool wine; do
        if ! command -v $tool >/dev/null; then
            echo "skipped: $tool is not installed"
            exit 77
        fi
    done
    # xvfb-run's own status says little when Xvfb fails; the inner run
    # leaves its status in a file.
    result=$(mktemp)
    VELLUM_ABOUT_DISPLAY=1 VELLUM_ABOUT_RESULT=$result \
        xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$tests" "$host"
    status=$(cat "$result")
    rm -f "$result"
    if [ -z "$status" ]; then
        echo "skipped: no virtual display could be made"
        exit 77
    fi
    exit "$status"
fi

# On the virtual display from here on, if it answers.
trap 'status=$?; wineserver -k >/dev/null 2>&1; echo $status >"$VELLUM_ABOUT_RESULT"' EXIT
if ! xdotool getdisplaygeometry >/dev/null 2>&1; then
    echo "skipped: the virtual display does not answer"
    exit 77
fi
failed=0

# Once per prefix: the virtual desktop, and Wine's own fonts (MS Sans Serif
# for the dialog, Marlett for the caption buttons), which this Wine leaves
# out of a new prefix.
if [ ! -f "$VELLUM_WINEPREFIX/.vellum-desktop" ]; then
    "$wine_run" reg add 'HKCU\Software\Wine\AppDefaults\vellum_tests.exe\Explorer' \
        /v Desktop /d Vellum /f >/dev/null &&
        "$wine_run" reg add 'HKCU\Software\Wine\Explorer\Desktops' \
            /v Vellum /d 1024x768 /f >/dev/null &&
        cp -n "${VELLUM_WINE_FONTS:-/usr/share/wine/fonts}"/* \
            "$VELLUM_WINEPREFIX/drive_c/windows/Fonts/" &&
        touch "$VELLUM_WINEPREFIX/.vellum-desktop" || exit 1
fi

VELLUM_REQUIRE_DISPLAY=1 "$wine_run" "$tests" --gtest_filter='AboutDialogShown.*' || failed=1

for key in Return Escape; do
    "$wine_run" "$host" about &
    pid=$!
    window=$(timeout 60 xdotool search --sync --name '^About VELLUM$' | head -n 1)
    if [ -z "$window" ] || ! kill -0 $pid 2>/dev/null; then
        echo "FAILED: vellum about showed no About dialog"
        kill $pid 2>/dev/null
        wait $pid
        failed=1
        continue
    fi
    xdotool windowfocus --sync "$window" && xdotool key "$key"
    for _ in $(seq 100); do
        kill -0 $pid 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 $pid 2>/dev/null; then
        echo "FAILED: the About dialog stayed open after $key"
        kill $pid
        wait $pid
        failed=1
    elif wait $pid; then
        echo "OK: $key ended the About dialog of vellum about"
    else
        echo "FAILED: vellum about ended with status $? after $key"
        failed=1
    fi
done
exit $failed
