#!/bin/bash
# SPDX-License-Identifier: MIT
# The host's work limit and its memory: pages of a few bytes that would take
# minutes (a row repeated for the resolution, a fax page claiming gigapixels,
# rows one pixel wide) are refused up front with one line naming the page's
# size and --max-pixels, in decode and thumbnail, one file or a batch that
# goes on; memory that cannot be had fails its file with one line.
# Usage: limits_check.sh WORKDIR [RUNNER...] HOST -- [RUNNER...] FIXTURES
set -uo pipefail
work=$1; shift
host=(); while [ "$1" != "--" ]; do host+=("$1"); shift; done; shift
fixtures=("$@")
rm -rf "$work" && mkdir -p "$work"
work=$(cd "$work" && pwd)
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
# Lines as the host prints them, without Windows' carriage returns.
run() { "${host[@]}" "$@" 2>&1 >/dev/null | tr -d '\r'; return "${PIPESTATUS[0]}"; }

"${fixtures[@]}" limits "$work" || fail "fixtures limits"
"${fixtures[@]}" sample "$work/sample.eps" >/dev/null || fail "fixtures sample"
cd "$work" || exit 1
mkdir -p out

limit="more than the limit of 268435456"
narrow=" (rows count as at least 64 pixels wide)"
lifts="; --max-pixels N raises it"
while IFS='|' read -r name size extra; do
    [ "$extra" = narrow ] && extra=$narrow || extra=
    for command in "decode $name.eps -o out/$name.bmp" "decode --whole $name.eps -o out/$name.bmp" \
        "decode $name.eps -o out/$name.png" "thumbnail $name.eps out/$name-thumb.png"; do
        # shellcheck disable=SC2086
        line=$(run $command); status=$?
        operation=${command%% *}
        [ $status -eq 1 ] || fail "$command: exit $status"
        [ "$line" = "$name.eps: $operation: the page has $size pixels, $limit$extra$lifts" ] ||
            fail "$command: $line"
    done
    ls out | grep -q "$name" && fail "$name: something was written"
done <<'PAGES'
repeated|32 x 200000000|narrow
fax|30000 x 30000|
narrow|1 x 134217728|narrow
PAGES

# A batch goes on past a refused page, and says so in its exit status.
line=$(run decode fax.eps sample.eps -o out/batch/); status=$?
[ $status -eq 1 ] && [ -s out/batch/sample.bmp ] && [ ! -e out/batch/fax.bmp ] ||
    fail "decode batch past a refused page: exit $status, $(ls out/batch)"
[ "$line" = "fax.eps: decode: the page has 30000 x 30000 pixels, $limit$lifts
2 files: 1 written, 1 failed (fax.eps)" ] || fail "decode batch: $line"
line=$(run thumbnail -j 2 fax.eps sample.eps -o out/thumbs/); status=$?
[ $status -eq 1 ] && [ -s out/thumbs/sample.png ] && [ ! -e out/thumbs/fax.png ] ||
    fail "thumbnail batch past a refused page: exit $status, $(ls out/thumbs)"
[ "$line" = "fax.eps: thumbnail: the page has 30000 x 30000 pixels, $limit$lifts
2 files: 1 written, 1 failed (fax.eps)" ] || fail "thumbnail batch: $line"

# --max-pixels sets the limit, 0 lifts it; pages under it decode.
run thumbnail under.eps out/under.png >/dev/null || fail "a page just under the limit"
line=$(run decode --max-pixels 1000 under.eps -o out/under.bmp); status=$?
[ $status -eq 1 ] && [ "$line" = "under.eps: decode: the page has 16000 x 16000 pixels, more than the limit of 1000$lifts" ] ||
    fail "--max-pixels 1000: exit $status: $line"
line=$(run thumbnail --max-pixels 0 fax.eps out/fax.png)
case $line in *"--max-pixels"*) fail "--max-pixels 0 still limits: $line" ;; esac
run thumbnail --max-pixels 90000 runs.eps out/runs.png >/dev/null || fail "--max-pixels above the page"
for bad in -1 x 1e9 ""; do
    run decode --max-pixels "$bad" sample.eps -o out/bad.bmp >/dev/null; status=$?
    [ $status -eq 2 ] || fail "--max-pixels '$bad': exit $status"
done

# Memory that cannot be had: standard input larger than the process can
# hold fails that file alone, and the batch goes on. A 32-bit host runs out
# of address space (past 2 GiB no block can be had, whatever the system
# gives the process); the native one is given a small one (not under a
# sanitizer, whose shadow memory needs more).
if [ ${#host[@]} -gt 1 ]; then
    size=2200M; limit_kb=unlimited
else
    size=300M; limit_kb=200000
fi
if [ ${#host[@]} -gt 1 ] || ! ldd "${host[0]}" | grep -q 'libasan\|libtsan'; then
    line=$(head -c $size /dev/zero | (ulimit -v $limit_kb && run decode - sample.eps -o out/memory/)); status=$?
    [ $status -eq 1 ] && [ -s out/memory/sample.bmp ] || fail "out of memory in a batch: exit $status"
    [ "$line" = "-: decode: out of memory
2 files: 1 written, 1 failed (-)" ] || fail "out of memory in a batch: $line"
    for command in info thumbnail; do
        [ $command = thumbnail ] && target=out/memory.png || target=
        # shellcheck disable=SC2086
        line=$(head -c $size /dev/zero | (ulimit -v $limit_kb && run $command - $target)); status=$?
        [ $status -eq 1 ] && [ "$line" = "-: $command: out of memory" ] ||
            fail "$command of standard input beyond memory: exit $status: $line"
    done
    if [ ${#host[@]} -eq 1 ]; then
        # An EPSI preview of 6000 x 6000 whose reading runs out of memory in
        # its confined child: the exception thrown there is said as such.
        { printf '%%!PS-Adobe-3.0 EPSF-3.0\n%%%%BoundingBox: 0 0 6000 6000\n%%%%EndComments\n'
          printf '%%%%BeginPreview: 6000 6000 8 360000\n'
          head -c 72000000 /dev/zero | tr '\0' 0 | fold -w 200 | sed 's/^/%/'
          printf '\n%%%%EndPreview\nshowpage\n%%%%EOF\n'; } >big-epsi.eps
        for command in "decode big-epsi.eps -o out/big.bmp" "thumbnail big-epsi.eps out/big.png"; do
            # shellcheck disable=SC2086
            line=$( (ulimit -v 120000 && run $command)); status=$?
            [ $status -eq 1 ] && [ "$line" = "big-epsi.eps: preview: out of memory" ] ||
                fail "$command under ulimit -v 120000: exit $status: $line"
        done
        rm -f big-epsi.eps
        line=$( (ulimit -v $limit_kb && run decode under.eps -o -)); status=$?
        [ $status -eq 1 ] && [ "$line" = "under.eps: decode: out of memory" ] ||
            fail "a bitmap on standard output beyond memory: exit $status: $line"
    fi
fi

cd / && rm -rf "$work"
[ $failures -eq 0 ] && echo "limits check: all passed"
exit $((failures > 0))
