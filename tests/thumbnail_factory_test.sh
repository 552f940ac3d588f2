#!/bin/bash
# SPDX-License-Identifier: MIT
# GNOME's own thumbnail factory makes thumbnails with the installed vellum, as
# a file manager does (tests/thumbnail_factory.py says what is checked): with
# vellum's entry alone, with evince's after it (files without a preview are
# rendered by vellum, confined, or where it cannot crop the page, evince's),
# and with a strict copy of vellum's entry in the user's folder, as the man
# page tells users to make one.
# Usage: thumbnail_factory_test.sh BUILD_DIR [PACKAGE.deb]
# It installs the package, or else the build folder (tests/install_vellum.sh).
# The factory runs thumbnailers inside bubblewrap, which shows them /usr and
# little else, so either needs root; without it the test is skipped (exit 77).
set -uo pipefail
build=$(cd "$1" && pwd); deb=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
if [ "$(id -u)" -ne 0 ]; then
    echo "factory: skipped, installing under /usr needs root"
    exit 77
fi

tag=factory
. "$here/install_vellum.sh"
entry=$share/thumbnailers/vellum.thumbnailer

# Our entry first where the factory looks, and a home of its own for the cache.
mkdir -p "$work/home" "$work/data/thumbnailers" "$work/eps" "$work/bad" "$work/out" "$work/previews"
cp "$entry" "$work/data/thumbnailers/"

