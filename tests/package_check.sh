#!/bin/bash
# SPDX-License-Identifier: MIT
# The package CPack makes of a build, looked into: the Debian package holds
# the installed tree and depends on the libraries its binaries load; the
# Windows zip holds the DLL, the host, the READMEs, docs/ and the licence of
# every library linked into them, and of nothing else.
# Usage: package_check.sh BUILD_DIR WORKDIR [RUNNER...]
# (RUNNER runs a Windows program, e.g. cmake/wine-run.sh, for the zip's host.)
set -uo pipefail
build=$(cd "$1" && pwd); work=$2; shift 2
runner=("$@")
rm -rf "$work" && mkdir -p "$work"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
# The files of docs/ that a README on standard input names.
readme_pages() { grep -oE 'docs/[A-Za-z0-9_-]+\.[a-z]+' | sort -u; }

cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; echo "FAIL: cpack" >&2; exit 1; }

# The one version every part must carry.
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
[ -n "$version" ] || fail "no version in $build/CPackConfig.cmake"
deb=$(ls "$work"/vellum_*_amd64.deb 2>/dev/null)
zip=$(ls "$work"/vellum-*-win32*.zip 2>/dev/null)
if [ -n "$deb" ]; then
    contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
    for file in ./usr/bin/vellum ./usr/lib/vellum/libvellum.so ./usr/lib/vellum/libvellum_platform.so \
        ./usr/share/thumbnailers/vellum.thumbnailer ./usr/share/man/man1/vellum.1.gz \
        ./usr/share/doc/vellum/README.md.gz; do
        grep -qx -- "$file" <<<"$contents" || fail "the package lacks $file"
    done
    # KDE's plug-in is a package of its own, so that vellum pulls in no Qt.
    grep -E 'qt5|qt6|kservices5' <<<"$contents" && fail "the package holds KDE's plug-in"
    # Every page the README points to lies beside it, gzipped where large.
    pages=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/vellum/README.md.gz | zcat | readme_pages)
    [ -n "$pages" ] || fail "the package's README points to no page of docs/"
    for page in $pages; do
        grep -qxE -- "\./usr/share/doc/vellum/$page(\.gz)?" <<<"$contents" || fail "the package lacks $page"
    done
    depends=$(dpkg-deb -f "$deb" Depends)
    # Every library the binaries load, other than our own, from a package.
    dpkg-deb -x "$deb" "$work/root"
    multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null)
    for lib in $(for elf in "$work/root/usr/bin/vellum" "$work/root/usr/lib/vellum/"*.so; do
        readelf -d "$elf" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'
    done | sort -u | grep -v '^libvellum'); do
        package=$(dpkg -S "$multiarch/$lib" 2>/dev/null | awk -v want="/$multiarch/$lib" '
            substr($NF, length($NF) - length(want) + 1) == want { sub(/:.*/, ""); print; exit }')
        [ -n "$package" ] || { fail "no package holds $lib"; continue; }
        sed 's/ *([^)]*)//g; s/, */\n/g' <<<"$depends" | grep -qxF -- "$package" || fail "Depends lacks $package (for $lib): $depends"
    done
    for field in Maintainer Section Description; do
        [ -n "$(dpkg-deb -f "$deb" "$field")" ] || fail "the package has no $field"
    done
    [ "$(basename "$deb")" = "vellum_${version}_amd64.deb" ] || fail "the package's name: $(basename "$deb")"
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version: $(dpkg-deb -f "$deb" Version)"
    # Debian's checker has nothing to say at its default level (as root it
    # only says that root should not run it).
    if command -v lintian >/dev/null; then
        findings=$(lintian "$deb" 2>&1 | grep -vx 'running with root privileges is not recommended!')
        [ -z "$findings" ] || fail "lintian: $findings"
    else
        fail "lintian is not installed (scripts/setup.sh installs it)"
    fi
    # No maintainer scripts: the libraries are private, ldconfig has no work.
    control=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -v '^$' | sort | tr '\n' ' ')
    [ "$control" = "control md5sums " ] || fail "the control archive holds $control"
    copyright=$work/root/usr/share/doc/vellum/copyright
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$copyright" &&
        grep -qx 'License: MIT' "$copyright" || fail "the copyright file is not DEP-5 naming MIT"
    zcat "$work/root/usr/share/doc/vellum/changelog.gz" | head -n1 | grep -qF "vellum ($version) " ||
        fail "the changelog does not begin with $version"
    # The unpacked tree runs as installed: the host and the plug-in it finds
    # carry the one version.
    reported=$("$work/root/usr/bin/vellum" --version 2>&1)
    [ "$(sed -n 1p <<<"$reported")" = "vellum $version" ] &&
        [[ "$(sed -n 2p <<<"$reported")" == "plug-in $version ("*"/lib/vellum/libvellum.so)" ]] ||
        fail "vellum --version: $reported"
