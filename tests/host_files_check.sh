#!/bin/bash
# SPDX-License-Identifier: MIT
# The files the host reads and writes, as careless commands, other programs
# and root meet them: targets that are devices, pipes, sockets or folders,
# modes, names at the length limit, file size limits, full disks, inputs
# that change while they are read, patterns, lists of files, "--", names
# with control characters, and the empty output a thumbnail service made.
# Usage: host_files_check.sh WORKDIR HOST... -- FIXTURES...
set -uo pipefail
shopt -s extglob
work=$1; shift
host=(); while [ "$1" != "--" ]; do host+=("$1"); shift; done; shift
fixtures=("$@")
wine=; [ ${#host[@]} -gt 1 ] && wine=yes
rm -rf "$work" && mkdir -p "$work/eps" "$work/out"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
line_of() { tr -d '\r' <"$1"; }
no_temporaries() { ls -A "$1" | grep -q '\.tmp$' && fail "$2 left $(ls -A "$1" | grep '\.tmp$')"; }

"${fixtures[@]}" catalogue "$work/eps" >/dev/null || fail "fixtures catalogue"
"${fixtures[@]}" sample "$work/sample.eps" || fail "fixtures sample"
"${fixtures[@]}" large "$work/large.eps" || fail "fixtures large"
"${host[@]}" decode "$work/sample.eps" -o "$work/sample.bmp" >/dev/null || fail "decode sample"
"${host[@]}" thumbnail "$work/sample.eps" "$work/sample.png" || fail "thumbnail sample"

# A target that is a device or a pipe is written straight through: the
# device stays a device, a pipe's reader gets the very bytes. As root, whom
# nothing stops from replacing a device, only nodes of our own are written
# (as a container's root makes them), never the system's; a user may try
# the system's, which a host that replaced them could not touch.
mkdir -p "$work/dev"
if [ "$(id -u)" -ne 0 ]; then
    null=/dev/null full=/dev/full stdout=/dev/stdout
elif mknod "$work/dev/null" c 1 3 2>/dev/null && mknod "$work/dev/full" c 1 7; then
    chmod 666 "$work/dev/null" "$work/dev/full"
    ln -s /proc/self/fd/1 "$work/dev/stdout"
    null=$work/dev/null full=$work/dev/full stdout=$work/dev/stdout
else
    null= full= stdout=
    echo "host-files-check: no device nodes of our own; devices not tried"
fi
targets=($null); [ -n "$wine" ] && targets+=(NUL)
for target in "${targets[@]}"; do
    "${host[@]}" decode "$work/large.eps" -o "$target" >/dev/null 2>"$work/err.txt" || fail "decode -o $target: $(line_of "$work/err.txt")"
    "${host[@]}" decode --whole "$work/sample.eps" -o "$target" >/dev/null 2>"$work/err.txt" || fail "decode --whole -o $target: $(line_of "$work/err.txt")"
    "${host[@]}" thumbnail "$work/sample.eps" "$target" 2>"$work/err.txt" || fail "thumbnail to $target: $(line_of "$work/err.txt")"
done
if [ -n "$null" ]; then
    [ -c "$null" ] || fail "$null became a $(stat -c %F "$null")"
    [ -c "$full" ] || fail "$full became a $(stat -c %F "$full")"
    "${host[@]}" decode "$work/sample.eps" -o "$full" >/dev/null 2>"$work/err.txt" && fail "decode -o $full exits 0"
    case "$(line_of "$work/err.txt")" in
        "$work/sample.eps: write $full: "@(No space left on device|Disk full.|There is not enough space on the disk.)) ;;
        *) fail "decode -o $full: $(line_of "$work/err.txt")" ;;
    esac
    [ -c "$full" ] || fail "$full became a $(stat -c %F "$full")"
    [ "$(ls -A "$work/dev" | grep -c '^\.')" -eq 0 ] || fail "writing devices left $(ls -A "$work/dev")"