"$build/vellum_fixtures" catalogue "$work/eps" >/dev/null || { echo "FAIL: fixtures" >&2; exit 1; }
"$build/vellum_fixtures" previews "$work/previews" >/dev/null || { echo "FAIL: fixtures" >&2; exit 1; }
good=("$work/eps" "$work/previews/shown")
real=$here/../../shared/fixtures/real
bad=("$work/bad/empty.eps" "$work/bad/cut-short.eps" "$work/bad/garbled-tiff.eps")
# Without a preview vellum shows: rendered, confined; or, where vellum
# cannot crop the page (a bounding box only in the trailer), handed over.
rendered=("$work/bad/no-tiff.eps" "$work/previews/none"/*.eps)
handed=("$work/atend.eps")
printf '%s\n' '%!PS-Adobe-3.0 EPSF-3.0' '%%BoundingBox: (atend)' '%%EndComments' \
    '0 0 1 setrgbcolor 20 20 120 80 rectfill' 'showpage' '%%Trailer' '%%BoundingBox: 10 10 150 110' \
    '%%EOF' >"$work/atend.eps"
# EPSI previews as other programs write them: epstool and Ghostscript's
# ps2epsi draw the page; ImageMagick 6 writes a preview of all ones, which
# shows nothing and is handed over.
mkdir -p "$work/writers"
printf '%s\n' '%!PS-Adobe-3.0 EPSF-3.0' '%%BoundingBox: 0 0 300 180' '%%EndComments' \
    '0 0 1 setrgbcolor 20 20 120 120 rectfill' '0 setgray 180 40 80 100 rectfill' \
    '1 setlinewidth 10 170 moveto 290 170 lineto stroke' 'showpage' '%%EOF' >"$work/page.eps"
command -v epstool >/dev/null &&
    epstool --quiet --add-interchange-preview "$work/page.eps" "$work/writers/epstool.eps" >/dev/null 2>&1
command -v ps2epsi >/dev/null && ps2epsi "$work/page.eps" "$work/writers/ps2epsi.eps" >/dev/null 2>&1
for writer in epstool ps2epsi; do
    if ! command -v $writer >/dev/null; then
        echo "factory: no $writer, so no EPSI file of its"
    elif [ ! -s "$work/writers/$writer.eps" ] || ! grep -q '^%%BeginPreview:' "$work/writers/$writer.eps"; then
        echo "FAIL: $writer wrote no EPSI preview" >&2
        exit 1
    fi
done
good+=("$work/writers")
if command -v convert >/dev/null &&
    convert -size 90x60 xc:white -fill black -draw 'rectangle 10,10 40,40' "EPSI:$work/magick.epsi" 2>/dev/null; then
    rendered+=("$work/magick.epsi")
fi
if [ -d "$real" ]; then
    mkdir -p "$work/real"
    # Links, so the real files are read where they are.
    for file in "$real"/*.eps; do
        case $(basename "$file") in
            *no_preview*) rendered+=("$file") ;;
            *) ln -s "$file" "$work/real/" ;;
        esac
    done
    good+=("$work/real")
else
    echo "factory: no real files at $real; fixtures only"
fi

: >"$work/bad/empty.eps"
sample=$(ls "$work"/eps/*.eps | head -1)
/usr/bin/python3 - "$sample" "$work/bad" <<'EOF'
import struct, sys
sample, bad = sys.argv[1], sys.argv[2]
data = open(sample, "rb").read()
ps_start, ps_length, _, _, tiff_start, tiff_length = struct.unpack_from("<6I", data, 4)
postscript = b"%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\nshowpage\n"
# A DOS-EPS header with no TIFF section at all.
header = struct.pack("<4s6IH", b"\xc5\xd0\xd3\xc6", 30, len(postscript), 0, 0, 0, 0, 0xFFFF)
open(f"{bad}/no-tiff.eps", "wb").write(header + postscript)
# The file ends in the middle of its TIFF section.
open(f"{bad}/cut-short.eps", "wb").write(data[: tiff_start + tiff_length // 3])
# The TIFF section's header and first directory overwritten.
garbled = bytearray(data)
garbled[tiff_start : tiff_start + 64] = bytes(range(64))
open(f"{bad}/garbled-tiff.eps", "wb").write(bytes(garbled))
EOF

# Where the confinement cannot be had here, vellum renders nothing: those
# files are then handed over like the rest.
if "$vellum" info "$work/page.eps" 2>/dev/null | grep -q 'render: .*not possible'; then
    echo "factory: no confined rendering here; files without a preview are handed over"
    handed+=("${rendered[@]}")
    rendered=()
fi

# No display is needed: the factory works without one. Its settings' schemas
# stay where the system has them, and what it sets is kept in memory.
factory() {  # factory MODE DATA_DIRS
    env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" \
        XDG_CACHE_HOME="$work/home/.cache" XDG_CONFIG_HOME="$work/home/.config" \
        XDG_DATA_DIRS="$2" GSETTINGS_SCHEMA_DIR=/usr/share/glib-2.0/schemas \
        GSETTINGS_BACKEND=memory \
        /usr/bin/python3 "$here/thumbnail_factory.py" "$vellum" "$work/out" "$1" "${good[@]}" \
        -- "${bad[@]}" -- "${handed[@]}" -- "${rendered[@]}"
}
status=0
# Only our entry: a file without a preview is rendered, or fails.
factory alone "$work/data" || status=1
# /usr/share holds evince's entry (and the package's own, which the factory
# never reaches: ours in $work/data comes first) and the MIME database
# evince needs.
if [ -f /usr/share/thumbnailers/evince.thumbnailer ] && command -v evince-thumbnailer >/dev/null; then
    factory evince "$work/data:/usr/share" || status=1
    # A strict copy of the entry in the user's folder comes before all.
    mkdir -p "$work/home/.local/share/thumbnailers"
    sed 's/ thumbnail / thumbnail --strict /' "$entry" >"$work/home/.local/share/thumbnailers/vellum.thumbnailer"
    grep -q -- '--strict' "$work/home/.local/share/thumbnailers/vellum.thumbnailer" ||
        { echo "FAIL: no strict copy of $entry" >&2; status=1; }
    factory strict "/usr/share:$work/data" || status=1
    rm "$work/home/.local/share/thumbnailers/vellum.thumbnailer"
    # The package as a user has it: its entry and evince's in one folder.
    [ -n "$deb" ] && { factory installed /usr/share || status=1; }
else
    echo "factory: no evince; the hand-over to it and strict mode are not checked"
fi
exit $status