elif [ -n "$zip" ]; then
    # Everything in one folder named as the zip, as in the provider's zips.
    top=$(basename "$zip" .zip)
    members=$(unzip -Z1 "$zip")
    outside=$(grep -v "^$top/" <<<"$members")
    [ -z "$outside" ] || fail "the zip has members outside $top/: $outside"
    contents=$(sed -n "s|^$top/||p" <<<"$members")
    pages=$(unzip -p "$zip" "$top/README.md" | readme_pages)
    [ -n "$pages" ] || fail "the zip's README points to no page of docs/"
    for file in vellum.dll vellum.exe README.md README.txt licences/vellum.txt $pages; do
        grep -qx -- "$file" <<<"$contents" || fail "the zip lacks $file"
    done
    unzip -q "$zip" -d "$work/unpacked"
    unpacked=$work/unpacked/$top
    # Exactly the licences of what is linked: the linker's maps of the two
    # files name every archive a member was taken from; each must be ours, a
    # system DLL's import library, or a library whose licence is in the zip,
    # and a licence in the zip must belong to a library that went in.
    # licence file | archives (a pattern)
    licences=(
        "libtiff.txt|libtiff"
        "libjpeg-turbo.txt|libjpeg"
        "libjpeg-turbo-ijg.txt|libjpeg"
        "libpng.txt|libpng16"
        "zlib.txt|libz"
        "libdeflate.txt|libdeflate"
        "jbigkit-GPL-2.txt|libjbig"
        "mingw-w64-runtime.txt|libmingw32|libmingwex|libpthread|libmsvcrt"
        "gcc-runtime.txt|libgcc|libgcc_eh|libstdc\\+\\+"
    )
    ours='libvellum_[a-z_]+'
    system='lib(kernel32|user32|gdi32|advapi32|msvcrt|version|shell32|shlwapi|ole32|oleaut32|uuid|comctl32|comdlg32|uxtheme|winmm|ws2_32|ntdll)'
    linked=$(for map in "$build/vellum.dll.map" "$build/vellum.exe.map"; do
        [ -f "$map" ] || fail "no linker map at $map"
        sed -n '/^Archive member included/,/^Discarded input sections/p' "$map" 2>/dev/null |
            grep -oE '[^/ (]+\.a\(' | sed 's/\.a($//'
    done | sort -u)
    known=(vellum.txt)
    for archive in $linked; do
        [[ $archive =~ ^($ours)$ ]] && continue
        covered=
        for entry in "${licences[@]}"; do
            [[ $archive =~ ^(${entry#*|})$ ]] && covered=yes
        done
        [ -n "$covered" ] || [[ $archive =~ ^$system$ ]] ||
            fail "$archive.a is linked in, with no licence known for it"
    done
    for entry in "${licences[@]}"; do
        licence=${entry%%|*} pattern=${entry#*|}
        known+=("$licence")
        in_code=no in_zip=no
        grep -qE "^($pattern)$" <<<"$linked" && in_code=yes
        [ -f "$unpacked/licences/$licence" ] && in_zip=yes
        [ $in_code = $in_zip ] || fail "licences/$licence: in the zip: $in_zip, its library linked: $in_code"
    done
    for licence in "$unpacked"/licences/*; do
        printf '%s\n' "${known[@]}" | grep -qxF -- "$(basename "$licence")" ||
            fail "licences/$(basename "$licence") belongs to nothing known to be linked"
    done
    # The default zip is permissive throughout; the JBIG variant's says why not.
    if [[ $(basename "$zip") == *-jbig.zip ]]; then
        grep -q "GNU GENERAL PUBLIC LICENSE" "$unpacked/licences/jbigkit-GPL-2.txt" ||
            fail "jbigkit's licence is not the GPL text"
        grep -q "jbigkit-GPL-2.txt" "$unpacked/README.txt" || fail "README.txt does not name the GPL"
    else
        [ ! -e "$unpacked/licences/jbigkit-GPL-2.txt" ] || fail "the default zip carries jbigkit"
    fi
    # The text for a Windows user names every file beside it, in CRLF lines.
    for file in $(sed 's|/.*|/|' <<<"$contents" | sort -u); do
        [[ $file == */ ]] && file=${file%/}\\
        grep -qF -- "$file" "$unpacked/README.txt" || fail "README.txt does not mention $file"
    done
    [ "$(grep -c $'\r$' "$unpacked/README.txt")" = "$(wc -l <"$unpacked/README.txt")" ] ||
        fail "README.txt has lines without CRLF"
    [[ $(basename "$zip") == "vellum-$version-win32"*.zip ]] || fail "the zip's name: $(basename "$zip")"
    grep -q "^Vellum $version for Windows" "$unpacked/README.txt" || fail "README.txt is not of $version"
    grep -q "^This is Vellum $version " "$unpacked/README.md" || fail "README.md is not of $version"
    # It tells of the Explorer thumbnails and of the installer.
    for name in "vellum-shell-$version-win64.zip" "vellum-$version-setup.exe"; do
        grep -qF -- "$name" "$unpacked/README.txt" || fail "README.txt does not tell of $name"
    done
    # Unpacked anywhere, the host finds the DLL beside it, and both carry the
    # one version (the DLL's from its version resource).
    if [ ${#runner[@]} -gt 0 ]; then
        records=$(VELLUM_WINEPREFIX="$build/wineprefix" "${runner[@]}" "$unpacked/vellum.exe" plugin 2>&1)
        grep -q '^format code: *"EPS"' <<<"$records" || fail "the unpacked vellum.exe plugin: $records"
        reported=$(VELLUM_WINEPREFIX="$build/wineprefix" "${runner[@]}" "$unpacked/vellum.exe" --version 2>&1 | tr -d '\r')
        [ "$(sed -n 1p <<<"$reported")" = "vellum $version" ] &&
            [[ "$(sed -n 2p <<<"$reported")" == "plug-in $version ("*"vellum.dll)" ]] ||
            fail "vellum.exe --version: $reported"
    fi
else
    fail "cpack made neither a Debian package nor a zip: $(ls "$work")"
fi

[ $failures -eq 0 ] && echo "package-check: all good ($(basename "${deb:-$zip}"))"
exit $((failures > 0))