fi
if [ -z "$wine" ] && [ -n "$stdout" ]; then
    "${host[@]}" decode "$work/sample.eps" -o "$stdout" 2>"$work/err.txt" | cat >"$work/out/piped.bmp"
    cmp -s "$work/out/piped.bmp" "$work/sample.bmp" || fail "decode -o $stdout into a pipe: $(line_of "$work/err.txt")"
    "${host[@]}" decode "$work/sample.eps" -o "$stdout" >"$work/out/redirected.bmp" 2>"$work/err.txt"
    cmp -s "$work/out/redirected.bmp" "$work/sample.bmp" || fail "decode -o $stdout into a file: $(line_of "$work/err.txt")"
    [ -L "$stdout" ] || fail "$stdout is no longer a link"
fi
if [ -z "$wine" ]; then
    # A FIFO whose reader would otherwise wait forever.
    mkfifo "$work/out/fifo"
    timeout 60 cat "$work/out/fifo" >"$work/out/from-fifo.bmp" &
    reader=$!
    timeout 60 "${host[@]}" decode "$work/sample.eps" -o "$work/out/fifo" >/dev/null || fail "decode into a FIFO"
    [ -p "$work/out/fifo" ] || kill $reader 2>/dev/null; wait $reader
    cmp -s "$work/out/from-fifo.bmp" "$work/sample.bmp" || fail "the FIFO's reader got other bytes"
    [ -p "$work/out/fifo" ] || fail "the FIFO is no longer one"
    # The system's /dev/null as a user, who may not replace it.
    as_user=()
    if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
        chmod -R a+rX "$work"
        as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    fi
    # Only where that user may reach the program and the files (a clone in
    # /root is out of its reach).
    if [ ${#as_user[@]} -gt 0 ] && ! "${as_user[@]}" "${host[@]}" info "$work/sample.eps" >/dev/null 2>&1; then
        echo "host-files-check: user 65534 cannot run ${host[*]} on $work; /dev/null as a user not tried"
        as_user=()
    fi
    if [ ${#as_user[@]} -gt 0 ]; then
        "${as_user[@]}" "${host[@]}" decode "$work/sample.eps" -o /dev/null >/dev/null 2>"$work/err.txt" || fail "decode -o /dev/null as a user: $(line_of "$work/err.txt")"
        "${as_user[@]}" "${host[@]}" thumbnail "$work/sample.eps" /dev/null 2>"$work/err.txt" || fail "thumbnail to /dev/null as a user: $(line_of "$work/err.txt")"
    fi
    # A socket and a folder are refused with one line each, and stay.
    /usr/bin/python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$work/out/socket"
    "${host[@]}" decode "$work/sample.eps" -o "$work/out/socket" >/dev/null 2>"$work/err.txt" && fail "decode over a socket exits 0"
    [ "$(line_of "$work/err.txt")" = "vellum decode: $work/out/socket exists and is a socket; nothing written" ] || fail "decode over a socket: $(line_of "$work/err.txt")"
    [ -S "$work/out/socket" ] || fail "the socket was replaced"
fi
mkdir -p "$work/out/folder.bmp/inside"
# Without a slash a folder is where a batch goes; a thumbnail's output is a file.
"${host[@]}" thumbnail "$work/sample.eps" "$work/out/folder.bmp" 2>"$work/err.txt"; status=$?
[ $status -eq 2 ] || fail "thumbnail over a folder exits $status"
[ "$(line_of "$work/err.txt")" = "vellum thumbnail: $work/out/folder.bmp exists and is a folder; nothing written" ] || fail "thumbnail over a folder: $(line_of "$work/err.txt")"
[ -d "$work/out/folder.bmp/inside" ] || fail "the folder was replaced"
no_temporaries "$work/out" "writing over special files"

# Only an empty file or a picture of the output's own format is replaced;
# anything else is refused with one line, exit 2, and stays as it was: the
# second of two EPS files as `thumbnail *.eps` gives them, a document under
# a picture's name, a PNG where a BMP goes.
mkdir -p "$work/keep"
printf 'minutes of the meeting\n' >"$work/keep/notes.png"
cp "$work/sample.png" "$work/keep/picture.bmp"
cp "$work/sample.eps" "$work/keep/second.eps"
while read -r what target said; do
    case $what in
        thumbnail) cmd=("${host[@]}" thumbnail "$work/sample.eps" "$work/keep/$target") ;;
        decode) cmd=("${host[@]}" decode "$work/sample.eps" -o "$work/keep/$target") ;;
    esac
    before=$(sha256sum "$work/keep/$target")
    "${cmd[@]}" >/dev/null 2>"$work/err.txt"; status=$?
    [ $status -eq 2 ] || fail "$what over $target exits $status"
    [ "$(line_of "$work/err.txt")" = "vellum ${what%s}: $work/keep/${said//_/ }" ] || fail "$what over $target: $(line_of "$work/err.txt")"
    [ "$(sha256sum "$work/keep/$target")" = "$before" ] || fail "$what over $target changed it"
done <<'KEPT'
thumbnail second.eps second.eps_exists_and_is_an_EPS_or_PostScript_file,_not_a_PNG_picture;_nothing_written
thumbnail notes.png notes.png_exists_and_is_not_empty,_not_a_PNG_picture;_nothing_written
decode second.eps second.eps:_.eps_is_not_a_format_vellum_writes;_name_it_.bmp_or_.png,_or_say_--format_bmp_or_--format_png
decode picture.bmp picture.bmp_exists_and_is_a_PNG_picture,_not_a_BMP_picture;_nothing_written
KEPT
[ "$(ls -A "$work/keep")" = "$(printf 'notes.png\npicture.bmp\nsecond.eps')" ] || fail "refused outputs left $(ls -A "$work/keep")"
# A picture of the format is replaced, as is an empty file.
: >"$work/keep/empty.bmp"
"${host[@]}" decode "$work/sample.eps" -o "$work/keep/empty.bmp" >/dev/null || fail "decode over an empty file"
"${host[@]}" decode "$work/sample.eps" -o "$work/keep/empty.bmp" >/dev/null || fail "decode over a BMP"
cmp -s "$work/keep/empty.bmp" "$work/sample.bmp" || fail "decode over a BMP wrote other bytes"
# An extension naming another format needs --format; a terminal gets no bytes.
"${host[@]}" decode "$work/sample.eps" -o "$work/keep/photo.jpg" 2>"$work/err.txt"; status=$?
[ $status -eq 2 ] && [ ! -e "$work/keep/photo.jpg" ] || fail "decode -o photo.jpg exits $status"
"${host[@]}" decode "$work/sample.eps" --format bmp -o "$work/keep/photo.jpg" >/dev/null || fail "decode --format bmp -o photo.jpg"
cmp -s "$work/keep/photo.jpg" "$work/sample.bmp" || fail "decode --format bmp -o photo.jpg wrote other bytes"
if [ -z "$wine" ] && command -v script >/dev/null; then
    script -qec "${host[*]} decode $work/sample.eps -o -" /dev/null >"$work/tty.txt"; status=$?
    [ $status -eq 2 ] || fail "decode -o - to a terminal exits $status"
    grep -q '^vellum decode: standard output is a terminal' "$work/tty.txt" || fail "decode -o - to a terminal: $(head -c 200 "$work/tty.txt")"
    [ "$(wc -c <"$work/tty.txt")" -lt 400 ] || fail "decode -o - wrote the picture into a terminal"
fi

# A replaced file keeps its mode (and, for root, its owner); a new one gets
# the umask's. Windows keeps its attributes, read-only among them.
if [ -n "$wine" ]; then
    cp "$work/sample.bmp" "$work/out/mode.bmp"; chmod 444 "$work/out/mode.bmp"
    "${host[@]}" decode "$work/large.eps" -o "$work/out/mode.bmp" >/dev/null 2>"$work/err.txt" || fail "decode over a read-only file: $(line_of "$work/err.txt")"
    [ "$(stat -c %a "$work/out/mode.bmp")" = 444 ] || fail "a read-only file became mode $(stat -c %a "$work/out/mode.bmp")"
    cmp -s "$work/out/mode.bmp" "$work/sample.bmp" && fail "a read-only file was not replaced"
    rm -f "$work/out/mode.bmp"
else
    for mode in 600 444 751; do
        cp "$work/sample.bmp" "$work/out/mode.bmp"; chmod $mode "$work/out/mode.bmp"
        "${host[@]}" decode "$work/sample.eps" -o "$work/out/mode.bmp" >/dev/null || fail "decode over a file of mode $mode"
        [ "$(stat -c %a "$work/out/mode.bmp")" = $mode ] || fail "mode $mode became $(stat -c %a "$work/out/mode.bmp")"
        rm -f "$work/out/mode.bmp"
    done
    (umask 077; "${host[@]}" decode "$work/sample.eps" -o "$work/out/new.bmp" >/dev/null)
    [ "$(stat -c %a "$work/out/new.bmp")" = 600 ] || fail "a new file under umask 077 has mode $(stat -c %a "$work/out/new.bmp")"
    if [ "$(id -u)" -eq 0 ]; then
        cp "$work/sample.png" "$work/out/owned.png"; chown 65534:65534 "$work/out/owned.png"
        "${host[@]}" thumbnail "$work/sample.eps" "$work/out/owned.png" || fail "thumbnail over another's file"
        [ "$(stat -c %u:%g "$work/out/owned.png")" = 65534:65534 ] || fail "the owner became $(stat -c %u:%g "$work/out/owned.png")"
    fi
fi

# Names up to the file system's limit of 255 bytes.
for length in 240 250 255; do
    name=$(printf "%0$((length - 4))d" 0 | tr 0 n)
    "${host[@]}" decode "$work/sample.eps" -o "$work/out/$name.bmp" >/dev/null 2>"$work/err.txt" || fail "decode to a name of $length bytes: $(line_of "$work/err.txt")"
    cmp -s "$work/out/$name.bmp" "$work/sample.bmp" || fail "the output of a name of $length bytes"
    "${host[@]}" thumbnail "$work/sample.eps" "$work/out/$name.png" 2>"$work/err.txt" || fail "thumbnail to a name of $length bytes: $(line_of "$work/err.txt")"
    cp "$work/sample.eps" "$work/$name.eps"
    "${host[@]}" thumbnail -j 2 "$work/$name.eps" "$work/sample.eps" -o "$work/out/long/" >/dev/null 2>"$work/err.txt" || fail "a thumbnail batch of a name of $length bytes: $(line_of "$work/err.txt")"
    rm -f "$work/$name.eps"
done
no_temporaries "$work/out" "names at the limit"

# A file size limit: the file past it fails with the system's word, the
# batch goes on, no temporary stays.
if [ -z "$wine" ]; then
    mkdir -p "$work/out/limit"
    (ulimit -f 1024; "${host[@]}" decode -j 1 "$work/large.eps" "$work/sample.eps" -o "$work/out/limit/" >/dev/null 2>"$work/err.txt"); status=$?
    [ $status -eq 1 ] || fail "a batch past the file size limit exits $status"
    [ "$(line_of "$work/err.txt")" = "$work/large.eps: write $work/out/limit/large.bmp: File too large
2 files: 1 written, 1 failed ($work/large.eps)" ] || fail "past the file size limit: $(line_of "$work/err.txt")"
    cmp -s "$work/out/limit/sample.bmp" "$work/sample.bmp" || fail "the batch did not go on past the file size limit"
    [ "$(ls -A "$work/out/limit")" = sample.bmp ] || fail "past the file size limit: $(ls -A "$work/out/limit")"
fi

# A full disk (a small file system of our own, as root): the system's own
# words for it, in every way of writing, and nothing left behind; full from
# the start, or filling up in the middle of a BMP.
full="$work/full"
mkdir -p "$full"
if [ "$(id -u)" -eq 0 ] && mount -t tmpfs -o size=1m vellum-full "$full" 2>/dev/null; then
    for room in none some; do
        rm -f "$full/filler"
        if [ $room = none ]; then
            head -c 2M /dev/zero >"$full/filler" 2>/dev/null
            ways=("decode" "decode --whole" "decode --format png" "decode --whole --format png" "thumbnail" "decode -o -")
        else
            head -c 700000 /dev/zero >"$full/filler"
            ways=("decode" "decode --whole" "decode -o -")
        fi
        for way in "${ways[@]}"; do
            case $way in
                thumbnail) cmd=("${host[@]}" thumbnail "$work/large.eps" "$full/out.png"); out="$full/out.png" ;;
                "decode -o -") cmd=("${host[@]}" decode "$work/large.eps" -o -); out=- ;;
                *) cmd=("${host[@]}" $way "$work/large.eps" -o "$full/out"); out="$full/out" ;;
            esac
            "${cmd[@]}" >"$full/stdout" 2>"$work/err.txt" && fail "$way on a disk with $room room exits 0"
            rm -f "$full/stdout"
            said=$(line_of "$work/err.txt")
            case "$said" in
                "$work/large.eps: write $out: No space left on device") ;;
                # Windows' own text, in Wine's words or Windows'.
                "$work/large.eps: write $out: Disk full.") ;;
                "$work/large.eps: write $out: There is not enough space on the disk.") ;;
                *) fail "$way on a disk with $room room: $said" ;;
            esac
            [ "$(ls -A "$full")" = filler ] || fail "$way on a disk with $room room left $(ls -A "$full")"
        done
    done
    umount "$full"
