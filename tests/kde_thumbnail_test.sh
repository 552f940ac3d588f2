#!/bin/bash
# SPDX-License-Identifier: MIT
# KDE's thumbnails of EPS files, made by KIO's own PreviewJob as Dolphin runs
# it (tests/tools/kio_preview.cpp, headless, the kio-extras thumbnail worker)
# with the packages installed: first vellum alone, then vellum-kde too, over
# the same thumbnail cache. With Dolphin's default plug-ins, files with a
# preview get vellum thumbnail's very pixels and replace the entries
# kdegraphics-thumbnailers' gsthumbnail had cached; files Vellum makes no
# picture of get gsthumbnail's very pixels, as before vellum-kde; a damaged
# preview fails, and the worker goes on with the next file; with gsthumbnail
# turned off in Dolphin the files Vellum makes no picture of fail, as they
# would have. Needs root (it installs the packages); skipped (77) without
# it, without KIO's worker or gsthumbnail, or while vellum-kde is installed.
# The package is also held to lintian, and to a purge that leaves nothing.
# Run it under `flock /work/notes/install.lock` where others install too.
# Usage: kde_thumbnail_test.sh BUILD_DIR VELLUM.deb VELLUM-KDE.deb
set -uo pipefail
build=$(cd "$1" && pwd); deb=$2; kde_deb=$(realpath "$3")
here=$(cd "$(dirname "$0")" && pwd)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || echo x86_64-linux-gnu)
plugins=/usr/lib/$multiarch/qt5/plugins
if [ "$(id -u)" -ne 0 ]; then
    echo "kde: skipped, installing the packages needs root"
    exit 77
fi
for needed in "$plugins/kf5/kio/thumbnail.so" "$plugins/gsthumbnail.so" "$build/vellum_kio_preview"; do
    [ -e "$needed" ] || { echo "kde: skipped, no $needed (kio-extras, kdegraphics-thumbnailers, libkf5kio-dev)"; exit 77; }
done
if dpkg-query -W -f='${db:Status-Status}' vellum-kde 2>/dev/null | grep -qx installed; then
    echo "kde: skipped, vellum-kde is installed already"
    exit 77
fi

tag=kde
. "$here/install_vellum.sh"
trap 'apt-get purge -y -q -o DPkg::Lock::Timeout=600 vellum-kde >/dev/null 2>&1; cleanup' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The table: file, then who makes its thumbnail with vellum-kde installed:
# vellum (its pixels), before (what KDE made without vellum-kde: gsthumbnail's
# pixels, or a failure), failed, or handed (vellum's pixels where vellum
# thumbnail --no-hand-over makes a picture, else as before).
eps=$work/eps
mkdir -p "$eps" "$work/home" "$work/before" "$work/vellum" "$work/previews"
"$build/vellum_fixtures" sample "$eps/tiff.eps" >/dev/null || { echo "FAIL: fixtures" >&2; exit 1; }
"$build/vellum_fixtures" previews "$work/previews" >/dev/null || { echo "FAIL: fixtures" >&2; exit 1; }
cp "$work/previews/shown/epsi-8bit.eps" "$work/previews/none/metafile-only.eps" "$eps/"
printf '%s\n' '%!PS-Adobe-3.0 EPSF-3.0' '%%BoundingBox: 0 0 300 180' '%%EndComments' \
    '0 0 1 setrgbcolor 20 20 120 120 rectfill' '0 setgray 180 40 80 100 rectfill' 'showpage' '%%EOF' \
    >"$eps/plain.eps"
cp "$eps/tiff.eps" "$eps/dos-eps-named.ps"
/usr/bin/python3 - "$eps/tiff.eps" "$eps/damaged.eps" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
tiff_start = struct.unpack_from("<I", data, 20)[0]
data[tiff_start:tiff_start + 64] = bytes(range(64))  # its header and first directory
open(sys.argv[2], "wb").write(bytes(data))
PY
table=(
    tiff.eps vellum
    epsi-8bit.eps vellum
    damaged.eps failed
    plain.eps handed
    metafile-only.eps handed
    dos-eps-named.ps before
)
real=$here/../../shared/fixtures/real
for name in pillow-illu10_preview.eps pillow-illu10_no_preview.eps; do
    if [ -f "$real/$name" ]; then
        ln -s "$real/$name" "$eps/$name"
        case $name in *no_preview*) table+=("$name" handed) ;; *) table+=("$name" vellum) ;; esac
    else
        echo "kde: no $real/$name"
    fi
