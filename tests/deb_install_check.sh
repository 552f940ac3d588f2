#!/bin/bash
# SPDX-License-Identifier: MIT
# The Debian package as a user meets it: apt-get installs it with its
# dependencies, `man vellum` shows the manual, `vellum --version` names the
# package's version for the host and the plug-in, and a purge leaves none of
# its files behind. Needs root; skipped (77) without it, or while another
# vellum package is installed, which it would replace.
# Usage: deb_install_check.sh PACKAGE.deb
set -uo pipefail
deb=$(realpath "$1")
if [ "$(id -u)" -ne 0 ]; then
    echo "deb_install_check: needs root; skipped"
    exit 77
fi
if dpkg-query -W -f='${db:Status-Status}' vellum 2>/dev/null | grep -qx installed; then
    echo "deb_install_check: a vellum package is installed already; skipped"
    exit 77
fi
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
apt() { DEBIAN_FRONTEND=noninteractive apt-get -y -q -o Dpkg::Use-Pty=0 -o DPkg::Lock::Timeout=600 "$@"; }
version=$(dpkg-deb -f "$deb" Version)
log=$(mktemp)
trap 'rm -f "$log"' EXIT

apt install "$deb" >"$log" 2>&1 || { cat "$log" >&2; echo "FAIL: apt-get install $deb" >&2; exit 1; }
manual=$(LC_ALL=C MANWIDTH=200 man -P cat vellum 2>&1)
grep -q -- "--version" <<<"$manual" || fail "man vellum: $(head -n 3 <<<"$manual")"
reported=$(vellum --version 2>&1)
[ "$reported" = "vellum $version
plug-in $version (/usr/bin/../lib/vellum/libvellum.so)" ] || fail "vellum --version: $reported"

files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print substr($6, 2)}')
apt purge vellum >"$log" 2>&1 || { cat "$log" >&2; fail "apt-get purge vellum"; }
dpkg-query -W -f='${db:Status-Status}' vellum 2>/dev/null | grep -qx installed && fail "still installed after the purge"
for file in $files; do
    [ ! -e "$file" ] || fail "$file is left after the purge"
done
for folder in /usr/lib/vellum /usr/share/doc/vellum; do
    [ ! -e "$folder" ] || fail "$folder is left after the purge"
done

[ $failures -eq 0 ] && echo "deb_install_check: $(basename "$deb") installs, runs, shows its manual and purges cleanly"
exit $((failures > 0))