fi

# Inputs that other programs change while they are decoded: rewritten in
# place at the same size, or cut within their last page. The host is held
# still from when its temporary appears until the change is made (under
# Wine, the process that holds the temporary open).
change_during() {  # NAME decode|thumbnail COMMAND...
    local name=$1 kind=$2 ext=bmp; shift 2
    [ $kind = thumbnail ] && ext=png
    cp "$work/large.eps" "$work/$name.eps"
    mkdir -p "$work/out/$name"
    if [ $kind = thumbnail ]; then
        "${host[@]}" thumbnail "$work/$name.eps" "$work/out/$name/$name.png" 2>"$work/$name.txt" &
    else
        "${host[@]}" decode "$work/$name.eps" -o "$work/out/$name/$name.bmp" >/dev/null 2>"$work/$name.txt" &
    fi
    local pid=$! held poll p
    for ((poll = 0; poll < 200000; poll++)); do compgen -G "$work/out/$name/.$name.$ext.*" >/dev/null && break; done
    # The host at once, then whoever else holds the temporary: its confined
    # child, Wine's process.
    kill -STOP $pid
    held=$pid
    for p in $(fuser "$work/out/$name"/.$name.$ext.* 2>/dev/null); do
        tr '\0' ' ' </proc/$p/cmdline | grep -q vellum && kill -STOP $p && held="$held $p"
    done
    "$@" "$work/$name.eps"
    for p in $held; do kill -CONT $p; done
    wait $pid
}
rewrite() {  # the last 64 KiB of the file changed, its size kept
    local size; size=$(stat -c %s "$1")
    head -c 65536 /dev/urandom | dd of="$1" bs=65536 seek=$((size - 65536)) oflag=seek_bytes conv=notrunc status=none
}
while read -r name kind said change; do
    change_during $name $kind $change; status=$?
    [ $status -eq 1 ] || fail "$kind of $name exits $status"
    [ "$(line_of "$work/$name.txt")" = "$work/$name.eps: read: the file ${said//-/ } while it was read" ] || fail "$kind of $name: $(line_of "$work/$name.txt")"
    [ -z "$(ls -A "$work/out/$name")" ] || fail "$kind of $name left $(ls -A "$work/out/$name")"
