#!/bin/bash
# SPDX-License-Identifier: MIT
# The time of a thumbnail in the shell provider under 64-bit Wine, beside
# the native host's whole `vellum thumbnail` process, on the letter pages of
# the whole-process benchmark (612 x 792, RGB LZW and 1-bit G4) and the large
# RGB page (4000 x 2667). Builds the bench preset's inputs and the win64
# preset first.
#
#   scripts/bench-shell.sh [SIZE [RUNS]]     defaults 256 and 21
set -euo pipefail
cd "$(dirname "$0")/.."
size=${1:-256} runs=${2:-21}
out=build/bench-shell

cmake --preset bench >/dev/null
cmake --build --preset bench --target vellum_bench_inputs vellum_host vellum_plugin >/dev/null
cmake --preset win64 >/dev/null
cmake --build --preset win64 >/dev/null
rm -rf "$out" && mkdir -p "$out"
build/bench/vellum_bench_inputs "$out/inputs" 0
files=("$out/inputs/letter-rgb.eps" "$out/inputs/letter-1bit.eps" "$out/inputs/large-rgb.eps")

echo "vellum-shell.dll under Wine, provider created, stream initialised, GetThumbnail($size):"
windows=()
for file in "${files[@]}"; do windows+=("Z:$(realpath "$file" | sed 's|/|\\|g')"); done
cmake/wine64-run.sh build/win64/vellum_shell_bench.exe "$size" "$runs" "${windows[@]}" | tr -d '\r'

echo "native vellum thumbnail -s $size, the whole process (median of $runs):"
for file in "${files[@]}"; do
    times=()
    for _ in $(seq "$runs"); do
        start=$(date +%s%N)
        build/bench/vellum thumbnail -s "$size" "$file" "$out/t.png"
        times+=($((($(date +%s%N) - start) / 1000)))
    done
    median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$((runs / 2 + 1))p")
    printf '%s: median %d.%02d ms\n' "$file" $((median / 1000)) $((median % 1000 / 10))
done
