#!/bin/bash
# SPDX-License-Identifier: MIT
# Whole-process benchmark of the `vellum` host: thumbnails against Ghostscript
# and ImageMagick, a large decode against a plain copy of the file and against
# ImageMagick, the host of an earlier commit, and a batch on many cores.
# Builds the bench preset (Release), generates the inputs once
# (build/bench/vellum_bench_inputs), reads every input once before timing so
# the page cache is warm, then times the commands of each comparison in turn
# (A, B, A, B, ...) and prints medians as a table. Commands that this host
# lacks (thumbnail, -j) are left out of the table with a note.
#
#   scripts/bench-host.sh
#
# BENCH_RUNS       rounds of the one-file comparisons (default 15)
# BENCH_BATCH_RUNS rounds of the batch comparison (default 5)
# BENCH_BATCH      files in the batch (default 2000)
# BENCH_CPU        the CPU one-file runs are pinned to (default: the last one)
# BENCH_CPUS       the CPUs batch runs are pinned to, e.g. 7-14 (default none:
#                  on a shared machine eight pinned CPUs are seldom all free,
#                  and the scheduler finds the idle ones)
# BENCH_BASELINE   the commit whose host the 1-bit decode is held against
#                  (default cc958b1; empty: none). Built once, Release, into
#                  build/bench-host/baseline-COMMIT from `git archive`.
# BENCH_HOST       the host to time (default build/bench/vellum, with its plug-in
#                  beside it)
# BENCH_SCRATCH    where outputs are written (default build/bench-host/scratch;
#                  a folder on disk, not tmpfs, as a user's output would be)
#
# Results: build/bench-host/results.md (the table), times/*.txt (every run, in
# microseconds), memory.txt (peak resident sizes).
set -euo pipefail
export LC_ALL=C

cd "$(dirname "$0")/.."
root=$PWD

runs=${BENCH_RUNS:-15}
batch_runs=${BENCH_BATCH_RUNS:-5}
batch=${BENCH_BATCH:-2000}
last=$(($(nproc) - 1))
cpu=${BENCH_CPU-$last}
cpus=${BENCH_CPUS:-}
baseline=${BENCH_BASELINE-cc958b1}
out=build/bench-host
scratch=${BENCH_SCRATCH:-$out/scratch}

packages=(cmake ninja-build g++ libtiff-dev libpng-dev libseccomp-dev libbenchmark-dev ghostscript imagemagick time)
. scripts/packages.sh
install_missing bench-host "${packages[@]}"

cmake --preset bench >/dev/null
cmake --build --preset bench -j "$(nproc)"
vellum=$(realpath "${BENCH_HOST:-build/bench/vellum}")
# ImageMagick's own program, not any wrapper earlier on the PATH.
convert=/usr/bin/convert
mkdir -p "$out/times"

# The host of the earlier commit, with its own plug-in beside it.
old_vellum=
early_notes=()
if [ -n "$baseline" ] && ! git rev-parse -q --verify "$baseline^{commit}" >/dev/null; then
    early_notes+=("The commit $baseline is not in this clone: the 1-bit decode has no earlier host to be held against.")
    baseline=
fi
if [ -n "$baseline" ]; then
    commit=$(git rev-parse --short "$baseline^{commit}")
    old=$out/baseline-$commit
    if [ ! -x "$old/build/vellum" ]; then
        echo "bench-host: building the host of $commit in $old"
        rm -rf "$old"
        mkdir -p "$old/src"
        git archive "$commit" | tar -x -C "$old/src"
        cmake -S "$old/src" -B "$old/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
            -DVELLUM_TESTS=OFF >/dev/null
        cmake --build "$old/build" -j "$(nproc)" --target vellum_host vellum_plugin >/dev/null
    fi
    old_vellum=$root/$old/build/vellum
fi

inputs=$out/inputs
if [ "$(cat "$inputs/stamp" 2>/dev/null || true)" != "$batch" ]; then
    echo "bench-host: writing the inputs into $inputs"
    rm -rf "$inputs"
    build/bench/vellum_bench_inputs "$inputs" "$batch"
    echo "$batch" >"$inputs/stamp"