done <<'CHANGES'
rewritten decode changed rewrite
cut decode became-shorter truncate -s -100
rewritten-thumbnail thumbnail changed rewrite
cut-thumbnail thumbnail became-shorter truncate -s -100
CHANGES

# Files named by a list, from a file or standard input, and by patterns
# that vellum.exe expands itself: the very outputs of the names given.
ls "$work"/eps/*.eps >"$work/list.txt"
"${host[@]}" decode -j 4 "$work"/eps/*.eps -o "$work/out/named/" >"$work/named.txt" || fail "batch of named files"
"${host[@]}" decode -j 4 --files-from "$work/list.txt" -o "$work/out/listed/" >"$work/listed.txt" || fail "decode --files-from"
sed 's/$/\r/' "$work/list.txt" | "${host[@]}" thumbnail -s 16 --files-from - -o "$work/out/listed-thumbs/" >/dev/null || fail "thumbnail --files-from - with CRLF lines"
"${host[@]}" thumbnail -s 16 -j 4 "$work"/eps/*.eps -o "$work/out/named-thumbs/" >/dev/null || fail "thumbnail batch of named files"
[ "$(sed 's|/out/named/|/out/listed/|' "$work/named.txt" | tr -d '\r')" = "$(tr -d '\r' <"$work/listed.txt")" ] || fail "--files-from reports otherwise than named files"
for bmp in "$work"/out/named/*.bmp; do
    name=$(basename "$bmp" .bmp)
    cmp -s "$bmp" "$work/out/listed/$name.bmp" || fail "--files-from differs for $name"
    cmp -s "$work/out/named-thumbs/$name.png" "$work/out/listed-thumbs/$name.png" || fail "thumbnail --files-from - differs for $name"
done
[ "$(tr '\n' '\0' <"$work/list.txt" | "${host[@]}" info --files-from - | tr -d '\r')" = "$("${host[@]}" info "$work"/eps/*.eps | tr -d '\r')" ] || fail "info --files-from - with NUL separators"
"${host[@]}" decode --files-from - - -o "$work/out/x/" <"$work/list.txt" >/dev/null 2>"$work/err.txt" && fail "standard input as both the list and a file exits 0"
"${host[@]}" decode --files-from "$work/no such list" -o "$work/out/x/" >/dev/null 2>"$work/err.txt" && fail "a missing list exits 0"
# A missing file in the system's words: Windows' own under Wine (Wine's
# text of the system's message), not the C runtime's.
missing_text="No such file or directory"
[ -n "$wine" ] && missing_text="File not found."
[ "$(line_of "$work/err.txt")" = "vellum: --files-from $work/no such list: $missing_text" ] || fail "a missing list: $(line_of "$work/err.txt")"
if [ -n "$wine" ]; then
    # A plug-in that cannot be loaded, in the system's words (Wine's texts of
    # its messages), the name in place of the message's %1.
    "${host[@]}" --plugin "$work/no such.dll" plugin >/dev/null 2>"$work/err.txt" && fail "a missing plug-in exits 0"
    [ "$(line_of "$work/err.txt")" = "vellum: cannot load $work/no such.dll: Module not found." ] ||
        fail "a missing plug-in: $(line_of "$work/err.txt")"
    "${host[@]}" --plugin "$work/sample.eps" plugin >/dev/null 2>"$work/err.txt" && fail "an EPS file as the plug-in exits 0"
    [ "$(line_of "$work/err.txt")" = "vellum: cannot load $work/sample.eps: Bad EXE format for $work/sample.eps." ] ||
        fail "an EPS file as the plug-in: $(line_of "$work/err.txt")"
    "${host[@]}" decode -j 4 "$work/eps/*.eps" -o "$work/out/pattern/" >"$work/pattern.txt" 2>"$work/err.txt" || fail "decode of a pattern: $(line_of "$work/err.txt")"
    [ "$(sed 's|/out/named/|/out/pattern/|' "$work/named.txt" | tr -d '\r')" = "$(tr -d '\r' <"$work/pattern.txt" | sed 's|\\|/|g')" ] || fail "a pattern reports otherwise than named files"
    for bmp in "$work"/out/named/*.bmp; do
        cmp -s "$bmp" "$work/out/pattern/$(basename "$bmp")" || fail "a pattern differs for $(basename "$bmp")"
    done
    "${host[@]}" thumbnail -s 16 "$work/eps/rgb*.e?s" -o "$work/out/pattern-thumbs/" >/dev/null 2>"$work/err.txt" || fail "thumbnail of a pattern: $(line_of "$work/err.txt")"
    [ "$(ls "$work/out/pattern-thumbs" | wc -l)" -eq "$(ls "$work"/eps/rgb*.eps | wc -l)" ] || fail "thumbnail of a pattern made $(ls "$work/out/pattern-thumbs")"
    "${host[@]}" decode "$work/eps/nothing*.eps" -o "$work/out/x/" >/dev/null 2>"$work/err.txt" && fail "a pattern that matches nothing exits 0"
    [ "$(line_of "$work/err.txt")" = "$work/eps/nothing*.eps: read: $missing_text" ] || fail "a pattern that matches nothing: $(line_of "$work/err.txt")"
fi

# "--" ends the options: a file whose name starts with a dash.
cp "$work/sample.eps" "$work/-dash.eps"
(cd "$work" && "${host[@]}" decode -o out/dash.bmp -- -dash.eps >/dev/null 2>"$work/err.txt") || fail "decode -- -dash.eps: $(line_of "$work/err.txt")"
cmp -s "$work/out/dash.bmp" "$work/sample.bmp" || fail "the output of decode --"
(cd "$work" && "${host[@]}" thumbnail -- -dash.eps out/dash.png 2>"$work/err.txt") || fail "thumbnail -- -dash.eps: $(line_of "$work/err.txt")"
(cd "$work" && "${host[@]}" info --json -- -dash.eps >/dev/null 2>"$work/err.txt") || fail "info -- -dash.eps: $(line_of "$work/err.txt")"
(cd "$work" && "${host[@]}" --chunk 100 decode -o out/x.bmp -- --chunk >/dev/null 2>"$work/err.txt") && fail "decode -- took options after it"
[ "$(line_of "$work/err.txt")" = "--chunk: read: $missing_text" ] || fail "a name after -- taken as an option: $(line_of "$work/err.txt")"

# Control characters in names: one file, one line.
if [ -z "$wine" ]; then
    odd=$(printf 'two\nlines\033[31m')
    cp "$work/sample.eps" "$work/$odd.eps"
    "${host[@]}" decode "$work/$odd.eps" -o "$work/out/" >"$work/out.txt" || fail "decode of a name with a newline"
    [ "$(cat "$work/out.txt")" = "$work/two\\x0alines\\x1b[31m.eps -> $work/out/two\\x0alines\\x1b[31m.bmp" ] || fail "a name with a newline: $(cat "$work/out.txt")"
    printf 'not eps\n' >"$work/$odd.eps"
    "${host[@]}" decode "$work/$odd.eps" -o "$work/out/odd.bmp" 2>"$work/err.txt" && fail "decode of a bad file exits 0"
    [ "$(cat "$work/err.txt")" = "$work/two\\x0alines\\x1b[31m.eps: not an EPS file (open: QXR_ERR_FORMAT, -6)" ] || fail "an error line of a name with a newline: $(cat "$work/err.txt")"
fi

# The empty output a thumbnail service made and holds open: the picture
# appears in that very file, read through the service's own descriptor; a
# failure leaves it empty.
: >"$work/out/held.png"
exec 9<"$work/out/held.png"
"${host[@]}" thumbnail "$work/sample.eps" "$work/out/held.png" || fail "thumbnail into an empty file"
cmp -s /dev/fd/9 "$work/sample.png" || fail "the picture is not in the file the caller holds open"
exec 9<&-
: >"$work/out/held.png"
printf 'not eps\n' >"$work/bad.eps"
"${host[@]}" thumbnail --strict "$work/bad.eps" "$work/out/held.png" 2>/dev/null && fail "thumbnail of a bad file into an empty file exits 0"
[ -f "$work/out/held.png" ] && [ ! -s "$work/out/held.png" ] || fail "a failed thumbnail did not leave the empty file as it was"
no_temporaries "$work/out" "thumbnails into empty files"

[ $failures -eq 0 ] && echo "host-files-check: all good"
exit $((failures > 0))