done
files=()
for ((i = 0; i < ${#table[@]}; i += 2)); do files+=("$eps/${table[i]}"); done

preview() {  # preview OUTPUT ARGS...: KIO's previews of the table's files
    local out=$1; shift
    env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen HOME="$work/home" \
        XDG_CACHE_HOME="$work/home/.cache" XDG_CONFIG_HOME="$work/home/.config" \
        XDG_DATA_HOME="$work/home/.local/share" XDG_RUNTIME_DIR="$work/home/run" \
        timeout 300 "$build/vellum_kio_preview" -s 128 "$@" "${files[@]}" >"$out" 2>"$out.log" ||
        { cat "$out.log" >&2; fail "vellum_kio_preview $*"; }
}
column() { awk -F'\t' -v name="$1" -v n="$2" '$1 == name { print $n }' "$3"; }
mkdir -m 700 "$work/home/run"

preview "$work/without" --save "$work/before"
for file in "${files[@]}"; do
    name=$(basename "$file")
    "$vellum" thumbnail --no-hand-over -s 128 "$file" "$work/vellum/$name.png" 2>/dev/null
    echo $? >"$work/vellum/$name.status"
done
dpkg-deb -f "$kde_deb" Depends | grep -q "vellum (= $(dpkg-deb -f "$kde_deb" Version))" ||
    fail "vellum-kde does not depend on its vellum: $(dpkg-deb -f "$kde_deb" Depends)"
DEBIAN_FRONTEND=noninteractive apt-get install -y -q -o Dpkg::Use-Pty=0 -o DPkg::Lock::Timeout=600 "$kde_deb" \
    >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; echo "FAIL: apt-get install $kde_deb" >&2; exit 1; }
preview "$work/with" --as vellum="$work/vellum" --as before="$work/before"

handed_to_gs=0
for ((i = 0; i < ${#table[@]}; i += 2)); do
    name=${table[i]}; expected=${table[i + 1]}
    before=$(column "$name" 3 "$work/without")
    got=$(column "$name" 3 "$work/with")
    if [ "$expected" = handed ]; then
        case $(cat "$work/vellum/$name.status") in
            0) expected=vellum ;;
            3) expected=before handed_to_gs=$((handed_to_gs + 1)) ;;
            *) fail "$name: vellum thumbnail --no-hand-over exits $(cat "$work/vellum/$name.status")" ;;
        esac
    fi
    if [ "$expected" = before ]; then
        [ "$before" = failed ] && expected=failed
        [ "$before" = other ] || [ "$before" = failed ] || fail "$name: without vellum-kde, $before"
    fi
    [ "$got" = "$expected" ] || fail "$name: made by $got, not $expected (without vellum-kde: $before)"
    case $name in
        *.eps) [ "$(column "$name" 2 "$work/with")" = image/x-eps ] || fail "$name: KDE sees $(column "$name" 2 "$work/with")" ;;
    esac
    if [ "$got" = vellum ]; then
        # What gsthumbnail had cached is made again, and marked Vellum's.
        case $(column "$name" 4 "$work/without") in
            *"PostScript, PDF and DVI Files") ;;
            *) fail "$name: gsthumbnail cached no thumbnail to replace: $(column "$name" 4 "$work/without")" ;;
        esac
        case $(column "$name" 4 "$work/with") in
            *"(Vellum) (v1)") ;;
            *) fail "$name: the cache entry is $(column "$name" 4 "$work/with")" ;;
        esac
    fi
done
[ $handed_to_gs -gt 0 ] ||
    echo "kde: vellum made a picture of every file, so no file was handed to gsthumbnail"

# gsthumbnail turned off in Dolphin: files Vellum makes no picture of fail.
rm -rf "$work/home/.cache/thumbnails"
mkdir -p "$work/home/.config"
printf '[PreviewSettings]\nPlugins=vellumthumbnail\n' >"$work/home/.config/dolphinrc"
preview "$work/alone" --as vellum="$work/vellum"
for ((i = 0; i < ${#table[@]}; i += 2)); do
    name=${table[i]}
    case ${table[i + 1]}:$(cat "$work/vellum/$name.status") in
        before:*) continue ;; # not Vellum's type
        *:0) expected=vellum ;;
        *) expected=failed ;;
    esac
    got=$(column "$name" 3 "$work/alone")
    [ "$got" = "$expected" ] || fail "$name: with gsthumbnail off, made by $got, not $expected"
done

# The package as Debian's checker and a purge see it.
if command -v lintian >/dev/null; then
    findings=$(lintian "$kde_deb" 2>&1 | grep -vx 'running with root privileges is not recommended!')
    [ -z "$findings" ] || fail "lintian: $findings"
fi
kde_files=$(dpkg-deb -c "$kde_deb" | awk '$1 !~ /^d/ {print substr($6, 2)}')
apt-get purge -y -q -o DPkg::Lock::Timeout=600 vellum-kde >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt-get purge vellum-kde"; }
for file in $kde_files /usr/share/doc/vellum-kde; do
    [ ! -e "$file" ] || fail "$file is left after the purge"
done

if [ $failures -gt 0 ]; then
    for run in without with alone; do echo "--- $run vellum-kde:"; cat "$work/$run"; done >&2
else
    echo "kde: ${#files[@]} files through KIO's PreviewJob; $handed_to_gs handed to gsthumbnail, with its pixels"
fi
exit $((failures > 0))
