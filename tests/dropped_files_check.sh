#!/bin/bash
# SPDX-License-Identifier: MIT
# Files dropped onto vellum.exe under Wine: each becomes a PNG beside it;
# in a console of its own (a terminal of its own under Wine, as Explorer
# opens one) vellum.exe waits for a key before it ends, and in a console it
# shares (a command prompt) or with none it does not.
#   dropped_files_check.sh WORK RUNNER... vellum.exe -- RUNNER... vellum_fixtures
set -uo pipefail
work=$1; shift
host=() fixtures=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do host+=("$1"); shift; done
shift
fixtures=("$@")
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
win() { echo "Z:$(sed 's|/|\\|g' <<<"$1")"; }
rm -rf "$work" && mkdir -p "$work/in"
"${fixtures[@]}" sample "$work/in/a.eps" >/dev/null
cp "$work/in/a.eps" "$work/in/two words.eps"
cp "$work/in/a.eps" "$work/in/no-extension"
printf 'not an EPS file\n' >"$work/in/broken.eps"
"${host[@]}" decode "$(win "$work/in/a.eps")" -o "$(win "$work/expected.png")" >/dev/null ||
    fail "decode of the sample"

# No console: the PNGs, one line each, no wait.
timeout 120 "${host[@]}" "$(win "$work/in/a.eps")" "$(win "$work/in/two words.eps")" \
    "$(win "$work/in/no-extension")" </dev/null >"$work/out.txt" 2>"$work/err.txt"
status=$?
[ $status -eq 0 ] || fail "dropped files exit $status: $(cat "$work/err.txt")"
for png in a.png "two words.png" no-extension.png; do
    cmp -s "$work/in/$png" "$work/expected.png" || fail "no $png beside its file"
done
[ "$(tr -d '\r' <"$work/out.txt" | sed -n 1p)" = "$(win "$work/in/a.eps") -> $(win "$work/in/a.png")" ] ||
    fail "the line of a dropped file: $(cat "$work/out.txt")"
# A bad file among them: its line, the others done, exit 1.
rm -f "$work/in/a.png"
timeout 120 "${host[@]}" "$(win "$work/in/broken.eps")" "$(win "$work/in/a.eps")" </dev/null \
    >/dev/null 2>"$work/err.txt"
status=$?
[ $status -eq 1 ] || fail "a dropped file that is no EPS: exit $status"
[ -s "$work/err.txt" ] && [ ! -e "$work/in/broken.png" ] && [ -f "$work/in/a.png" ] ||
    fail "a dropped file that is no EPS: $(cat "$work/err.txt"), $(ls "$work/in")"
# A word that names no file is still an unknown command.
"${host[@]}" "$(win "$work/in/nothing.eps")" </dev/null >/dev/null 2>"$work/err.txt" &&
    fail "a name of no file exits 0"
grep -q "unknown command" "$work/err.txt" || fail "a name of no file: $(cat "$work/err.txt")"

# A console of its own waits for a key: still there after ten seconds
# without one, ended soon after one.
# timeout SECONDS in a terminal of its own: COMMAND...
in_terminal() {
    local seconds=$1; shift
    timeout "$seconds" script -qec "$(printf '%q ' "$@")" /dev/null
}
rm -f "$work/in/a.png"
(sleep 30) | in_terminal 10 "${host[@]}" "$(win "$work/in/a.eps")" >/dev/null 2>&1
status=$?
[ $status -eq 124 ] || fail "in a console of its own vellum.exe did not wait for a key (exit $status)"
[ -f "$work/in/a.png" ] || fail "in a console of its own no PNG was written before the wait"
(sleep 5; printf x) | in_terminal 60 "${host[@]}" "$(win "$work/in/a.eps")" >/dev/null 2>&1
status=$?
[ $status -eq 0 ] || fail "in a console of its own a key did not end vellum.exe (exit $status)"
# In a command prompt's console it ends by itself.
(sleep 30) | in_terminal 20 "${host[@]:0:${#host[@]}-1}" cmd /c "${host[-1]}" "$(win "$work/in/a.eps")" >/dev/null 2>&1
status=$?
[ $status -eq 0 ] || fail "in a command prompt vellum.exe waited or failed (exit $status)"

[ $failures -eq 0 ] && echo "dropped-files-check: all good"
exit $((failures > 0))
