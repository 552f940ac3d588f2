#!/bin/bash
# SPDX-License-Identifier: MIT
# Every file of ours names its licence on its first line (after any shebang):
# sources, headers, build files, scripts, data with a comment syntax. Left
# out are what has no comments (JSON, Markdown, plain text, the licence text
# itself) and binary files. Files not yet committed count too, so a new file is caught
# before it lands.
# Usage: spdx_check.sh SOURCE_DIR
set -euo pipefail
cd "$1"

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    list() { git ls-files -z --cached --others --exclude-standard; }
else
    list() { find . -path ./build -prune -o -path './build-*' -prune -o -path ./.git -prune \
        -o -type f -printf '%P\0'; }
fi

missing=0
while IFS= read -r -d '' f; do
    [ -f "$f" ] || continue # deleted from the work tree but not yet from the index
    case "$f" in
        LICENSE | *.md | *.json) continue ;;
        packaging/windows/README.txt.in) continue ;; # plain text for a Windows user
    esac
    [ -s "$f" ] || continue
    grep -Iq . "$f" || continue # binary
    first=$(head -n 1 "$f")
    if [[ $first == '#!'* ]]; then
        first=$(sed -n 2p "$f")
    fi
    if [[ $first != *"SPDX-License-Identifier: MIT"* ]]; then
        echo "$f: no 'SPDX-License-Identifier: MIT' on its first line" >&2
        missing=1
    fi
done < <(list)
exit $missing
