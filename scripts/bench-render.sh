#!/bin/bash
# SPDX-License-Identifier: MIT
# The render confinement's own cost per file: the same Ghostscript, with the
# same arguments and the same memfd in and pipe out, run in Vellum's
# confinement (Landlock ruleset, seccomp filter, limits) and run plainly,
# timed as whole processes in alternating pairs by farm-bench.
#
#   scripts/bench-render.sh [BUILD_DIR]   (default build/native)
#
# BENCH_RUNS  pairs a file (default 30)
# Inputs: a small drawn page, and the real files without a preview from
# ../shared/fixtures/real/ where they are, at 72 and 150 dpi.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/native}
runs=${BENCH_RUNS:-30}
bench=$build/vellum_render_bench
[ -x "$bench" ] || { echo "bench-render: no $bench (build the native tree first)" >&2; exit 1; }
command -v farm-bench >/dev/null || { echo "bench-render: farm-bench is not installed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%s\n' '%!PS-Adobe-3.0 EPSF-3.0' '%%BoundingBox: 0 0 300 180' '%%EndComments' \
    '0 0 1 setrgbcolor 20 20 120 120 rectfill' \
    '/Times-Roman findfont 24 scalefont setfont 30 150 moveto (Vellum) show' 'showpage' \
    '%%EOF' >"$work/drawn.eps"
files=("$work/drawn.eps")
for file in ../shared/fixtures/real/*no_preview*.eps; do [ -f "$file" ] && files+=("$file"); done
"$bench" confined "$work/drawn.eps" || { echo "bench-render: the confinement cannot be had here" >&2; exit 1; }
echo "| file | dpi | confined wall (median) | plain wall (median) | ratio (median of pairs) |"
echo "|---|---|---|---|---|"
for file in "${files[@]}"; do
    for dpi in 72 150; do
        report=$(farm-bench -n "$runs" --vs "$bench plain $file $dpi" -- "$bench" confined "$file" "$dpi" 2>&1)
        head -1 <<<"$report" >&2
        median() { awk -v key="$1" '$0 ~ "^"key" " {print $(NF-1)}' <<<"$report"; }
        echo "| $(basename "$file") | $dpi | $(median 'A wall s') s | $(median 'B wall s') s | $(median 'A/B wall') |"
    done
done
