#!/bin/bash
# SPDX-License-Identifier: MIT
# The previews the host reads itself (EPSI, Photoshop's thumbnail) through
# info, decode and thumbnail; and `vellum thumbnail` handing files without a
# preview it can show to the desktop's other thumbnailer for EPS (here a
# stand-in that records how it was run), and only those; --strict hands
# nothing on. vellum.exe, which has no desktop to hand files to, fails them.
# Usage: preview_check.sh WORKDIR HOST... -- FIXTURES...
# (HOST and FIXTURES are commands, e.g. "cmake/wine-run.sh build/win32/vellum.exe").
set -uo pipefail
work=$1; shift
host=(); while [ "$1" != "--" ]; do host+=("$1"); shift; done; shift
fixtures=("$@")
windows=
case "${host[*]}" in *.exe*) windows=yes ;; esac
rm -rf "$work" && mkdir -p "$work/bin" "$work/data/thumbnailers" "$work/home" "$work/out"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

"${fixtures[@]}" previews "$work" >/dev/null || fail "fixtures previews"
"${fixtures[@]}" sample "$work/tiff.eps" || fail "fixtures sample"
# A file Vellum renders itself is never handed over: these lose their
# bounding box (byte for byte), so that the hand-over is what shows them.
# The rendering has checks of its own (render_test, render_check.sh).
for file in "$work"/none/*.eps; do
    perl -pi -e 's/%%BoundingBox:/%%BoundingBax:/g' "$file"
done
# The stand-in writes a PNG of its own and notes its arguments.
cat >"$work/bin/stand-in-thumbnailer" <<EOF
#!/bin/bash
printf '%s\n' "\$*" "\${VELLUM_HANDED_OVER:-unset}" >>"$work/calls"
[ -n "\${STAND_IN_FAILS:-}" ] && { echo partial >"\${@: -1}"; echo "stand-in says no" >&2; exit 3; }
[ -n "\${STAND_IN_WRITES_NOTHING:-}" ] && exit 0
[ -n "\${STAND_IN_HANGS:-}" ] && { sleep 600 & echo \$! >"$work/hung.pid"; wait; }
cp "$work/stand-in.png" "\${@: -1}"
EOF
chmod +x "$work/bin/stand-in-thumbnailer"
"${host[@]}" thumbnail -s 16 "$work/tiff.eps" "$work/stand-in.png" || fail "a stand-in picture"
printf '[Thumbnailer Entry]\nTryExec=stand-in-thumbnailer\nExec=stand-in-thumbnailer -s %%s %%u %%i %%o\nMimeType=image/x-eps;\n' \
    >"$work/data/thumbnailers/stand-in.thumbnailer"
# Vellum's own entry where the desktop looks is never handed to.
printf '[Thumbnailer Entry]\nExec=vellum thumbnail -s %%s %%i %%o\nMimeType=image/x-eps;\n' \
    >"$work/data/thumbnailers/vellum.thumbnailer"
export PATH="$work/bin:$PATH" XDG_DATA_HOME="$work/home" XDG_DATA_DIRS="$work/data"
unset VELLUM_HANDED_OVER

thumb() {  # thumb OUTPUT ARGS...: runs vellum, sets status and said
    local out=$1; shift
    rm -f "$out"
    thumb_keep "$out" "$@"
}
thumb_keep() {  # the same, an existing OUTPUT kept
    shift
    rm -f "$work/calls"
    "${host[@]}" thumbnail "$@" >/dev/null 2>"$work/said"; status=$?
    said=$(tr -d '\r' <"$work/said")
}

for file in "$work"/none/*.eps; do
    name=$(basename "$file")
    out="$work/out/$name.png"
    if [ -n "$windows" ]; then
        thumb "$out" "$file" "$out"
        [ $status -eq 1 ] && [ ! -e "$out" ] && [ ! -e "$work/calls" ] && [ -n "$said" ] ||
            fail "$name: exit $status, $said"
        continue
    fi
    thumb "$out" -s 128 "$file" "$out"
    [ $status -eq 0 ] || fail "$name: handed over, exit $status: $said"
    cmp -s "$out" "$work/stand-in.png" || fail "$name: not the stand-in's picture"
    # It writes a temporary beside the output, renamed over it once written.
    called=$(head -1 "$work/calls" 2>/dev/null)
    case $called in "-s 128 file://$file $file $work/out/."*.tmp) ;;
        *) fail "$name: the stand-in ran as: $called" ;; esac
    [ "$(sed -n 2p "$work/calls")" = 1 ] || fail "$name: VELLUM_HANDED_OVER was $(sed -n 2p "$work/calls")"
    # Standard output is standard output, not a file named -.
    (cd "$work/out" && "${host[@]}" thumbnail "$file" - >"$work/out/stdout.png" 2>/dev/null) ||
        fail "$name: a hand-over to standard output fails"
    cmp -s "$work/out/stdout.png" "$work/stand-in.png" || fail "$name: standard output is not the stand-in's picture"
    [ -e "$work/out/-" ] && fail "$name: a hand-over to - made a file named -"
    # A failure keeps the old output as it was; one that wrote nothing is no success.
    echo old >"$out"
    STAND_IN_FAILS=1 thumb_keep "$out" "$file" "$out"
    [ "$(cat "$out")" = old ] || fail "$name: a failing stand-in changed the output"
    case $said in *"stand-in says no"*) fail "$name: the stand-in's words shown: $said" ;; esac
    rm -f "$out"
    STAND_IN_WRITES_NOTHING=1 thumb "$out" "$file" "$out"
    [ $status -eq 1 ] && [ ! -e "$out" ] || fail "$name: a stand-in that wrote nothing gives exit $status"
    case $said in *"which wrote no thumbnail"*) ;; *) fail "$name: a stand-in that wrote nothing: $said" ;; esac

    thumb "$out" --strict -s 128 "$file" "$out"
    [ $status -eq 1 ] || fail "$name: --strict exits $status"
    [ -e "$work/calls" ] && fail "$name: --strict handed it over"
    [ -e "$out" ] && fail "$name: --strict left an output"
    [ -n "$said" ] || fail "$name: --strict says nothing"

    # For a caller that hands the file on itself (the KDE plug-in): exit 3
    # and nothing written, unless vellum renders the page itself, confined.
    thumb "$out" --no-hand-over -s 128 "$file" "$out"
    case $status in
        3) [ ! -e "$out" ] && [ -n "$said" ] || fail "$name: --no-hand-over exits 3, wrote $out or said nothing" ;;
        0) cmp -s "$out" "$work/stand-in.png" && fail "$name: --no-hand-over gave the stand-in's picture" ;;
        *) fail "$name: --no-hand-over exits $status: $said" ;;
    esac
    [ -e "$work/calls" ] && fail "$name: --no-hand-over handed it over"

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

if [ -z "$windows" ]; then
# A hanging thumbnailer is stopped at the decoder's deadline, with all it started.
STAND_IN_HANGS=1 thumb "$work/out/hang.png" --max-pixels 16 "$work/none/plain.eps" "$work/out/hang.png"
[ $status -eq 1 ] || fail "a hanging stand-in gives exit $status"
case $said in *"which took more than 7 s and was stopped"*) ;; *) fail "a hanging stand-in: $said" ;; esac
# What the stand-in started, by its pid: gone with it.
left_running() {
    local pid
    pid=$(cat "$work/hung.pid" 2>/dev/null) || return 1
    sleep 0.2
    # A zombie no one reaps (PID 1 in a container may not) has ended.
    case $(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null | cut -c1) in
        ""|Z|X) return 1 ;;
    esac
    kill -KILL "$pid"
    return 0
}
left_running && fail "the hanging stand-in's own child was left running"
# Starts vellum thumbnail ARGS with a stand-in that hangs, in the background
# (its process in $pid), and waits until the stand-in has started.
start_hanging() {
    rm -f "$work/hung.pid"
    STAND_IN_HANGS=1 "${host[@]}" thumbnail "$@" >/dev/null 2>&1 &
    pid=$!
    for _ in $(seq 50); do [ -s "$work/hung.pid" ] && break; sleep 0.1; done
}
# SIGTERM stops a hand-over at once, with all it started, alone or in a batch.
for batch in "" "-j 2"; do
    if [ -n "$batch" ]; then
        start_hanging $batch "$work"/none/*.eps -o "$work/out/hung/"
    else
        start_hanging "$work/none/plain.eps" "$work/out/hung.png"
    fi
    kill -TERM $pid
    for _ in $(seq 20); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
    kill -0 $pid 2>/dev/null && { fail "SIGTERM did not stop a hand-over${batch:+ in a batch}"; kill -KILL $pid; }
    wait $pid
    left_running && fail "SIGTERM left the stand-in's child running${batch:+ in a batch}"
    [ -e "$work/out/hung.png" ] && fail "a stopped hand-over left an output"
done
# SIGKILL to vellum ends the hand-over's group too.
start_hanging "$work/none/plain.eps" "$work/out/hung.png"
kill -KILL $pid
wait $pid 2>/dev/null
left_running && fail "SIGKILL to vellum left the stand-in's child running"
# Only PostScript is handed on: a PNG named .eps fails with the decode's line.
cp "$work/stand-in.png" "$work/png.eps"
thumb "$work/out/png.png" "$work/png.eps" "$work/out/png.png"
[ $status -eq 1 ] && [ ! -e "$work/calls" ] && [ "$(echo "$said" | wc -l)" = 1 ] ||
    fail "a PNG named .eps: exit $status, handed over: $(cat "$work/calls" 2>/dev/null), $said"
# An empty VELLUM_HANDED_OVER or 0 is no hand-over.
for value in "" 0; do
    VELLUM_HANDED_OVER=$value thumb "$work/out/v.png" "$work/none/plain.eps" "$work/out/v.png"
    [ $status -eq 0 ] && [ -e "$work/calls" ] || fail "VELLUM_HANDED_OVER='$value' kept the hand-over off"
done
# A chain of hand-overs ends at once, whatever an entry does to the environment.
printf '[Thumbnailer Entry]\nExec=env -u VELLUM_HANDED_OVER %s thumbnail %%i %%o\nMimeType=image/x-eps;\n' \
    "$(readlink -f "${host[0]}")" >"$work/data/thumbnailers/a-chain.thumbnailer"
rm -f "$work/calls"
timeout 60 "${host[@]}" thumbnail "$work/none/plain.eps" "$work/out/chain.png" >/dev/null 2>&1
[ $? -eq 124 ] && fail "a chain of hand-overs did not end"
[ "$(grep -c -- '^-s' "$work/calls" 2>/dev/null)" = 1 ] || fail "a chain of hand-overs ran the stand-in $(grep -c -- '^-s' "$work/calls") times"
rm "$work/data/thumbnailers/a-chain.thumbnailer"
# A file on standard input is read already: nothing is handed on.
rm -f "$work/calls"
"${host[@]}" thumbnail - "$work/out/stdin.png" <"$work/none/plain.eps" >/dev/null 2>&1 && fail "standard input without preview exits 0"
[ -e "$work/calls" ] && fail "standard input was handed over"

# A batch hands over file by file, in strict mode not at all.
rm -f "$work/calls"
"${host[@]}" thumbnail -j 4 "$work"/none/*.eps "$work"/shown/*.eps -o "$work/out/batch/" >/dev/null 2>&1 ||
    fail "a batch with hand-overs fails"
[ "$(grep -c -- '^-s' "$work/calls" 2>/dev/null)" = "$(ls "$work"/none/*.eps | wc -l)" ] || fail "a batch handed over: $(cat "$work/calls")"
rm -f "$work/calls"
"${host[@]}" thumbnail --strict "$work"/none/*.eps "$work"/shown/*.eps -o "$work/out/strict/" >/dev/null 2>&1 &&
    fail "a strict batch with files without preview exits 0"
[ -e "$work/calls" ] && fail "a strict batch handed over"
[ "$(ls "$work/out/strict" | wc -l)" = "$(ls "$work"/shown/*.eps | wc -l)" ] || fail "a strict batch wrote $(ls "$work/out/strict")"
rm -f "$work/calls"
"${host[@]}" thumbnail --no-hand-over "$work"/none/*.eps "$work"/shown/*.eps -o "$work/out/kept/" >/dev/null 2>&1
status=$?
[ $status -le 1 ] || fail "a batch without hand-over exits $status"
[ -e "$work/calls" ] && fail "a batch without hand-over handed over"
fi

# info names the preview and describes it as decode writes it.
for file in "$work"/shown/*.eps; do
    name=$(basename "$file" .eps)
    json=$("${host[@]}" info --json "$file" | tr -d '\r')
    case $name in epsi*) kind=epsi ;; *) kind=photoshop ;; esac
    case $json in *"\"preview\": \"$kind\", \"pageCount\": 1,"*) ;; *) fail "$name: info --json: $json" ;; esac
    size=$(echo "$json" | sed -n 's/.*"width": \([0-9]*\), "height": \([0-9]*\).*/\1 \2/p')
    for format in bmp png; do
        "${host[@]}" decode "$file" -o "$work/out/$name.$format" >/dev/null || fail "$name: decode to $format"
        if command -v identify >/dev/null; then
            got=$(identify -format '%w %h' "$work/out/$name.$format" 2>&1)
            [ "$got" = "$size" ] || fail "$name: the $format is $got, info says $size"
        fi
    done
    "${host[@]}" decode "$file" --page 1 -o "$work/out/page1.bmp" >/dev/null 2>&1 && fail "$name: decode of page 1 exits 0"
