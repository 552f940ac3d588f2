#!/bin/bash
# SPDX-License-Identifier: MIT
# Builds the bench preset (Release, build/bench) and runs the decode
# benchmark: the plug-in against libtiff's own readers on every page layout,
# ending with a summary table of medians.
#
#   scripts/bench.sh                      every page, 5 repetitions
#   scripts/bench.sh --benchmark_filter=rgb24   any Google Benchmark flags
#   scripts/bench.sh --callgrind [TEXT]   instruction counts under valgrind of
#                                         one decode each, for the pages whose
#                                         name contains TEXT (default 1000x1000)
#
# BENCH_CPU=N pins the run to CPU N (default: the last one); BENCH_CPU= runs
# unpinned. The JSON of the run goes to build/bench/bench.json.
set -euo pipefail

cd "$(dirname "$0")/.."

callgrind=
pages=1000x1000
if [ "${1:-}" = --callgrind ]; then
    callgrind=1
    shift
    if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
        pages=$1
        shift
    fi
fi

# What the benchmark needs, installed when missing.
packages=(cmake ninja-build g++ libtiff-dev libpng-dev libseccomp-dev libbenchmark-dev)
[ -n "$callgrind" ] && packages+=(valgrind)
. scripts/packages.sh
install_missing bench "${packages[@]}"

cmake --preset bench >/dev/null
cmake --build --preset bench -j "$(nproc)"

bench=build/bench/vellum_bench
grep -m1 'model name' /proc/cpuinfo | sed 's/.*: /cpu: /' || true

if [ -n "$callgrind" ]; then
    out=$(mktemp -d)
    trap 'rm -rf "$out"' EXIT
    valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$out/cg.%p" \
        "$bench" --callgrind="$pages" 2>/dev/null >/dev/null
    echo
    echo "| decode | instructions |"
    echo "|---|--:|"
    for dump in $(ls "$out" | sort -t. -k3 -n); do
        name=$(sed -n 's/^desc: Trigger: Client Request: //p' "$out/$dump")
        [ -n "$name" ] || continue
        printf '| %s | %s |\n' "$name" "$(sed -n 's/^summary: //p' "$out/$dump")"
    done
    exit 0
fi

cpu=${BENCH_CPU-$(($(nproc) - 1))}
pin=()
if [ -n "$cpu" ] && command -v taskset >/dev/null; then pin=(taskset -c "$cpu"); fi
"${pin[@]}" "$bench" --benchmark_repetitions=5 --benchmark_min_time=0.2 \
    --benchmark_enable_random_interleaving=true \
    --benchmark_out=build/bench/bench.json --benchmark_out_format=json "$@"
