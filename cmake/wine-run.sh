#!/bin/bash
# SPDX-License-Identifier: MIT
# Runs a Windows program under 32-bit Wine in a throw-away prefix, headless
# (VELLUM_WINEARCH=win64: 64-bit Wine, for 64-bit programs).
# The prefix lives beside the program (VELLUM_WINEPREFIX overrides it) and is
# made once, under a lock, so parallel test runs do not race to create it.
set -euo pipefail

if [ $# -lt 1 ]; then
    echo "usage: $0 PROGRAM.exe [ARGS...]" >&2
    exit 2
fi

program_dir=$(cd "$(dirname "$1")" && pwd)
export WINEPREFIX=${VELLUM_WINEPREFIX:-$program_dir/wineprefix}
export WINEARCH=${VELLUM_WINEARCH:-win32}
export WINEDEBUG=-all
# No Mono or Gecko: nothing to download, no installer dialogs.
export WINEDLLOVERRIDES="mscoree,mshtml="

mkdir -p "$(dirname "$WINEPREFIX")"
{
    flock 9
    if [ ! -f "$WINEPREFIX/.vellum-ready" ]; then
        rm -rf "$WINEPREFIX"
        log="$WINEPREFIX.log"
        if ! wineboot -i >"$log" 2>&1 </dev/null || ! wineserver -w >>"$log" 2>&1; then
            echo "wine-run: could not create the Wine prefix $WINEPREFIX; see $log" >&2
            exit 1
        fi
        touch "$WINEPREFIX/.vellum-ready"
    fi
} 9>"$WINEPREFIX.lock"

# A wineserver of our own with closed descriptors, so no caller waits on a
# pipe the server inherited after the program has ended.
wineserver -p2 </dev/null >/dev/null 2>&1 || true
exec wine "$@"
