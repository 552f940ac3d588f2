#!/bin/bash
# SPDX-License-Identifier: MIT
# Runs a 64-bit Windows program under 64-bit Wine, in a prefix of its own
# beside the program, as wine-run.sh does for 32-bit ones.
VELLUM_WINEARCH=win64 exec "$(dirname "$0")/wine-run.sh" "$@"