fi
mapfile -t batch_eps < <(ls "$inputs"/batch/eps/*.eps)
# convert IN OUT for each TIFF section, NUL-separated for xargs -n 2.
for f in "$inputs"/batch/tif/*.tif; do
    b=${f##*/}
    printf '%s\0%s\0' "$f" "$scratch/${b%.tif}.bmp"
done >"$out/convert-pairs"
cat "$inputs"/*.eps "$inputs"/*.tif "$inputs"/batch/*/* >/dev/null

pin1=(taskset -c "$cpu")
pin8=(taskset -c "$cpus")
[ -n "$cpu" ] || pin1=()
[ -n "$cpus" ] || pin8=()

fresh() {
    rm -rf "$scratch"
    mkdir -p "$scratch"
}

# Feature probes on the tiny page.
fresh
has_thumbnail=
"$vellum" thumbnail -s 16 "$inputs/tiny.eps" "$scratch/t.png" >/dev/null 2>&1 && has_thumbnail=1
fresh
has_jobs=
"$vellum" decode -j 2 "$inputs/tiny.eps" -o "$scratch/" >/dev/null 2>&1 && has_jobs=1

# Ghostscript's resolution for 256 pixels on the longest side of a letter page.
gs_res=$(awk 'BEGIN { printf "%.4f", 256 * 72 / 792 }')

# The commands, one function each; every one writes into a fresh scratch.
# `pre` goes before each program (peak memory's /usr/bin/time).
pre=()
v_thumb_letter_rgb() { "${pre[@]}" "${pin1[@]}" "$vellum" thumbnail -s 256 "$inputs/letter-rgb.eps" "$scratch/t.png"; }
v_thumb_letter_1bit() { "${pre[@]}" "${pin1[@]}" "$vellum" thumbnail -s 256 "$inputs/letter-1bit.eps" "$scratch/t.png"; }
v_thumb_large() { "${pre[@]}" "${pin1[@]}" "$vellum" thumbnail -s 256 "$inputs/large-rgb.eps" "$scratch/t.png"; }
v_thumb_tiny() { "${pre[@]}" "${pin1[@]}" "$vellum" thumbnail -s 256 "$inputs/tiny.eps" "$scratch/t.png"; }
gs_letter() {
    "${pre[@]}" "${pin1[@]}" gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -sDEVICE=png16m -r"$gs_res" \
        -sOutputFile="$scratch/g.png" "$inputs/$1.eps"
}
gs_letter_rgb() { gs_letter letter-rgb; }
gs_letter_1bit() { gs_letter letter-1bit; }
im_thumb_large() { "${pre[@]}" "${pin1[@]}" "$convert" "$inputs/large-rgb.tif" -thumbnail 256x256 "$scratch/t.png"; }
v_decode_large() { "${pre[@]}" "${pin1[@]}" "$vellum" decode "$inputs/large-rgb.eps" -o "$scratch/d.bmp"; }
v_decode_large_whole() { "${pre[@]}" "${pin1[@]}" "$vellum" decode --whole "$inputs/large-rgb.eps" -o "$scratch/d.bmp"; }
v_decode_tiny() { "${pre[@]}" "${pin1[@]}" "$vellum" decode "$inputs/tiny.eps" -o "$scratch/d.bmp"; }
dd_large() { "${pre[@]}" "${pin1[@]}" dd if="$inputs/large-rgb.eps" of="$scratch/copy.eps" bs=128k status=none; }
im_decode_large() { "${pre[@]}" "${pin1[@]}" "$convert" "$inputs/large-rgb.tif" "$scratch/d.bmp"; }
v_decode_g4() { "${pre[@]}" "${pin1[@]}" "$vellum" decode "$inputs/large-g4.eps" -o "$scratch/d.bmp"; }
old_decode_g4() { "${pre[@]}" "${pin1[@]}" "$old_vellum" decode "$inputs/large-g4.eps" -o "$scratch/d.bmp"; }
v_batch_j8() { "${pre[@]}" "${pin8[@]}" "$vellum" decode -j 8 "${batch_eps[@]}" -o "$scratch/"; }
v_batch_j1() { "${pre[@]}" "${pin8[@]}" "$vellum" decode -j 1 "${batch_eps[@]}" -o "$scratch/"; }
v_tbatch_j8() { "${pre[@]}" "${pin8[@]}" "$vellum" thumbnail -s 256 -j 8 "${batch_eps[@]}" -o "$scratch/"; }
v_tbatch_j1() { "${pre[@]}" "${pin8[@]}" "$vellum" thumbnail -s 256 -j 1 "${batch_eps[@]}" -o "$scratch/"; }
v_batch_serial() { "${pre[@]}" "${pin8[@]}" "$vellum" decode "${batch_eps[@]}" -o "$scratch/"; }
# One thread per process: eight processes on eight CPUs is ImageMagick's best.
im_batch_p8() {
    MAGICK_THREAD_LIMIT=1 "${pre[@]}" "${pin8[@]}" xargs -0 -n 2 -P 8 "$convert" <"$out/convert-pairs"
}

