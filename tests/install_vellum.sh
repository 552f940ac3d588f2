# SPDX-License-Identifier: MIT
# Sourced by the desktop tests: installs the vellum under test where a
# desktop's thumbnailer finds it, and takes it away again on exit.
# Needs: build (a build folder), deb (a package, or empty), tag (a word for
# names). Sets: work (a scratch folder), vellum (the installed program) and
# share (the prefix's share folder, with thumbnailers/vellum.thumbnailer).
# With a package it installs that with apt-get (and removes it again unless
# it was installed before); otherwise `cmake --install` of the build into a
# throw-away prefix under /usr/local.
work=$(mktemp -d)
prefix=
installed_before=
cleanup() {
    rm -rf "$work"
    [ -n "$prefix" ] && rm -rf "$prefix"
    if [ -n "$deb" ] && [ -z "$installed_before" ]; then
        apt-get purge -y -q -o DPkg::Lock::Timeout=600 vellum >/dev/null 2>&1
    fi
}
trap cleanup EXIT

if [ -n "$deb" ]; then
    deb=$(realpath "$deb")
    dpkg-query -W -f='${db:Status-Status}' vellum 2>/dev/null | grep -qx installed && installed_before=yes
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q -o Dpkg::Use-Pty=0 -o DPkg::Lock::Timeout=600 "$deb" >"$work/apt.log" 2>&1 ||
        { cat "$work/apt.log" >&2; echo "FAIL: apt-get install $deb" >&2; exit 1; }
    vellum=/usr/bin/vellum
    share=/usr/share
else
    prefix=$(mktemp -d "/usr/local/vellum-$tag.XXXXXX")
    chmod 755 "$prefix"
    cmake --install "$build" --prefix "$prefix" >/dev/null || { echo "FAIL: cmake --install" >&2; exit 1; }
    export PATH="$prefix/bin:$PATH"
    vellum=$prefix/bin/vellum
    share=$prefix/share
fi
[ "$(command -v vellum)" = "$vellum" ] || { echo "FAIL: vellum on the PATH is $(command -v vellum)" >&2; exit 1; }
