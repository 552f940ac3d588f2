# SPDX-License-Identifier: MIT
# Sourced by the benchmark scripts: `install_missing LABEL PACKAGE...` installs
# with apt whichever of the packages is not installed yet.
install_missing() {
    local label=$1 p
    shift
    local missing=()
    for p in "$@"; do
        [ "$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)" = installed ] ||
            missing+=("$p")
    done
    [ ${#missing[@]} -gt 0 ] || return 0
    local as_root=()
    [ "$(id -u)" -eq 0 ] || as_root=(sudo)
    echo "$label: installing ${missing[*]}"
    "${as_root[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -q "${missing[@]}"
}
