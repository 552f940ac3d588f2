#!/bin/bash
# SPDX-License-Identifier: MIT
# The product DLL under 32-bit Wine against the native library, on the same
# pages, each timed inside one process (vellum_dll_bench), so that Wine's
# start-up stays out. Runs alternate (native, DLL, native, ...), pinned to one
# CPU, and the table gives per page the medians of every round's decodes.
# Then vellum.exe itself, whole process, with standard error on the null
# device against a pipe.
#
#   scripts/bench-dll.sh [NATIVE_DIR WIN32_DIR]   (default build/native build/win32)
#
# BENCH_DLL_ROUNDS (default 3) alternating runs of each, BENCH_DLL_REPEAT
# (default 5) decodes of each page per run, BENCH_DLL_PROCESS_RUNS (default 9)
# runs of each whole-process command, BENCH_CPU=N the CPU (default: the
# last one; empty: unpinned), BENCH_DLL_SMOKE=1 one small page, one round,
# once: to keep the benchmark working, its figures mean nothing. The table
# lands in build/bench-dll/results.md.
set -euo pipefail

cd "$(dirname "$0")/.."
native=${1:-build/native}
win32=${2:-build/win32}
wine_run=cmake/wine-run.sh
work=build/bench-dll
rounds=${BENCH_DLL_ROUNDS:-3}
repeat=${BENCH_DLL_REPEAT:-5}
process_runs=${BENCH_DLL_PROCESS_RUNS:-9}
smoke=${BENCH_DLL_SMOKE:-}
cpu=${BENCH_CPU-$(($(nproc) - 1))}
pin=()
if [ -n "$cpu" ] && command -v taskset >/dev/null; then pin=(taskset -c "$cpu"); fi

for program in "$native/vellum_dll_bench" "$win32/vellum_dll_bench.exe" "$win32/vellum.exe"; do
    if [ ! -x "$program" ]; then
        echo "bench-dll: $program is missing; build both builds first (make native win32)" >&2
        exit 1
    fi
done
# Both builds run from their own folders with the plug-in beside them; the
# pages are given relative to the repository, which Wine reaches as well.
native=$(cd "$native" && pwd)
win32=$(cd "$win32" && pwd)

mkdir -p "$work"
rm -rf "$work/runs" && mkdir -p "$work/runs"
if [ -n "$smoke" ]; then
    rounds=1 repeat=1 process_runs=1
    pages=("$work/smoke.eps")
    "$native/vellum_fixtures" sample "${pages[0]}"
