#!/bin/bash
# SPDX-License-Identifier: MIT
# The confined rendering as a person meets it (Linux): decode --render gives
# Ghostscript's own page whatever preview the file has, at --dpi; decode
# without it runs no PostScript; thumbnail renders a file with no preview,
# one or a batch, also under --no-hand-over, never under --strict; and the
# Ghostscript of a vellum that is killed, or stopped with Ctrl-C, ends with
# it. Skipped (exit 77) where Ghostscript or the confinement is missing.
# Usage: render_check.sh WORKDIR HOST FIXTURES
set -uo pipefail
work=$1 host=$2 fixtures=$3
rm -rf "$work" && mkdir -p "$work/out"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

printf '%s\n' '%!PS-Adobe-3.0 EPSF-3.0' '%%BoundingBox: 0 0 60 40' '%%EndComments' \
    '0 0 1 setrgbcolor 5 5 30 20 rectfill 0 setgray 0 0 moveto 60 40 lineto stroke' \
    'showpage' '%%EOF' >"$work/page.eps"
"$fixtures" sample "$work/sample.eps" >/dev/null || fail "fixtures sample"
why=$("$host" info "$work/page.eps" 2>/dev/null | grep -o 'not possible: .*')
if [ -n "$why" ]; then
    echo "render-check: skipped, $why"
    exit 77
fi

# info: the box, or why not.
got=$("$host" info "$work/page.eps" 2>/dev/null)
[ "$got" = "$work/page.eps: render: %%BoundingBox 0 0 60 40, 60 x 40 points" ] || fail "info: $got"
printf '%s\n' '%!PS-Adobe-3.0 EPSF-3.0' '%%BoundingBox: (atend)' 'showpage' >"$work/atend.eps"
got=$("$host" info --json "$work/atend.eps" 2>/dev/null)
case $got in *', "render": {"possible": false, "why": "its %%BoundingBox is given only at the end'*) ;;
    *) fail "info --json of a box at the end: $got" ;; esac

# Ghostscript's page, as it makes it unconfined with the same settings.
reference() {  # reference FILE DPI OUT
    gs -q -dSAFER -dBATCH -dNOPAUSE -dNOPROMPT -dEPSCrop -dLastPage=1 -dTextAlphaBits=4 \
        -dGraphicsAlphaBits=4 -sBandListStorage=memory -sstdout=%stderr -sDEVICE=ppmraw \
        -r"$2" -sOutputFile="$3" /proc/self/fd/0 <"$1" 2>/dev/null
}
same() { [ "$(compare -metric AE "$1" "$2" null: 2>&1)" = 0 ]; }

for dpi in 72 200; do
    "$host" decode --render --dpi $dpi "$work/page.eps" -o "$work/out/page-$dpi.png" >/dev/null ||
        fail "decode --render --dpi $dpi"
    reference "$work/page.eps" $dpi "$work/out/reference-$dpi.ppm"
    same "$work/out/page-$dpi.png" "$work/out/reference-$dpi.ppm" || fail "--dpi $dpi is not Ghostscript's page"
done
[ "$(identify -format '%w %h' "$work/out/page-200.png")" = "167 111" ] ||
    fail "a page of 60 x 40 points at 200 dpi is $(identify -format '%w %h' "$work/out/page-200.png")"
# A file with a preview: its preview, unless --render asks for the page.
"$host" decode --render "$work/sample.eps" -o "$work/out/sample-page.bmp" >/dev/null || fail "decode --render of a preview"
"$host" decode "$work/sample.eps" -o "$work/out/sample-preview.bmp" >/dev/null || fail "decode of a preview"
same "$work/out/sample-page.bmp" "$work/out/sample-preview.bmp" && fail "--render gave the preview"
line=$("$host" decode "$work/page.eps" -o "$work/out/none.bmp" 2>&1 >/dev/null)
[ "$line" = "$work/page.eps: PostScript without any preview (open: QXR_ERR_FORMAT, -6)" ] || fail "decode without --render: $line"
[ -e "$work/out/none.bmp" ] && fail "decode without --render wrote a picture"
"$host" decode --dpi 100 "$work/page.eps" -o "$work/out/x.png" 2>/dev/null; [ $? -eq 2 ] || fail "--dpi without --render is no usage error"
line=$("$host" decode --render --dpi 10000 --max-pixels 1000000 "$work/page.eps" -o "$work/out/big.png" 2>&1 >/dev/null)
case $line in *"more than the limit of 1000000; --max-pixels N raises it") ;; *) fail "a page over the limit: $line" ;; esac

# Thumbnails of a file without a preview: the rendering, one or a batch.
for flags in "" "--no-hand-over"; do
    "$host" thumbnail $flags -s 48 "$work/page.eps" "$work/out/thumb.png" || fail "thumbnail $flags of a page"
    [ "$(identify -format '%w %h' "$work/out/thumb.png")" = "48 32" ] || fail "thumbnail $flags size"
done
"$host" thumbnail -s 48 "$work/page.eps" "$work/sample.eps" -o "$work/out/batch/" >/dev/null || fail "thumbnail batch"
cmp -s "$work/out/batch/page.png" "$work/out/thumb.png" || fail "a batch's rendering differs"
"$host" thumbnail --strict "$work/page.eps" "$work/out/strict.png" 2>/dev/null && fail "--strict rendered"
[ -e "$work/out/strict.png" ] && fail "--strict left a thumbnail"

# A page that never ends, and its vellum ended: killed, or with Ctrl-C.
printf '%s\n' '%!PS-Adobe-3.0 EPSF-3.0' '%%BoundingBox: 0 0 60 40' '{ } loop' >"$work/loop.eps"
for signal in KILL INT; do
    "$host" decode --render "$work/loop.eps" -o "$work/out/loop.png" 2>/dev/null & vellum=$!
    child=
    for _ in $(seq 100); do
        child=$(pgrep -P $vellum 2>/dev/null | head -1)
        [ -n "$child" ] && break
        sleep 0.05
    done
    [ -n "$child" ] || fail "no Ghostscript under vellum"
    kill -$signal $vellum
    wait $vellum 2>/dev/null; status=$?
    [ $signal = INT ] && [ $status -ne 130 ] && fail "Ctrl-C: exit $status"
    for _ in $(seq 40); do kill -0 "$child" 2>/dev/null || break; sleep 0.05; done
    kill -0 "$child" 2>/dev/null && { fail "Ghostscript outlived vellum ended by SIG$signal"; kill -9 "$child"; }
    [ -e "$work/out/loop.png" ] && fail "SIG$signal left an output"
done

[ $failures -eq 0 ] && echo "render-check: all good"
exit $((failures > 0))