done
# --max-pixels holds for these previews as for the plug-in's pages.
for file in "$work"/shown/*.eps; do
    name=$(basename "$file" .eps)
    for command in "decode -o $work/out/limited.bmp" "thumbnail"; do
        if [ "$command" = thumbnail ]; then
            thumb "$work/out/limited.png" --max-pixels 16 "$file" "$work/out/limited.png"
        else
            "${host[@]}" $command --max-pixels 16 "$file" >/dev/null 2>"$work/said"; status=$?
            said=$(tr -d '\r' <"$work/said")
        fi
        [ $status -eq 1 ] || fail "$name: $command --max-pixels 16 exits $status"
        case $said in *"more than the limit of 16; --max-pixels N raises it"*) ;;
            *) fail "$name: $command --max-pixels 16 says: $said" ;; esac
    done
done
[ -e "$work/out/limited.bmp" ] || [ -e "$work/out/limited.png" ] && fail "a preview over the limit left an output"
# info escapes a preview's file name as it does a TIFF file's.
if [ -z "$windows" ]; then
    forged="$work/out/"$'\e]0;title\a\e[2J\nforged'".eps"
    cp "$work/shown/epsi-8bit.eps" "$forged"
    "${host[@]}" info "$forged" >"$work/said" 2>&1
    grep -q $'\e' "$work/said" && fail "info printed an EPSI file's name raw"
    [ "$(grep -vc '^  render: ' "$work/said")" = 2 ] || fail "info of a name with a newline: $(cat -v "$work/said")"
    rm -f "$forged"
fi
json=$("${host[@]}" info --json "$work/none/metafile-only.eps" 2>/dev/null | tr -d '\r')
case $json in *'"preview": "metafile", "error"'*) ;; *) fail "info of a metafile-only file: $json" ;; esac
# A Photoshop block with no thumbnail in it fails as every other error does.
printf '%s\n' '%!PS-Adobe-3.0 EPSF-3.0' '%%BoundingBox: 0 0 10 10' '%BeginPhotoshop: 12' \
    '% 3842494D03ED000000000000' '%EndPhotoshop' 'showpage' >"$work/no-thumbnail.eps"
json=$("${host[@]}" info --json "$work/no-thumbnail.eps" | tr -d '\r')
case $json in
*'"preview": "photoshop", "error": {"operation": "preview", "name": "QXR_ERR_FORMAT", "code": -6, "message": "the Photoshop block holds no thumbnail"}}') ;;
*) fail "info --json of a Photoshop block without a thumbnail: $json" ;;
esac
# A batch on several threads, each file's preview read by its own confined child.
"${host[@]}" decode -j 4 "$work"/shown/*.eps -o "$work/out/decoded/" >/dev/null || fail "a batch decode of previews"
for file in "$work"/shown/*.eps; do
    name=$(basename "$file" .eps)
    cmp -s "$work/out/decoded/$name.bmp" "$work/out/$name.bmp" || fail "$name: the batch's BMP differs"
done
# Damaged previews are refused as a damaged TIFF is, never handed over.
for file in "$work"/damaged/*.eps; do
    name=$(basename "$file" .eps)
    rm -f "$work/calls"
    # info reads a JPEG's size from its header, and so describes the one of many scans.
    commands=("info" "decode -o $work/out/$name.bmp" "thumbnail")
    [[ $name = *scans ]] && commands=("${commands[@]:1}")
    for command in "${commands[@]}"; do
        # shellcheck disable=SC2086
        if [ "$command" = thumbnail ]; then
            "${host[@]}" thumbnail "$file" "$work/out/$name.png" >/dev/null 2>"$work/said"; status=$?
        else
            "${host[@]}" $command "$file" >/dev/null 2>"$work/said"; status=$?
        fi
        said=$(tr -d '\r' <"$work/said")
        [ $status -eq 1 ] && [ "$(echo "$said" | wc -l)" = 1 ] ||
            fail "$command of $name: exit $status, $said"
        case $said in "$file: preview: "*) ;; *) fail "$command of $name says: $said" ;; esac
    done
    [ -e "$work/calls" ] && fail "$name was handed over"
    [ -e "$work/out/$name.bmp" ] || [ -e "$work/out/$name.png" ] && fail "$name left an output"
done
# A damaged preview: one line, no output, nothing handed over.
head -c 900 "$work/shown/epsi-8bit.eps" >"$work/cut.eps"
for command in "info" "decode -o $work/out/cut.bmp" "thumbnail" ; do
    rm -f "$work/calls"
    if [ "$command" = thumbnail ]; then
        "${host[@]}" thumbnail "$work/cut.eps" "$work/out/cut.png" >/dev/null 2>"$work/said"; status=$?
    else
        "${host[@]}" $command "$work/cut.eps" >/dev/null 2>"$work/said"; status=$?
    fi
    said=$(tr -d '\r' <"$work/said")
    [ $status -eq 1 ] && [ "$said" = "$work/cut.eps: preview: the EPSI preview ends early" ] ||
        fail "$command of a cut EPSI preview: exit $status, $said"
    [ -e "$work/calls" ] && fail "$command of a cut EPSI preview handed it over"
done
[ -e "$work/out/cut.bmp" ] || [ -e "$work/out/cut.png" ] && fail "a cut EPSI preview left an output"

# EPSI previews other programs write, against Ghostscript's own drawing of
# the page at 72 dpi: epstool's 1-bit preview is that drawing exactly;
# ps2epsi's grey one differs only where it draws the edges of a thin line.
printf '%s\n' '%!PS-Adobe-3.0 EPSF-3.0' '%%BoundingBox: 0 0 300 180' '%%EndComments' \
    '0 0 1 setrgbcolor 20 20 120 120 rectfill' '0 setgray 180 40 80 100 rectfill' \
    '1 setlinewidth 10 170 moveto 290 170 lineto stroke' 'showpage' '%%EOF' >"$work/page.eps"
if command -v gs >/dev/null && command -v compare >/dev/null; then
    gs -q -dSAFER -dBATCH -dNOPAUSE -r72 -g300x180 -sDEVICE=pbmraw -sOutputFile="$work/gs.pbm" "$work/page.eps"
    gs -q -dSAFER -dBATCH -dNOPAUSE -r72 -g300x180 -sDEVICE=pgmraw -sOutputFile="$work/gs.pgm" "$work/page.eps"
    for writer in "epstool gs.pbm 0" "ps2epsi gs.pgm 1080"; do
        set -- $writer
        command -v $1 >/dev/null || { echo "preview-check: no $1"; continue; }
        if [ $1 = epstool ]; then
            epstool --quiet --add-interchange-preview "$work/page.eps" "$work/$1.eps" >/dev/null 2>&1
        else
            ps2epsi "$work/page.eps" "$work/$1.eps" >/dev/null 2>&1
        fi
        "${host[@]}" decode "$work/$1.eps" -o "$work/out/$1.png" >/dev/null || { fail "$1: decode"; continue; }
        differ=$(compare -metric AE "$work/out/$1.png" "$work/$2" null: 2>&1)
        [ "$differ" -le "$3" ] 2>/dev/null || fail "$1's preview: $differ pixels differ from Ghostscript's (at most $3 may)"
        thumb "$work/out/$1-thumb.png" -s 300 "$work/$1.eps" "$work/out/$1-thumb.png"
        [ $status -eq 0 ] && [ ! -e "$work/calls" ] || fail "$1: thumbnail exit $status, $said"
        differ=$(compare -metric AE "$work/out/$1-thumb.png" "$work/out/$1.png" null: 2>&1)
        [ "$differ" = 0 ] || fail "$1: a thumbnail of its own size differs from the decode in $differ pixels"
    done
else
    echo "preview-check: no Ghostscript or ImageMagick; other writers' EPSI not checked"
fi

# No other thumbnailer: the failure as without the hand-over.
rm "$work/data/thumbnailers/stand-in.thumbnailer"
thumb "$work/out/x.png" "$work/none/plain.eps" "$work/out/x.png"
expected="$work/none/plain.eps: PostScript without any preview (open: QXR_ERR_FORMAT, -6)"
[ -z "$windows" ] && expected="$work/none/plain.eps: render: it has no %%BoundingBox, so the page's size is not known"
[ $status -eq 1 ] && [ "$said" = "$expected" ] || fail "with no other thumbnailer: exit $status, $said"

echo "preview-check: $([ $failures -eq 0 ] && echo "all good" || echo "$failures failures")"
[ $failures -eq 0 ]
