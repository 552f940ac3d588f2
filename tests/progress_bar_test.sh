#!/bin/bash
# SPDX-License-Identifier: MIT
# The decode's progress bar where a person meets it: on a terminal (under
# Wine, a console) it arrives in whole lines, and nowhere else is it drawn.
# Usage: progress_bar_test.sh WORKDIR HOST... -- FIXTURES...
set -uo pipefail
work=$1; shift
host=(); while [ "$1" != "--" ]; do host+=("$1"); shift; done; shift
fixtures=("$@")
rm -rf "$work" && mkdir -p "$work"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

"${fixtures[@]}" sample "$work/sample.eps" || fail "fixtures sample"
cd "$work" || exit 1

# Standard error on a new terminal; prints what arrived there.
on_terminal() {
    /usr/bin/python3 - "$@" <<'EOF'
import os, pty, subprocess, sys
master, slave = pty.openpty()
child = subprocess.Popen(sys.argv[1:], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=slave)
os.close(slave)
seen = b""
while True:
    try:
        chunk = os.read(master, 65536)
    except OSError:
        break
    if not chunk:
        break
    seen += chunk
child.wait()
sys.stdout.write(seen.decode("latin-1"))
sys.exit(child.returncode)
EOF
}

# A line drawn a byte per call reaches Wine's console as single characters,
# each between its own cursor controls, so the whole bar is not found.
seen=$(on_terminal "${host[@]}" decode sample.eps -o sample.bmp) || fail "decode on a terminal"
grep -qF 'sample.eps [##############################] 100%' <<<"$seen" ||
    fail "no whole bar line on a terminal: $(head -c 300 <<<"$seen" | od -c | head -n 8)"

# Anything but a terminal gets no bar, here a file. (On the NUL device, which
# the C runtime takes for a terminal, nothing can be seen: scripts/bench-dll.sh
# times it.)
"${host[@]}" decode sample.eps -o file.bmp >/dev/null 2>stderr.txt || fail "decode into a file"
[ ! -s stderr.txt ] || fail "standard error in a file got: $(head -c 200 stderr.txt | od -c | head -n 4)"

[ $failures -eq 0 ] && echo "progress_bar_test: passed"
[ $failures -eq 0 ]
