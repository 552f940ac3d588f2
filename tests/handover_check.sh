#!/bin/bash
# SPDX-License-Identifier: MIT
# `vellum thumbnail` hands files without a preview it can show to the
# desktop's other thumbnailer for EPS (here a stand-in that records how it
# was run), and only those; --strict hands nothing on.
# Usage: handover_check.sh HOST FIXTURES WORKDIR
set -uo pipefail
host=$1; fixtures=$2; work=$3
rm -rf "$work" && mkdir -p "$work/bin" "$work/data/thumbnailers" "$work/home" "$work/out"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

"$fixtures" previews "$work" >/dev/null || fail "fixtures previews"
"$fixtures" sample "$work/tiff.eps" || fail "fixtures sample"
# The stand-in writes a PNG of its own and notes its arguments.
cat >"$work/bin/stand-in-thumbnailer" <<EOF
#!/bin/bash
printf '%s\n' "\$*" "\${VELLUM_HANDED_OVER:-unset}" >>"$work/calls"
[ -n "\${STAND_IN_FAILS:-}" ] && exit 3
cp "$work/stand-in.png" "\${@: -1}"
EOF
chmod +x "$work/bin/stand-in-thumbnailer"
"$host" thumbnail -s 16 "$work/tiff.eps" "$work/stand-in.png" || fail "a stand-in picture"
printf '[Thumbnailer Entry]\nTryExec=stand-in-thumbnailer\nExec=stand-in-thumbnailer -s %%s %%u %%i %%o\nMimeType=image/x-eps;\n' \
    >"$work/data/thumbnailers/stand-in.thumbnailer"
# Vellum's own entry where the desktop looks is never handed to.
printf '[Thumbnailer Entry]\nExec=vellum thumbnail -s %%s %%i %%o\nMimeType=image/x-eps;\n' \
    >"$work/data/thumbnailers/vellum.thumbnailer"
export PATH="$work/bin:$PATH" XDG_DATA_HOME="$work/home" XDG_DATA_DIRS="$work/data"
unset VELLUM_HANDED_OVER

thumb() {  # thumb OUTPUT ARGS...: runs vellum, sets status and said
    local out=$1; shift
    rm -f "$work/calls" "$out"
    said=$("$host" thumbnail "$@" 2>&1 >/dev/null); status=$?
}

for file in "$work"/none/*.eps; do
    name=$(basename "$file")
    out="$work/out/$name.png"
    thumb "$out" -s 128 "$file" "$out"
    [ $status -eq 0 ] || fail "$name: handed over, exit $status: $said"
    cmp -s "$out" "$work/stand-in.png" || fail "$name: not the stand-in's picture"
    expected=$(printf '%s\n' "-s 128 file://$file $file $out" 1)
    [ "$(cat "$work/calls" 2>/dev/null)" = "$expected" ] || fail "$name: the stand-in ran as: $(cat "$work/calls" 2>/dev/null)"

    thumb "$out" --strict -s 128 "$file" "$out"
    [ $status -eq 1 ] || fail "$name: --strict exits $status"
    [ -e "$work/calls" ] && fail "$name: --strict handed it over"
    [ -e "$out" ] && fail "$name: --strict left an output"
    [ -n "$said" ] || fail "$name: --strict says nothing"

    STAND_IN_FAILS=1 thumb "$out" "$file" "$out"
    [ $status -eq 1 ] || fail "$name: a failing stand-in gives exit $status"
    case $said in *"handed to $work/data/thumbnailers/stand-in.thumbnailer, which failed (exit 3)"*) ;;
        *) fail "$name: a failing stand-in is reported as: $said" ;; esac

    VELLUM_HANDED_OVER=1 thumb "$out" "$file" "$out"
    [ $status -eq 1 ] && [ ! -e "$work/calls" ] || fail "$name: a vellum started by a hand-over handed it on"
done

for file in "$work"/shown/*.eps "$work/tiff.eps"; do
    name=$(basename "$file")
    out="$work/out/$name.png"
    thumb "$out" "$file" "$out"
    [ $status -eq 0 ] || fail "$name: exit $status: $said"
    [ -e "$work/calls" ] && fail "$name: has a preview, yet was handed over"
    cmp -s "$out" "$work/stand-in.png" && fail "$name: the stand-in's picture"
done

# A batch hands over file by file, in strict mode not at all.
rm -f "$work/calls"
"$host" thumbnail -j 4 "$work"/none/*.eps "$work"/shown/*.eps -o "$work/out/batch/" >/dev/null 2>&1 ||
    fail "a batch with hand-overs fails"
[ "$(grep -c -- '^-s' "$work/calls" 2>/dev/null)" = "$(ls "$work"/none/*.eps | wc -l)" ] || fail "a batch handed over: $(cat "$work/calls")"
rm -f "$work/calls"
"$host" thumbnail --strict "$work"/none/*.eps "$work"/shown/*.eps -o "$work/out/strict/" >/dev/null 2>&1 &&
    fail "a strict batch with files without preview exits 0"
[ -e "$work/calls" ] && fail "a strict batch handed over"
[ "$(ls "$work/out/strict" | wc -l)" = "$(ls "$work"/shown/*.eps | wc -l)" ] || fail "a strict batch wrote $(ls "$work/out/strict")"

# No other thumbnailer: the failure as without the hand-over.
rm "$work/data/thumbnailers/stand-in.thumbnailer"
thumb "$work/out/x.png" "$work/none/plain.eps" "$work/out/x.png"
[ $status -eq 1 ] && [ "$said" = "$work/none/plain.eps: open: QXR_ERR_FORMAT (-6)" ] || fail "with no other thumbnailer: exit $status, $said"

echo "handover-check: $([ $failures -eq 0 ] && echo "all good" || echo "$failures failures")"
[ $failures -eq 0 ]
