# SPDX-License-Identifier: MIT
# 32-bit Windows with MinGW-w64: the product.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(VELLUM_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

# Test programs and anything else CMake runs go through Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