# Times one run of a command in microseconds, appended to times/NAME.txt.
time_once() {
    local name=$1 t0 t1
    fresh
    t0=$EPOCHREALTIME
    if ! "$name" >/dev/null 2>"$out/last-error"; then
        echo "bench-host: $name failed: $(head -3 "$out/last-error")" >&2
        exit 1
    fi
    t1=$EPOCHREALTIME
    echo $((${t1/./} - ${t0/./})) >>"$out/times/$name.txt"
}

# ROUNDS NAME... : one untimed run of each, then ROUNDS rounds of all in turn.
alternate() {
    local rounds=$1 name i
    shift
    for name in "$@"; do
        rm -f "$out/times/$name.txt"
        fresh
        "$name" >/dev/null 2>&1 || true
    done
    for ((i = 0; i < rounds; i++)); do
        for name in "$@"; do time_once "$name"; done
    done
}

median() { sort -n "$out/times/$1.txt" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ms() { awk -v us="$1" 'BEGIN { printf "%.1f", us / 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# Peak resident size in KB: the median of three runs.
peak() {
    local name=$1 i
    for i in 1 2 3; do
        fresh
        pre=(/usr/bin/time -f %M -o "$out/peak")
        "$name" >/dev/null 2>&1
        pre=()
        cat "$out/peak"
    done | sort -n | sed -n 2p
}

rows=()
notes=("${early_notes[@]}")
# NAME_A NAME_B WHAT TARGET: a table row of A against B.
row() {
    local a b
    a=$(median "$1")
    b=$(median "$2")
    rows+=("| $3 | $(ms "$a") | $(ms "$b") | $(ratio "$a" "$b") | $4 |")
}

echo "bench-host: timing (page cache warm; one-file runs on CPU ${cpu:-any}, batches on CPUs ${cpus:-any})"

if [ -n "$has_thumbnail" ]; then
    alternate "$runs" v_thumb_letter_rgb gs_letter_rgb v_thumb_letter_1bit gs_letter_1bit
    row v_thumb_letter_rgb gs_letter_rgb \
        "thumbnail -s 256, letter RGB LZW / Ghostscript png16m -r$gs_res" "≤ 0.10"
    row v_thumb_letter_1bit gs_letter_1bit \
        "thumbnail -s 256, letter 1-bit G4 / Ghostscript png16m -r$gs_res" "≤ 0.10"
    alternate "$runs" v_thumb_large im_thumb_large
    row v_thumb_large im_thumb_large \
        "thumbnail -s 256, 4000×2667 RGB / convert TIFF -thumbnail 256x256 PNG" "≤ 0.5"
else
    notes+=("This host has no \`thumbnail\` command: the thumbnail rows are left out.")
fi

decode_names=(v_decode_large dd_large im_decode_large)
has_whole=
fresh
"$vellum" decode --whole "$inputs/tiny.eps" -o "$scratch/d.bmp" >/dev/null 2>&1 && has_whole=1
[ -n "$has_whole" ] && decode_names+=(v_decode_large_whole)
alternate "$runs" "${decode_names[@]}"
row v_decode_large dd_large "decode to BMP, 4000×2667 RGB / dd bs=128k of the EPS" "≤ 1.5"
row v_decode_large im_decode_large "decode to BMP, 4000×2667 RGB / convert TIFF to BMP" "≤ 0.3"
[ -n "$has_whole" ] &&
    row v_decode_large_whole v_decode_large "decode --whole / decode, 4000×2667 RGB" "—"

if [ -n "$old_vellum" ]; then
    alternate "$runs" v_decode_g4 old_decode_g4
    row v_decode_g4 old_decode_g4 "decode to BMP, 4000×2667 1-bit G4 / the host of $commit" "≤ 1"
fi

if [ -n "$has_jobs" ]; then
    alternate "$batch_runs" v_batch_j8 v_batch_j1 im_batch_p8
    row v_batch_j1 v_batch_j8 "batch of $batch, decode -j 1 / decode -j 8" "≥ 7"
    row im_batch_p8 v_batch_j8 "batch of $batch, xargs -P 8 convert / decode -j 8" "≥ 10"
else
    alternate "$batch_runs" v_batch_serial im_batch_p8
    row im_batch_p8 v_batch_serial "batch of $batch, xargs -P 8 convert / decode (one core)" "≥ 10"
    notes+=("This host has no \`-j\`: its batch runs on one core.")
fi

if [ -n "$has_thumbnail" ] && [ -n "$has_jobs" ]; then
    fresh
    if "$vellum" thumbnail -s 16 -j 2 "$inputs/tiny.eps" -o "$scratch/" >/dev/null 2>&1; then
        alternate "$batch_runs" v_tbatch_j8 v_tbatch_j1
        row v_tbatch_j1 v_tbatch_j8 "batch of $batch, thumbnail -s 256 -j 1 / -j 8" "—"
    fi
fi

# Peak memory beyond what a run on the tiny page needs.
file_kb=$(($(stat -c %s "$inputs/large-rgb.eps") / 1024))
tiny=$(peak v_decode_tiny)
large=$(peak v_decode_large)
memory=("| decode, 4000×2667 RGB | $large | $tiny | $((large - tiny)) | $((large - tiny - file_kb)) | ≤ 4096 |")
if [ -n "$has_whole" ]; then
    whole=$(peak v_decode_large_whole)
    memory+=("| decode --whole, 4000×2667 RGB | $whole | $tiny | $((whole - tiny)) | $((whole - tiny - file_kb)) | — |")
fi
if [ -n "$has_thumbnail" ]; then
    tiny_thumb=$(peak v_thumb_tiny)
    thumb=$(peak v_thumb_large)
    memory+=("| thumbnail -s 256, 4000×2667 RGB | $thumb | $tiny_thumb | $((thumb - tiny_thumb)) | $((thumb - tiny_thumb - file_kb)) | a few rows |")
    # The peak of a process tree is its largest process's. The confined child
    # that reads the file counts only the pages it touches, so it starts below
    # the host, whose peak is all a tiny run shows.
    [ $((thumb - tiny_thumb - file_kb)) -lt 0 ] &&
        notes+=("The thumbnail's figure beyond the file is below zero: the confined child that reads the file starts with fewer resident pages than the host, whose peak is all the tiny run shows; what it holds beyond the file is less than that difference.")
fi
printf '%s\n' "${memory[@]}" >"$out/memory.txt"

{
    echo "Machine: $(nproc) CPUs, $(lscpu | sed -n 's/^Model name: *//p' | head -1); $(date -u '+%Y-%m-%d %H:%M UTC')."
    echo "Medians of $runs alternating rounds (batches: $batch_runs), page cache warm."
    echo
    echo "| comparison (A / B) | A ms | B ms | A / B | target |"
    echo "|---|--:|--:|--:|--:|"
    printf '%s\n' "${rows[@]}"
    echo
    echo "Peak resident size in KB (/usr/bin/time %M, median of 3), beyond a run on a 16×12 page;"
    echo "the EPS is $file_kb KB."
    echo
    echo "| run | peak | tiny run | beyond it | beyond it and the file | target |"
    echo "|---|--:|--:|--:|--:|--:|"
    printf '%s\n' "${memory[@]}"
    for n in "${notes[@]}"; do
        echo
        echo "$n"
    done
} | tee "$out/results.md"
rm -rf "$scratch"
