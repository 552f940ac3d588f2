# SPDX-License-Identifier: MIT
# 64-bit Windows with MinGW-w64, for the shell's thumbnail provider that
# 64-bit Explorer loads.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(VELLUM_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

# Programs CMake runs go through 64-bit Wine in a prefix of their own.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine64-run.sh)
