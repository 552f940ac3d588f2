#!/bin/bash
# SPDX-License-Identifier: MIT
# spdx_check.sh on small trees of one file each: which files it holds to
# the licence line and which it leaves alone.
# Usage: spdx_check_test.sh SPDX_CHECK
set -uo pipefail
check=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
line='SPDX-License-Identifier: MIT'

# expected status | file name | content (printf format)
cases=(
    "0|a.cpp|// $line\nint x;\n"
    "1|a.cpp|int x;\n"
    "1|a.h|// The header.\n// $line\n"
    "0|run.sh|#!/bin/bash\n# $line\necho\n"
    "1|run.sh|#!/bin/bash\necho\n"
    "1|tool|#!/usr/bin/env python3\nprint()\n"
    "0|CMakeLists.txt|# $line\nproject(x)\n"
    "1|x.cmake|set(a b)\n"
    "0|vellum.def|; $line\nEXPORTS\n"
    "0|README.md|# Title\n"
    "0|CMakePresets.json|{}\n"
    "0|LICENSE|MIT License\n"
    "0|empty.txt|"
    "0|picture.png|\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR\x00"
)
for entry in "${cases[@]}"; do
    IFS='|' read -r expected name content <<<"$entry"
    tree=$work/tree
    rm -rf "$tree" && mkdir -p "$tree"
    # shellcheck disable=SC2059
    printf "$content" >"$tree/$name"
    "$check" "$tree" >/dev/null 2>&1
    status=$?
    if [ $status -ne "$expected" ]; then
        echo "FAIL: $name with $(printf '%q' "$content"): status $status, expected $expected" >&2
        failures=$((failures + 1))
    fi
done
[ $failures -eq 0 ] && echo "spdx_check_test: ${#cases[@]} cases as expected"
exit $((failures > 0))
