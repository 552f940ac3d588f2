#!/bin/bash
# SPDX-License-Identifier: MIT
# Builds the fuzz target (preset fuzz) and runs it for a bounded time.
# Fails when the run leaves any crash, leak, timeout or out-of-memory input.
#
#   scripts/fuzz.sh [SECONDS [JOBS]]       defaults: 120 seconds, 2 jobs
#   FUZZ_PREVIEW_SECONDS=N                 then the preview readers' target, default 30
#
# The corpus grows in build/fuzz/corpus (kept between runs; the seeds are
# rebuilt from the fixture builder each time); inputs that fail land in
# build/fuzz/artifacts. Replay one with build/fuzz/vellum_fuzz FILE.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-120}
jobs=${2:-2}
build=build/fuzz
corpus=$build/corpus
artifacts=$build/artifacts

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

mkdir -p "$corpus" "$artifacts"
log=$build/fuzz.log
started=$(date +%s)
marker=$(mktemp)
trap 'rm -f "$marker"' EXIT

# Fork mode keeps fuzzing after a fault so that one run reports every kind.
status=0
"$build/vellum_fuzz" "$corpus" "$build/seeds" \
    -dict=fuzz/tiff.dict \
    -fork="$jobs" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -max_total_time="$seconds" -max_len=65536 -timeout=20 -rss_limit_mb=2560 \
    -artifact_prefix="$artifacts/" -print_final_stats=1 >"$log" 2>&1 || status=$?

grep -E '^#[0-9]+: cov:' "$log" | tail -n 1 || true
mapfile -t found < <(find "$artifacts" -type f -newer "$marker" | sort)
echo "fuzz: $(($(date +%s) - started))s, $jobs jobs, corpus $(find "$corpus" -type f | wc -l) files"
if [ ${#found[@]} -gt 0 ] || [ "$status" -ne 0 ]; then
    echo "fuzz: FAILED (exit $status); inputs that fail:" >&2
    printf '  %s\n' "${found[@]}" >&2
    grep -E 'ERROR: |SUMMARY: |vellum_fuzz: line' "$log" | sort | uniq -c | head -n 40 >&2 || true
    exit 1
fi

# The host's EPSI and Photoshop readers, for a share of the time.
preview_seconds=${FUZZ_PREVIEW_SECONDS:-30}
mkdir -p "$build/preview-corpus"
plog=$build/fuzz-previews.log
pstatus=0
"$build/vellum_fuzz_previews" "$build/preview-corpus" "$build/preview-seeds" \
    -max_total_time="$preview_seconds" -max_len=65536 -timeout=20 -rss_limit_mb=2560 \
    -artifact_prefix="$artifacts/previews-" -print_final_stats=1 >"$plog" 2>&1 || pstatus=$?
grep -E '^#[0-9]+.*cov:' "$plog" | tail -n 1 || true
mapfile -t found < <(find "$artifacts" -type f -name 'previews-*' -newer "$marker" | sort)
if [ ${#found[@]} -gt 0 ] || [ "$pstatus" -ne 0 ]; then
    echo "fuzz: the preview readers FAILED (exit $pstatus); inputs that fail:" >&2
    printf '  %s\n' "${found[@]}" >&2
    grep -E 'ERROR: |SUMMARY: ' "$plog" | sort | uniq -c | head -n 20 >&2 || true
    exit 1
fi
echo "fuzz: no faults"
