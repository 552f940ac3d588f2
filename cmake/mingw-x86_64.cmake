# SPDX-License-Identifier: MIT
# 64-bit Windows with MinGW-w64, for the shell's thumbnail provider that
# 64-bit Explorer loads. Settings as for 32-bit Windows (mingw-i686.cmake):
# the posix thread model for GoogleTest, everything linked statically.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(VELLUM_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VELLUM_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELLUM_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VELLUM_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VELLUM_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_FIND_LIBRARY_SUFFIXES .a .dll.a .lib)

set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "C flags for Release builds")
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "C++ flags for Release builds")

# Windows Vista, as for 32-bit Windows: its runtime imports GetTickCount64,
# and the shell's thumbnail interfaces came with it.
set(VELLUM_PE_VERSION
    "-Wl,--major-subsystem-version,6,--minor-subsystem-version,0,--major-os-version,6,--minor-os-version,0")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static ${VELLUM_PE_VERSION}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static ${VELLUM_PE_VERSION}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static ${VELLUM_PE_VERSION}")

# Programs CMake runs go through 64-bit Wine in a prefix of their own.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine64-run.sh)
