#!/bin/bash
# SPDX-License-Identifier: MIT
# Fetches a Debian source package, unpacked with Debian's patches applied,
# into DEST/PACKAGE-UPSTREAM_VERSION. Tries the versions the archive lists
# that match PATTERN, newest first: the newest security upload's files are
# sometimes missing from the mirror. Prints the unpacked directory.
#
#   debian-source.sh PACKAGE PATTERN DEST     e.g. tiff '4.5.*' build/_deps/src
set -euo pipefail

package=$1 pattern=$2 dest=$3
mkdir -p "$dest"
dest=$(cd "$dest" && pwd)

# A tree fetched before is reused as it is: no network needed.
marker="$dest/$package.version"
if [ -f "$marker" ]; then
    read -r version dir <"$marker"
    if [ -d "$dest/$dir" ]; then
        echo "$dest/$dir"
        exit 0
    fi
fi

newest_first() {
    local sorted=() v i
    for v in "$@"; do
        i=0
        while [ $i -lt ${#sorted[@]} ] && dpkg --compare-versions "${sorted[$i]}" gt "$v"; do
            i=$((i + 1))
        done
        sorted=("${sorted[@]:0:$i}" "$v" "${sorted[@]:$i}")
    done
    printf '%s\n' "${sorted[@]}"
}

mapfile -t listed < <(apt-cache showsrc "$package" 2>/dev/null | sed -n 's/^Version: //p' | sort -u)
candidates=()
for v in "${listed[@]}"; do
    upstream=${v#*:}
    upstream=${upstream%-*}
    # shellcheck disable=SC2254
    case $upstream in $pattern) candidates+=("$v") ;; esac
done
if [ ${#candidates[@]} -eq 0 ]; then
    echo "debian-source: no source of $package matching $pattern; is there a deb-src entry" \
        "and has apt-get update run? (scripts/setup.sh does both)" >&2
    exit 1
fi

for version in $(newest_first "${candidates[@]}"); do
    work=$(mktemp -d "$dest/.fetch-$package.XXXXXX")
    if (cd "$work" && apt-get source -q "$package=$version") >"$work.log" 2>&1; then
        dir=$(cd "$work" && find . -mindepth 1 -maxdepth 1 -type d -printf '%f\n' | head -n1)
        # Quilt packages must come with their patches applied.
        if [ -s "$work/$dir/debian/patches/series" ] && [ ! -s "$work/$dir/.pc/applied-patches" ]; then
            echo "debian-source: $package $version unpacked without its patches" >&2
            exit 1
        fi
        rm -rf "${dest:?}/$dir"
        mv "$work/$dir" "$dest/$dir"
        rm -rf "$work" "$work.log"
        echo "$version $dir" >"$marker"
        echo "debian-source: $package $version" >&2
        echo "$dest/$dir"
        exit 0
    fi
    echo "debian-source: $package $version could not be fetched, trying an older one" >&2
    sed 's/^/  /' "$work.log" | grep -E '^ *(E:|Err)' >&2 || true
    rm -rf "$work" "$work.log"
done
echo "debian-source: no version of $package could be fetched" >&2
exit 1