else
    # Written by the native build once, and read by both: the same bytes.
    if [ ! -f "$work/pages/.complete" ] ||
        [ "$native/vellum_dll_bench" -nt "$work/pages/.complete" ]; then
        rm -rf "$work/pages" && mkdir -p "$work/pages"
        "$native/vellum_dll_bench" pages "$work/pages"
        touch "$work/pages/.complete"
    fi
    pages=("$work"/pages/*.eps)
    # The real files that carry a TIFF preview.
    for real in ../shared/fixtures/real/*.eps; do
        [ -f "$real" ] || continue
        "$native/vellum" info "$real" >/dev/null 2>&1 && pages+=("$real")
    done
fi

# The prefix is made before any timing.
"$wine_run" "$win32/vellum.exe" plugin >/dev/null

grep -m1 'model name' /proc/cpuinfo | sed 's/.*: /cpu: /' || true
echo "bench-dll: ${#pages[@]} pages, $rounds rounds of $repeat decodes, pinned: ${pin[*]:-no}"
for round in $(seq "$rounds"); do
    "${pin[@]}" "$native/vellum_dll_bench" --repeat="$repeat" "${pages[@]}" \
        >"$work/runs/native-$round.txt"
    # As a host's first decode, and every decode under Windows: the bitmap
    # in memory new to the process.
    "${pin[@]}" "$native/vellum_dll_bench" --repeat="$repeat" --only=whole --fresh-blocks \
        "${pages[@]}" >"$work/runs/native_fresh-$round.txt"
    "${pin[@]}" "$wine_run" "$win32/vellum_dll_bench.exe" --repeat="$repeat" "${pages[@]}" \
        >"$work/runs/dll-$round.txt"
    echo "bench-dll: round $round of $rounds done"
done

# The whole process on the largest uncompressed page, through cmd (whose
# start both pay) for the NUL device: a progress bar drawn there would cost.
large=${pages[0]}
for page in "${pages[@]}"; do
    case $page in *rgb24-none.eps) large=$page ;; esac
done
windows() { echo "Z:$(realpath "$1")" | tr / '\\'; }
decode="$(windows "$win32/vellum.exe") decode $(windows "$large") -o $(windows "$work/runs")\\out.bmp"
now() { date +%s%N; }
for i in $(seq "$process_runs"); do
    start=$(now)
    VELLUM_WINEPREFIX=$win32/wineprefix "${pin[@]}" "$wine_run" cmd /c "$decode 2>NUL" >/dev/null
    echo "null $(($(now) - start))" >>"$work/runs/process.txt"
    start=$(now)
    VELLUM_WINEPREFIX=$win32/wineprefix "${pin[@]}" "$wine_run" cmd /c "$decode" 2>&1 >/dev/null |
        cat >/dev/null
    echo "pipe $(($(now) - start))" >>"$work/runs/process.txt"
done

python3 - "$work/runs" "$large" <<'EOF' | tee "$work/results.md"
import glob, os, statistics, sys

runs, large = sys.argv[1], os.path.basename(sys.argv[2])

def read(kind):
    times, sums, order = {}, {}, []
    for path in sorted(glob.glob(os.path.join(runs, kind + "-*.txt"))):
        for line in open(path):
            page, way, *values = line.rstrip("\n").split("\t")
            if page not in order:
                order.append(page)
            if way == "checksum":
                sums[page] = values[0]
            else:
                times.setdefault((page, way), []).extend(float(v) for v in values)
    return times, sums, order

native, native_sums, order = read("native")
native_fresh, fresh_sums, _ = read("native_fresh")
dll, dll_sums, _ = read("dll")
median = statistics.median
def ms(value):  # three figures, or what the clock gives below that
    if value < 0.1:
        return f"{value:.4f}"
    return f"{value:.1f}" if value >= 10 else f"{value:.2f}" if value >= 1 else f"{value:.3f}"
print("Milliseconds, medians of every decode of every round; whole: QXR_PageDecode into")
print("a new block; rows: the row-by-row operations; fresh: a new block of the bitmap's")
print("size written once per 4 KB page, which the whole decode pays as well; native,")
print("fresh blocks: the native whole decode with blocks above 508 KB new each time, as")
print("the Windows heap gives them (glibc otherwise hands the last bitmap's memory back).\n")
print("| page | DLL ms | native ms | DLL / native | native ms, fresh blocks | "
      "DLL / native, fresh blocks | rows, DLL / native | fresh block, DLL ms | "
      "DLL / native less the fresh block |")
print("|---|--:|--:|--:|--:|--:|--:|--:|--:|")
differ = []
for page in order:
    if (page, "whole") not in dll:
        print(f"| {page} | failed | | | | | | | |")
        continue
    w_d, w_n = median(dll[page, "whole"]), median(native[page, "whole"])
    w_f = median(native_fresh[page, "whole"])
    r_d, r_n = median(dll[page, "rows"]), median(native[page, "rows"])
    f_d, f_n = median(dll[page, "fresh"]), median(native[page, "fresh"])
    less = (w_d - f_d) / (w_n - f_n) if w_n > f_n else float("nan")
    print(f"| {page[:-4] if page.endswith('.eps') else page} | {ms(w_d)} | {ms(w_n)} | "
          f"{w_d / w_n:.2f} | {ms(w_f)} | {w_d / w_f:.2f} | {r_d / r_n:.2f} | {ms(f_d)} | "
          f"{less:.2f} |")
    if not native_sums.get(page) == dll_sums.get(page) == fresh_sums.get(page):
        differ.append(page)

process = {}
for line in open(os.path.join(runs, "process.txt")):
    how, seconds = line.split()
    process.setdefault(how, []).append(int(seconds) / 1e6)
null, pipe = median(process["null"]), median(process["pipe"])
print(f"\nvellum.exe decode {large}, whole process under Wine, median of {len(process['null'])}: "
      f"standard error on NUL {null:.0f} ms, on a pipe {pipe:.0f} ms ({null / pipe:.2f})")
if differ:
    print("\nbench-dll: the bitmaps differ between the builds for: " + ", ".join(differ))
    sys.exit(1)
print(f"\nEvery page's bitmap is the same in both builds ({len(order)} pages).")
EOF
