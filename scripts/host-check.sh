#!/bin/bash
# SPDX-License-Identifier: MIT
# Drives the vellum host the way a person does, on files the fixture builder
# writes. Usage: host-check.sh WORKDIR HOST... -- FIXTURES...
# (HOST and FIXTURES are commands, e.g. "cmake/wine-run.sh build/win32/vellum.exe").
set -uo pipefail
work=$1; shift
host=(); while [ "$1" != "--" ]; do host+=("$1"); shift; done; shift
fixtures=("$@")
rm -rf "$work" && mkdir -p "$work/eps" "$work/out"
failures=0
# No other thumbnailer where the desktop looks: a file without preview fails.
mkdir -p "$work/no-thumbnailers"
export XDG_DATA_HOME="$work/no-thumbnailers" XDG_DATA_DIRS="$work/no-thumbnailers"
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

"${fixtures[@]}" catalogue "$work/eps" >/dev/null || fail "fixtures catalogue"
"${fixtures[@]}" sample "$work/sample.eps" || fail "fixtures sample"
printf 'not an eps file at all, just text\n' > "$work/bad.eps"

# info: one JSON object a line, with the interface's names.
json=$("${host[@]}" info --json "$work/sample.eps" | tr -d '\r')
expected="{\"file\": \"$work/sample.eps\", \"preview\": \"tiff\", \"pageCount\": 1, \"multiPage\": false, \"pages\": [{\"page\": 0, \"colorType\": \"rgb\", \"width\": 240, \"height\": 160, \"bitsPerSample\": 8, \"samplesPerPixel\": 3, \"colorModel\": \"RGB\"}]}"
[ "$json" = "$expected" ] || fail "info --json: $json"
json=$("${host[@]}" info --json "$work/bad.eps" 2>/dev/null | tr -d '\r'); status=$?
[ "$json" = "{\"file\": \"$work/bad.eps\", \"preview\": \"none\", \"error\": {\"operation\": \"open\", \"name\": \"QXR_ERR_FORMAT\", \"code\": -6, \"message\": \"not an EPS file\"}}" ] || fail "info --json of a bad file: $json"
"${host[@]}" info --json "$work/bad.eps" >/dev/null 2>&1 && fail "info of a bad file exits 0"

# Errors: one line naming the file, what happened in words, the operation
# and the code.
line=$("${host[@]}" decode "$work/bad.eps" -o "$work/out/bad.bmp" 2>&1 >/dev/null | tr -d '\r')
[ "$line" = "$work/bad.eps: not an EPS file (open: QXR_ERR_FORMAT, -6)" ] || fail "error line: $line"
line=$("${host[@]}" decode "$work/sample.eps" --page 3 -o "$work/out/x.bmp" 2>&1 >/dev/null | tr -d '\r')
[ "$line" = "$work/sample.eps: page 3 asked for; the preview has 1 (page: QXR_ERR_PAGE, -9)" ] || fail "page error line: $line"

# decode: a standard BMP any reader opens.
"${host[@]}" decode "$work/sample.eps" -o "$work/out/sample.bmp" >/dev/null || fail "decode sample"
if command -v identify >/dev/null; then
    got=$(identify -format '%m %w %h' "$work/out/sample.bmp" 2>&1)
    [ "${got#BMP3}" = " 240 160" ] || [ "${got#BMP}" = " 240 160" ] || fail "identify: $got"
fi

# "-o -" writes the same bytes to standard output; a failed decode leaves an
# existing output as it was.
"${host[@]}" decode "$work/sample.eps" -o - > "$work/out/stdout.bmp" || fail "decode -o -"
cmp -s "$work/out/sample.bmp" "$work/out/stdout.bmp" || fail "decode -o - differs from the file"
cp "$work/out/sample.bmp" "$work/out/kept.bmp"
"${host[@]}" decode "$work/bad.eps" -o "$work/out/kept.bmp" >/dev/null 2>&1 && fail "decode of a bad file exits 0"
cmp -s "$work/out/sample.bmp" "$work/out/kept.bmp" || fail "a failed decode changed an existing output"
ls -a "$work/out" | grep -q '\.tmp$' && fail "a temporary file was left behind"

