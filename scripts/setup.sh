#!/bin/bash
# SPDX-License-Identifier: MIT
# Installs what both builds and every test need on Debian 12: the native
# toolchain and libraries, the MinGW-w64 cross compiler, 32-bit Wine, the
# deb-src entry both builds fetch the source of libtiff through (the win32
# build also libjpeg-turbo's, jbigkit's and libpng's), the JBIG and Deflate
# libraries the native libtiff links, and the tools the tests drive (Xvfb,
# xdotool, ImageMagick, clang with libFuzzer, clang-format), libpng, libjpeg and libseccomp for the
# host, epstool for EPSI previews other programs write, and
# what the thumbnailer and benchmark checks use (GNOME's thumbnail factory with
# bubblewrap, Ghostscript, which also renders pages without a preview,
# hyperfine), XFCE's tumbler and evince for the
# desktop checks, lintian, nasm for libjpeg-turbo's SIMD, the 64-bit MinGW-w64
# and Wine for the shell provider, and what the install and package checks
# read the man page and the zip with; KIO's development files for KDE's
# thumbnail plug-in, and KIO's thumbnail worker with kdegraphics-thumbnailers
# for its test; NSIS for the Windows installer.
# Safe to run again: when everything is there it only checks, in a second.
set -euo pipefail

packages=(
    cmake ninja-build make g++
    libtiff-dev libjbig-dev libdeflate-dev googletest libgtest-dev libbenchmark-dev
    python3 dpkg-dev g++-mingw-w64-i686 libz-mingw-w64-dev
    wine wine32:i386
    xvfb xauth xdotool imagemagick
    clang libfuzzer-14-dev libclang-rt-14-dev clang-format
    libpng-dev libseccomp-dev libjpeg62-turbo-dev epstool
    bubblewrap python3-gi gir1.2-gnomedesktop-3.0 shared-mime-info libglib2.0-bin
    ghostscript time hyperfine
    groff-base man-db unzip psmisc
    tumbler python3-dbus dbus evince lintian nasm libcli11-dev
    wine64 g++-mingw-w64-x86-64-posix
    libkf5kio-dev kio-extras kdegraphics-thumbnailers
    nsis
)

have_i386() { dpkg --print-foreign-architectures | grep -x i386 >/dev/null; }

have_deb_src() {
    grep -qsE '^[[:space:]]*Types:.*deb-src' /etc/apt/sources.list.d/*.sources ||
        grep -qsE '^[[:space:]]*deb-src[[:space:]]' /etc/apt/sources.list /etc/apt/sources.list.d/*.list
}

missing_packages() {
    local p status
    for p in "${packages[@]}"; do
        status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
        [ "$status" = installed ] || echo "$p"
    done
}

# The win32 build picks its libraries' versions from the source index.
source_packages=(tiff libjpeg-turbo jbigkit libpng1.6 libdeflate)
have_source_index() {
    local p
    for p in "${source_packages[@]}"; do
        apt-cache showsrc "$p" 2>/dev/null | grep '^Version:' >/dev/null || return 1
    done
}

mapfile -t missing < <(missing_packages)
if have_i386 && have_deb_src && [ ${#missing[@]} -eq 0 ] && have_source_index; then
    echo "setup: everything is installed"
    exit 0
fi

as_root=()
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
        echo "setup: run as root to install: ${missing[*]:-(apt sources)}" >&2
        exit 1
    fi
    as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive

if ! have_i386; then
    echo "setup: adding the i386 architecture (for 32-bit Wine)"
    "${as_root[@]}" dpkg --add-architecture i386
fi

if ! have_deb_src; then
    echo "setup: adding a deb-src entry (for the win32 build's source packages)"
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        sed 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
            "${as_root[@]}" tee /etc/apt/sources.list.d/debian-src.sources >/dev/null
    elif [ -f /etc/apt/sources.list ]; then
        sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list |
            "${as_root[@]}" tee /etc/apt/sources.list.d/debian-src.list >/dev/null
    else
        echo "setup: no Debian apt sources found to derive a deb-src entry from" >&2
        exit 1
    fi
fi

echo "setup: apt-get update"
"${as_root[@]}" apt-get update -q

mapfile -t missing < <(missing_packages)
if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    "${as_root[@]}" apt-get install -y -q -o Dpkg::Use-Pty=0 "${missing[@]}"
fi

if ! have_source_index; then
    echo "setup: the archive lists not every source package of ${source_packages[*]};" \
        "check the deb-src entry" >&2
    exit 1
fi
echo "setup: done"
