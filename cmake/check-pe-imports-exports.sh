#!/bin/bash
# SPDX-License-Identifier: MIT
# Checks the product's PE files as a viewer's machine would see them: they
# import system DLLs only (libtiff, zlib and the compiler's runtimes are
# linked in), their headers claim no older Windows than their imports need,
# and the DLL exports exactly the eleven entry points,
# undecorated, with ordinals 1..11 in alphabetical order.
#
#   check-pe-imports-exports.sh OBJDUMP vellum.dll [program.exe...]
set -euo pipefail

objdump=$1
dll=$2
shift 2

expected_exports=(
    QXR_CloseImage
    QXR_GetImageInfo
    QXR_GetPageInfo
    QXR_GetPlugInInfo
    QXR_Init
    QXR_OpenImage
    QXR_PageDecode
    QXR_PageDecodeStart
    QXR_PageDecodeStep
    QXR_PageDecodeStop
    QXR_ShowPlugInDialog
)

# DLLs every Windows installation has.
system_dll='^(kernel32|user32|gdi32|advapi32|comctl32|comdlg32|shell32|shlwapi|ole32|oleaut32|msvcrt|version|uxtheme|winmm|ws2_32|ntdll|api-ms-win-[a-z0-9-]+)\.dll$'

# Functions the system DLLs gained in Windows Vista (6.0), which a file may
# well import through a runtime.
vista_functions='GetTickCount64|InitOnceExecuteOnce|InitializeConditionVariable|SleepConditionVariableCS|SleepConditionVariableSRW|WakeConditionVariable|WakeAllConditionVariable|InitializeSRWLock|AcquireSRWLockExclusive|AcquireSRWLockShared|ReleaseSRWLockExclusive|ReleaseSRWLockShared|GetFileInformationByHandleEx|CreateSymbolicLinkW|GetFinalPathNameByHandleW'

failed=0
fail() {
    echo "FAIL: $*" >&2
    failed=1
}

for file in "$dll" "$@"; do
    dump=$("$objdump" -p "$file") || { fail "$objdump cannot read $file"; continue; }
    if ! grep -q '^architecture: i386' <<<"$("$objdump" -f "$file")"; then
        fail "$file is not PE32 i386"
    fi
    mapfile -t imports < <(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump")
    echo "$(basename "$file") imports: ${imports[*]}"
    for name in "${imports[@]}"; do
        lower=$(tr '[:upper:]' '[:lower:]' <<<"$name")
        [[ $lower =~ $system_dll ]] || fail "$file imports $name, which is not a system DLL"
    done
    # The header's subsystem version is the oldest Windows that loads the
    # file; one that imports what Vista brought must not claim less.
    major=$(sed -n 's/^MajorSubsystemVersion[[:space:]]*//p' <<<"$dump")
    minor=$(sed -n 's/^MinorSubsystemVersion[[:space:]]*//p' <<<"$dump")
    echo "$(basename "$file") subsystem version: $major.$minor"
    newer=$(grep -owE "$vista_functions" <<<"$dump" | sort -u | tr '\n' ' ' || true)
    if [ -n "$newer" ] && [ "${major:-0}" -lt 6 ]; then
        fail "$file imports ${newer}which Windows Vista brought, but says subsystem $major.$minor"
    fi
done

dump=$("$objdump" -p "$dll")
base=$(sed -n 's/^Ordinal Base[[:space:]]*//p' <<<"$dump")
# The first "Export Address Table" line is the count, the second an address.
address_count=$(sed -n 's/^[[:space:]]*Export Address Table[[:space:]]*\([0-9a-fA-F]\{8\}\)$/\1/p' <<<"$dump" | head -n1)
if [ -z "$base" ] || [ -z "$address_count" ]; then
    fail "$dll has no export table"
    exit 1
fi
# "[Ordinal/Name Pointer] Table" rows: "[  n] name", or "[  n] +base[ o] hint name"
# in newer binutils; n is the ordinal less the base.
mapfile -t rows < <(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/{/^[[:space:]]\+\[/p}' <<<"$dump")
actual=()
for row in "${rows[@]}"; do
    if [[ $row =~ \+base\[[[:space:]]*([0-9]+)\].*[[:space:]]([^[:space:]]+)$ ]]; then
        actual+=("${BASH_REMATCH[1]} ${BASH_REMATCH[2]}")
    elif [[ $row =~ ^[[:space:]]*\[[[:space:]]*([0-9]+)\][[:space:]]+([^[:space:]]+)$ ]]; then
        actual+=("$((BASH_REMATCH[1] + base)) ${BASH_REMATCH[2]}")
    else
        fail "cannot read the export row '$row'"
    fi
done
expected=()
for i in "${!expected_exports[@]}"; do
    expected+=("$((i + 1)) ${expected_exports[$i]}")
done

echo "$(basename "$dll") exports (ordinal name):"
printf '  %s\n' "${actual[@]}"
if [ "$(printf '%s\n' "${actual[@]}" | sort -n)" != "$(printf '%s\n' "${expected[@]}")" ]; then
    fail "$dll exports differ from the eleven entry points at ordinals 1..11; expected:"
    printf '  %s\n' "${expected[@]}" >&2
fi
if [ $((16#$address_count)) -ne ${#expected_exports[@]} ]; then
    fail "$dll has $((16#$address_count)) export addresses, not ${#expected_exports[@]}"
fi

exit $failed