# The whole catalogue in one batch: rows written as they come (the default)
# on several threads, whole pages, a slow host, one thread; the same bytes.
"${host[@]}" decode -j 8 "$work"/eps/*.eps -o "$work/out/rows/" >"$work/rows.txt" || fail "batch decode"
"${host[@]}" decode --whole "$work"/eps/*.eps -o "$work/out/whole/" >/dev/null || fail "batch --whole"
"${host[@]}" --chunk 333 decode "$work"/eps/*.eps -o "$work/out/chunked/" >/dev/null || fail "batch --chunk"
"${host[@]}" decode -j 1 "$work"/eps/*.eps -o "$work/out/one/" >"$work/one.txt" || fail "batch -j 1"
for bmp in "$work"/out/whole/*.bmp; do
    name=$(basename "$bmp")
    cmp -s "$bmp" "$work/out/rows/$name" || fail "rows differ from --whole for $name"
    cmp -s "$bmp" "$work/out/chunked/$name" || fail "--chunk differs for $name"
    cmp -s "$bmp" "$work/out/one/$name" || fail "-j 1 differs for $name"
done
[ "$(sed 's|/out/rows/|/out/one/|' "$work/rows.txt")" = "$(cat "$work/one.txt")" ] || fail "-j 8 reports otherwise than -j 1"
# A file still arriving (--trickle): a few bytes per request, failed
# operations retried; the very BMPs and JSON of a host that had it whole.
# The streamed files put each directory before its pixels, so pages are
# described and decoded while their strips are still on their way.
mkdir -p "$work/streamed"
"${fixtures[@]}" streamed "$work/streamed" >/dev/null || fail "fixtures streamed"
"${host[@]}" decode --whole "$work"/streamed/*.eps -o "$work/out/streamed/" >/dev/null || fail "batch of streamed files"
for n in 7 400; do
    "${host[@]}" --trickle $n decode --whole "$work"/streamed/*.eps -o "$work/out/trickle$n/" >/dev/null || fail "batch --trickle $n --whole"
    "${host[@]}" --trickle $n decode "$work"/streamed/*.eps -o "$work/out/trickle$n-rows/" >/dev/null || fail "batch --trickle $n"
    for bmp in "$work"/out/streamed/*.bmp; do
        name=$(basename "$bmp")
        cmp -s "$bmp" "$work/out/trickle$n/$name" || fail "--trickle $n --whole differs for $name"
        cmp -s "$bmp" "$work/out/trickle$n-rows/$name" || fail "--trickle $n differs for $name"
    done
    for file in "$work/streamed/threePages.eps" "$work/sample.eps"; do
        [ "$("${host[@]}" --trickle $n info --json "$file")" = "$("${host[@]}" info --json "$file")" ] ||
            fail "--trickle $n info --json differs for $file"
    done
done
"${host[@]}" --trickle 5 decode --page 2 "$work/streamed/threePages.eps" -o "$work/out/page2.bmp" >/dev/null || fail "--trickle --page 2"
"${host[@]}" decode --page 2 "$work/streamed/threePages.eps" -o "$work/out/page2-whole.bmp" >/dev/null || fail "--page 2"
cmp -s "$work/out/page2.bmp" "$work/out/page2-whole.bmp" || fail "--trickle --page 2 differs"

# PNG: chosen by the extension or by --format, the BMP's very pixels.
"${host[@]}" decode --format png "$work"/eps/*.eps -o "$work/out/png/" >/dev/null || fail "batch --format png"
"${host[@]}" decode --whole --format png "$work"/eps/*.eps -o "$work/out/png-whole/" >/dev/null || fail "batch --whole --format png"
for png in "$work"/out/png/*.png; do
    cmp -s "$png" "$work/out/png-whole/$(basename "$png")" || fail "PNG rows differ from --whole for $(basename "$png")"
done
"${host[@]}" decode "$work/sample.eps" -o "$work/out/sample.PNG" >/dev/null || fail "decode to .PNG"
"${host[@]}" decode "$work/sample.eps" --format png -o - > "$work/out/stdout.png" || fail "decode --format png -o -"
cmp -s "$work/out/sample.PNG" "$work/out/stdout.png" || fail "PNG on standard output differs from the file"
[ "$(head -c 8 "$work/out/sample.PNG" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] || fail ".PNG is not a PNG"
"${host[@]}" decode "$work/sample.eps" --format bmp -o "$work/out/forced.png" >/dev/null || fail "decode --format bmp"
[ "$(head -c 2 "$work/out/forced.png")" = BM ] || fail "--format bmp did not override the extension"
if command -v compare >/dev/null; then
    for bmp in "$work"/out/whole/*.bmp; do
        name=$(basename "$bmp" .bmp)
        differ=$(compare -metric AE "$bmp" "$work/out/png/$name.png" null: 2>&1)
        [ "$differ" = 0 ] || fail "PNG of $name differs from its BMP: $differ"
    done
fi

# thumbnail: longest side SIZE, never enlarged, nothing left behind on failure.
mkdir -p "$work/out/thumbs"
"${host[@]}" thumbnail -s 64 "$work/sample.eps" "$work/out/thumbs/sample64.png" || fail "thumbnail -s 64"
"${host[@]}" thumbnail "$work/sample.eps" "$work/out/thumbs/sample.png" || fail "thumbnail"
"${host[@]}" --trickle 50 thumbnail "$work/streamed/threePages.eps" "$work/out/thumbs/trickled.png" || fail "--trickle thumbnail"
"${host[@]}" thumbnail "$work/streamed/threePages.eps" "$work/out/thumbs/whole.png" || fail "thumbnail of three pages"
cmp -s "$work/out/thumbs/trickled.png" "$work/out/thumbs/whole.png" || fail "--trickle thumbnail differs"
if command -v identify >/dev/null; then
    got=$(identify -format '%m %w %h' "$work/out/thumbs/sample64.png" 2>&1)
    [ "$got" = "PNG 64 43" ] || fail "thumbnail -s 64 of 240 x 160: $got"
    got=$(identify -format '%m %w %h' "$work/out/thumbs/sample.png" 2>&1)
    [ "$got" = "PNG 240 160" ] || fail "thumbnail enlarged or changed 240 x 160: $got"
fi
line=$("${host[@]}" thumbnail "$work/bad.eps" "$work/out/thumbs/bad.png" 2>&1 >/dev/null | tr -d '\r'); status=$?
[ "$line" = "$work/bad.eps: not an EPS file (open: QXR_ERR_FORMAT, -6)" ] || fail "thumbnail error line: $line"
"${host[@]}" thumbnail "$work/bad.eps" "$work/out/thumbs/bad.png" >/dev/null 2>&1 && fail "thumbnail of a bad file exits 0"
[ -e "$work/out/thumbs/bad.png" ] && fail "a failed thumbnail left its output"
: > "$work/empty.eps"
cp "$work/out/thumbs/sample.png" "$work/out/thumbs/kept.png"
"${host[@]}" thumbnail "$work/empty.eps" "$work/out/thumbs/kept.png" >/dev/null 2>&1 && fail "thumbnail of an empty file exits 0"
cmp -s "$work/out/thumbs/sample.png" "$work/out/thumbs/kept.png" || fail "a failed thumbnail changed an existing output"
ls -a "$work/out/thumbs" | grep -q '\.tmp$' && fail "a thumbnail left a temporary file"
for eps in "$work"/eps/*.eps; do
    name=$(basename "$eps" .eps)
    "${host[@]}" thumbnail -s 16 "$eps" "$work/out/thumbs/$name.png" >/dev/null || fail "thumbnail of $name"
    if command -v identify >/dev/null; then
        got=$(identify -format '%w %h' "$work/out/thumbs/$name.png" 2>&1)
        case "$got" in "16 "*|*" 16") ;; *) fail "thumbnail of $name is $got" ;; esac
    fi
done

# Thumbnails in a batch, on several threads or one: the very files made one
# by one; failures on their own lines in the files' order.
"${host[@]}" thumbnail -s 16 -j 4 "$work"/eps/*.eps -o "$work/out/thumbs-j4/" >/dev/null || fail "thumbnail batch -j 4"
"${host[@]}" thumbnail -s 16 -j 1 "$work"/eps/*.eps -o "$work/out/thumbs-j1/" >/dev/null || fail "thumbnail batch -j 1"
for eps in "$work"/eps/*.eps; do
    name=$(basename "$eps" .eps)
    cmp -s "$work/out/thumbs/$name.png" "$work/out/thumbs-j4/$name.png" || fail "thumbnail batch -j 4 differs for $name"
    cmp -s "$work/out/thumbs/$name.png" "$work/out/thumbs-j1/$name.png" || fail "thumbnail batch -j 1 differs for $name"
done
lines=$("${host[@]}" thumbnail -j 4 "$work/bad.eps" "$work/sample.eps" "$work/empty.eps" -o "$work/out/thumbs-mixed/" 2>&1 >/dev/null | tr -d '\r'); status=$?
[ $status -ne 0 ] || fail "a thumbnail batch with failures exits 0"
[ "$lines" = "$work/bad.eps: not an EPS file (open: QXR_ERR_FORMAT, -6)
$work/empty.eps: the file is empty (open: QXR_ERR_FORMAT, -6)
3 files: 1 written, 2 failed ($work/bad.eps, $work/empty.eps)" ] || fail "thumbnail batch error lines: $lines"
cmp -s "$work/out/thumbs-mixed/sample.png" "$work/out/thumbs/sample.png" || fail "the good file of a failed thumbnail batch"

# Thumbnails of files other programs wrote: sizes, no enlargement, and a file
# without a preview leaves nothing.
real="$(cd "$(dirname "$0")/.." && pwd)/../shared/fixtures/real"
if [ -d "$real" ] && command -v identify >/dev/null; then
    while read -r file size expected; do
        [ -f "$real/$file" ] || continue
        out="$work/out/thumbs/real-$file.png"
        "${host[@]}" thumbnail -s "$size" "$real/$file" "$out" >/dev/null || fail "thumbnail of $file"
        got=$(identify -format '%w %h' "$out" 2>&1)
        [ "$got" = "$expected" ] || fail "thumbnail -s $size of $file is $got, not $expected"
    done <<'SIZES'
pillow-1.eps 256 72 48
pillow-1.eps 32 32 21
pillow-binary_preview_map.eps 256 213 256
pillow-illu10_preview.eps 256 42 256
pillow-illuCS6_preview.eps 128 21 128
pillow-truncated_postscript.eps 100 83 100
SIZES
    if [ -f "$real/pillow-illu10_no_preview.eps" ]; then
        line=$("${host[@]}" thumbnail "$real/pillow-illu10_no_preview.eps" "$work/out/thumbs/none.png" 2>&1 >/dev/null | tr -d '\r')
        [ "$line" = "$real/pillow-illu10_no_preview.eps: PostScript without any preview (open: QXR_ERR_FORMAT, -6)" ] || fail "thumbnail of a file without preview: $line"
        [ -e "$work/out/thumbs/none.png" ] && fail "a file without preview left a thumbnail"
    fi
fi

count=$(ls "$work"/out/whole/*.bmp 2>/dev/null | wc -l)
[ "$count" -ge 60 ] || fail "only $count BMP files from the catalogue"

# A batch with failures: each reported on its own line in the files' order,
# the good files written, and the exit status says so.
cp "$work/bad.eps" "$work/bad2.eps"
lines=$("${host[@]}" decode -j 4 "$work/bad.eps" "$work/sample.eps" "$work/bad2.eps" -o "$work/out/mixed/" 2>&1 >/dev/null | tr -d '\r'); status=$?
[ $status -ne 0 ] || fail "a batch with failures exits 0"
[ "$lines" = "$work/bad.eps: not an EPS file (open: QXR_ERR_FORMAT, -6)
$work/bad2.eps: not an EPS file (open: QXR_ERR_FORMAT, -6)
3 files: 1 written, 2 failed ($work/bad.eps, $work/bad2.eps)" ] || fail "batch error lines: $lines"
cmp -s "$work/out/mixed/sample.bmp" "$work/out/sample.bmp" || fail "the good file of a failed batch"

# Every failure in words, the same from decode, info and thumbnail: files
# that are no EPS files, PostScript with nothing to show, headers that lie,
# previews cut short or damaged.
mkdir -p "$work/words"
"${fixtures[@]}" previews "$work/previews" >/dev/null || fail "fixtures previews"
printf '%%PDF-1.4\n%%\xe2\xe3\n1 0 obj\n' > "$work/words/doc.pdf"
cp "$work/out/thumbs/sample.png" "$work/words/picture.png"
printf '%%!PS-Adobe-3.0 EPSF-3.0\n%%%%BoundingBox: 0 0 10 10\nshowpage\n' > "$work/words/plain.eps"
cp "$work/previews/none/metafile-only.eps" "$work/words/metafile.eps"
: > "$work/words/empty.eps"
# The TIFF section's offset and length from the header (little-endian).
tiff_at=$(od -An -tu4 -j20 -N4 "$work/sample.eps" | tr -d ' ')
tiff_length=$(od -An -tu4 -j24 -N4 "$work/sample.eps" | tr -d ' ')
size=$(wc -c <"$work/sample.eps")
cp "$work/sample.eps" "$work/words/past.eps"
printf '\x00\x00\x10\x00' | dd of="$work/words/past.eps" bs=1 seek=20 conv=notrunc 2>/dev/null
cp "$work/sample.eps" "$work/words/damaged.eps"
printf 'XX' | dd of="$work/words/damaged.eps" bs=1 seek="$tiff_at" conv=notrunc 2>/dev/null
head -c $((tiff_at + tiff_length / 2)) "$work/sample.eps" > "$work/words/cut.eps"
while IFS='|' read -r file words; do
    for command in decode info thumbnail; do
        case $command in
        decode) args=(decode "$work/words/$file" -o "$work/out/words.bmp") ;;
        info) args=(info "$work/words/$file") ;;
        thumbnail) args=(thumbnail --strict "$work/words/$file" "$work/out/words.png") ;;
        esac
        line=$("${host[@]}" "${args[@]}" 2>&1 >/dev/null | tr -d '\r')
        [ "$line" = "$work/words/$file: $words (open: QXR_ERR_FORMAT, -6)" ] || fail "$command of $file: $line"
    done
done <<WORDS
doc.pdf|not an EPS file, but a PDF document
picture.png|not an EPS file, but a PNG picture
plain.eps|PostScript without any preview
metafile.eps|its only preview is a Windows Metafile, which Vellum does not draw
empty.eps|the file is empty
past.eps|the DOS-EPS header points past the end of the file: its TIFF preview at byte 1048576, and the file has $size
damaged.eps|the TIFF preview is damaged: it does not begin as a TIFF file does
cut.eps|the file is cut short: its TIFF preview should end at byte $((tiff_at + tiff_length)), and the file has $((tiff_at + tiff_length / 2))
WORDS
# A preview whose directories come first, cut in its pixels: it opens, and
# the decode says why it stopped.
streamed_size=$(wc -c <"$work/streamed/threePages.eps")
head -c $((streamed_size - 200)) "$work/streamed/threePages.eps" > "$work/words/cut-pixels.eps"
line=$("${host[@]}" decode --page 2 "$work/words/cut-pixels.eps" -o "$work/out/words.bmp" 2>&1 >/dev/null | tr -d '\r')
case $line in "$work/words/cut-pixels.eps: the file is cut short: its TIFF preview should end at byte "*" (decode-step: QXR_ERR_CORRUPT, -7)") ;;
*) fail "decode of a preview cut in its pixels: $line" ;; esac
line=$("${host[@]}" decode --page 3 "$work/streamed/threePages.eps" -o "$work/out/words.bmp" 2>&1 >/dev/null | tr -d '\r')
[ "$line" = "$work/streamed/threePages.eps: page 3 asked for; the preview has 3 (page: QXR_ERR_PAGE, -9)" ] || fail "page past three: $line"
line=$("${host[@]}" decode --page 1 "$work/previews/shown/epsi-8bit.eps" -o "$work/out/words.bmp" 2>&1 >/dev/null | tr -d '\r')
[ "$line" = "$work/previews/shown/epsi-8bit.eps: page 1 asked for; the preview has 1 (page: QXR_ERR_PAGE, -9)" ] || fail "page 1 of an EPSI preview: $line"

# info names the stored colour model beside the bitmap's colour type, and
# the preview's kind.
got=$("${host[@]}" info "$work/eps/cmyk.eps" "$work/eps/ycbcr.eps" "$work/previews/shown/epsi-8bit.eps" | tr -d '\r' | sed 's/^.*\///')
[ "$got" = "cmyk.eps: 1 page (TIFF preview)
  page 0: 37 x 11, 8 bits x 4 samples, CMYK, as rgb
ycbcr.eps: 1 page (TIFF preview)
  page 0: 37 x 11, 8 bits x 3 samples, YCbCr, as rgb
epsi-8bit.eps: 1 page (EPSI preview)
  page 0: 158 x 90, 8 bits x 1 sample, WhiteIsZero, as gray" ] || fail "info's colour models: $got"
json=$("${host[@]}" info --json "$work/words/missing.eps" 2>/dev/null | tr -d '\r')
case $json in "{\"file\": \"$work/words/missing.eps\", \"error\": {\"operation\": \"read\", \"message\": \""?*) ;; *) fail "info --json of a missing file: $json" ;; esac
json=$("${host[@]}" info --json "$work/eps/cmyk.eps" | tr -d '\r')
case $json in *'"samplesPerPixel": 4, "colorModel": "CMYK"}]}') ;; *) fail "info --json of CMYK: $json" ;; esac

# A usage error is its line and where help is; help is on standard output.
while IFS='|' read -r args said; do
    read -ra words <<<"$args"
    err=$("${host[@]}" "${words[@]}" 2>&1 >/dev/null | tr -d '\r'); status=$?
    out=$("${host[@]}" "${words[@]}" 2>/dev/null)
    [ $status -eq 2 ] && [ -z "$out" ] && [ "$err" = "$said
Try 'vellum --help'." ] || fail "vellum $args: exit $status, $err"
done <<'USAGE'
decode -x sample.eps|vellum decode: unknown option -x
decode sample.eps --page|vellum decode: --page needs a value: --page takes a page number from 0
thumbnail -s|vellum thumbnail: -s needs a value: -s takes a size from 1 to 65535
frobnicate|vellum: unknown command frobnicate
|vellum: no command given
info|vellum info: no file given
thumbnail a.eps|vellum thumbnail: give INPUT OUTPUT, or files and -o FOLDER/
help frobnicate|vellum help: no command frobnicate
plugin --chunk|vellum: --chunk needs a value
USAGE
help=$("${host[@]}" help | tr -d '\r'); status=$?
[ $status -eq 0 ] && [ "$help" = "$("${host[@]}" --help | tr -d '\r')" ] || fail "vellum help: exit $status"
for command in plugin info decode thumbnail about help; do
    help=$("${host[@]}" help $command | tr -d '\r'); status=$?
    [ $status -eq 0 ] && [ "${help#  vellum $command}" != "$help" ] || fail "vellum help $command: exit $status, $help"
    [ "$("${host[@]}" $command --help | tr -d '\r')" = "$help" ] || fail "vellum $command --help"
    [ "$("${host[@]}" $command -h "$work/sample.eps" | tr -d '\r')" = "$help" ] || fail "vellum $command -h"
done
"${host[@]}" --help | tr -d '\r' | awk 'length > 80 { bad = 1 } END { exit bad }' || fail "a help line is wider than 80 columns"

# --json: one object per file for decode and thumbnail too; the summary of
# a batch stays on standard error.
json=$("${host[@]}" decode --json "$work/sample.eps" "$work/bad.eps" -o "$work/out/json/" 2>"$work/json-err.txt" | tr -d '\r')
[ "$json" = "{\"file\": \"$work/sample.eps\", \"output\": \"$work/out/json/sample.bmp\", \"written\": true}
{\"file\": \"$work/bad.eps\", \"output\": \"$work/out/json/bad.bmp\", \"written\": false, \"error\": {\"operation\": \"open\", \"name\": \"QXR_ERR_FORMAT\", \"code\": -6, \"message\": \"not an EPS file\"}}" ] || fail "decode --json: $json"
[ "$(tr -d '\r' <"$work/json-err.txt")" = "2 files: 1 written, 1 failed ($work/bad.eps)" ] || fail "decode --json's summary: $(cat "$work/json-err.txt")"
json=$("${host[@]}" thumbnail --json -j 2 "$work/words/plain.eps" "$work/sample.eps" --strict -o "$work/out/json-thumbs/" 2>/dev/null | tr -d '\r')
[ "$json" = "{\"file\": \"$work/words/plain.eps\", \"output\": \"$work/out/json-thumbs/plain.png\", \"written\": false, \"error\": {\"operation\": \"open\", \"name\": \"QXR_ERR_FORMAT\", \"code\": -6, \"message\": \"PostScript without any preview\"}}
{\"file\": \"$work/sample.eps\", \"output\": \"$work/out/json-thumbs/sample.png\", \"written\": true}" ] || fail "thumbnail --json of a batch: $json"
json=$("${host[@]}" thumbnail --json "$work/sample.eps" "$work/out/json-one.png" 2>&1 | tr -d '\r')
[ "$json" = "{\"file\": \"$work/sample.eps\", \"output\": \"$work/out/json-one.png\", \"written\": true}" ] || fail "thumbnail --json: $json"

# vellum about where there is no dialog to show (Linux): the dialog's text.
if [ ${#host[@]} -eq 1 ]; then
    about=$("${host[@]}" about); status=$?
    [ $status -eq 0 ] && [ "$(head -2 <<<"$about")" = "The About dialog is the Windows plug-in's (vellum.dll). It reads:
  About VELLUM" ] || fail "vellum about: exit $status, $about"
fi

# Any file name, in and out, and standard input.
name="p\xc3\xa4ge \xe6\x97\xa5\xe6\x9c\xac"
name=$(printf "$name")
cp "$work/sample.eps" "$work/$name.eps"
"${host[@]}" decode "$work/$name.eps" -o "$work/out/$name.bmp" >/dev/null || fail "decode of a UTF-8 name"
cmp -s "$work/out/$name.bmp" "$work/out/sample.bmp" || fail "output of a UTF-8 name"
"${host[@]}" decode "$work/$name.eps" -o "$work/out/$name/" >/dev/null || fail "decode into a UTF-8 folder"
cmp -s "$work/out/$name/$name.bmp" "$work/out/sample.bmp" || fail "output in a UTF-8 folder"
json=$("${host[@]}" info --json "$work/$name.eps" | tr -d '\r')
[ "${json#\{\"file\": \"$work/$name.eps\", \"preview\": \"tiff\", \"pageCount\": 1}" != "$json" ] || fail "info of a UTF-8 name: $json"
"${host[@]}" decode - -o "$work/out/stdin.bmp" <"$work/sample.eps" >/dev/null || fail "decode of standard input"
cmp -s "$work/out/stdin.bmp" "$work/out/sample.bmp" || fail "output of standard input"

# Outputs that would destroy data are refused before anything is written:
# over an input (by identity, whatever the spelling), or over each other.
cp "$work/sample.eps" "$work/keep.eps"
line=$("${host[@]}" decode "$work/keep.eps" --format bmp -o "$work/./keep.eps" 2>&1 >/dev/null | tr -d '\r'); status=$?
[ $status -ne 0 ] || fail "an output over its input exits 0"
[ "$line" = "vellum decode: $work/keep.eps would write over the input $work/keep.eps; nothing written" ] || fail "output over its input: $line"
cmp -s "$work/keep.eps" "$work/sample.eps" || fail "the input was written over"
mkdir -p "$work/a" "$work/b"
cp "$work/sample.eps" "$work/a/x.eps"
cp "$work/sample.eps" "$work/b/x.eps"
line=$("${host[@]}" decode "$work/sample.eps" "$work/a/x.eps" "$work/b/x.eps" -o "$work/out/clash/" 2>&1 >/dev/null | tr -d '\r'); status=$?
[ $status -ne 0 ] || fail "colliding outputs exit 0"
[ "$line" = "vellum decode: $work/a/x.eps and $work/b/x.eps would both be written to $work/out/clash/x.bmp; nothing written" ] || fail "colliding outputs: $line"
[ -e "$work/out/clash" ] && fail "a refused batch wrote something"

# The program and its plug-in in a folder of any name: found beside the
# program, and by --plugin.
exe=${host[${#host[@]}-1]}
runner=("${host[@]:0:${#host[@]}-1}")
plugin_file=$(cd "$(dirname "$exe")" && ls vellum.dll libvellum.so 2>/dev/null | head -1)
mkdir -p "$work/$name bin"
cp "$exe" "$(dirname "$exe")/$plugin_file" "$work/$name bin/"
# On Linux both reach the stand-in for the system DLLs beside them ($ORIGIN).
platform=$(dirname "$exe")/libvellum_platform.so
[ ! -e "$platform" ] || cp "$platform" "$work/$name bin/"
moved=("${runner[@]}" "$work/$name bin/$(basename "$exe")")
"${moved[@]}" plugin >/dev/null || fail "the plug-in beside a program in a folder of a UTF-8 name"
"${host[@]}" --plugin "$work/$name bin/$plugin_file" plugin >/dev/null || fail "--plugin with a UTF-8 name"

# Interrupted while writing (native only: Wine does not pass on SIGINT): the
# output in progress is removed and an existing file stays as it was.
"${fixtures[@]}" large "$work/large.eps" || fail "fixtures large"
if [ ${#host[@]} -eq 1 ]; then
    mkdir -p "$work/out/stop"
    cp "$work/out/sample.bmp" "$work/out/stop/large.bmp"
    "${host[@]}" decode "$work/large.eps" -o "$work/out/stop/large.bmp" >/dev/null 2>&1 &
    pid=$!
    # Held still as soon as its temporary appears, so the signal lands mid-decode.
    # A counted loop polls at once; $(seq N) would first build N words, long
    # enough on a busy machine for the whole decode to be over.
    for ((poll = 0; poll < 20000; poll++)); do compgen -G "$work/out/stop/.large.bmp.*" >/dev/null && break; done
    kill -STOP $pid
    kill -INT $pid
    kill -CONT $pid
    wait $pid; status=$?
    [ $status -eq 130 ] || fail "an interrupted decode exits $status"
    cmp -s "$work/out/stop/large.bmp" "$work/out/sample.bmp" || fail "an interrupted decode changed the existing output"
    [ "$(ls -A "$work/out/stop")" = large.bmp ] || fail "an interrupted decode left $(ls -A "$work/out/stop")"
fi

# The input cut short by another program while it is mapped and decoded:
# that file fails with its own line, and nothing is written for it. The
# host is held still from when its temporary appears until the cut is made
# (under Wine, the process that holds the temporary open).
cp "$work/large.eps" "$work/shrinks.eps"
mkdir -p "$work/out/shrunk"
"${host[@]}" decode "$work/shrinks.eps" -o "$work/out/shrunk/shrinks.bmp" >/dev/null 2>"$work/shrunk.txt" &
pid=$!
for ((poll = 0; poll < 200000; poll++)); do compgen -G "$work/out/shrunk/.shrinks.bmp.*" >/dev/null && break; done
held=$pid
if [ ${#host[@]} -gt 1 ]; then
    held=
    for p in $(fuser "$work"/out/shrunk/.shrinks.bmp.* 2>/dev/null); do
        tr '\0' ' ' </proc/$p/cmdline | grep -q vellum && held="$held $p"
    done
fi
for p in $held; do kill -STOP $p; done
truncate -s 100000 "$work/shrinks.eps"
for p in $held; do kill -CONT $p; done
wait $pid; status=$?
[ $status -eq 1 ] || fail "a decode of a file cut short exits $status"
line=$(tr -d '\r' <"$work/shrunk.txt")
[ "$line" = "$work/shrinks.eps: read: the file became shorter while it was read" ] || fail "file cut short: $line"
[ -z "$(ls -A "$work/out/shrunk")" ] || fail "a decode of a file cut short left $(ls -A "$work/out/shrunk")"

# A folder given as input gets the system's word for it (Windows' own on
# Windows, not the C runtime's).
line=$("${host[@]}" decode "$work/eps" -o "$work/out/folder.bmp" 2>&1 >/dev/null | tr -d '\r')
folder_text="Is a directory"
[ ${#host[@]} -gt 1 ] && folder_text="An operation is not supported on a directory."
[ "$line" = "$work/eps: read: $folder_text" ] || fail "folder as input: $line"

[ $failures -eq 0 ] && echo "host-check: all good ($count catalogue files)"
exit $((failures > 0))
