# SPDX-License-Identifier: MIT
# What both Windows toolchains share; each sets CMAKE_SYSTEM_PROCESSOR,
# VELLUM_MINGW_TRIPLET and CMAKE_CROSSCOMPILING_EMULATOR, then includes this.
# The posix thread model, because GoogleTest needs std::mutex; everything
# links statically so the DLLs and programs need only the system DLLs.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${VELLUM_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELLUM_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VELLUM_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VELLUM_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static archives first: libz.dll.a sits beside libz.a.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a .dll.a .lib)

# -O2 for the product: GCC 12 at -O3 reports false -Warray-bounds errors
# inside libstdc++'s vector::insert.
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "C flags for Release builds")
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "C++ flags for Release builds")

# The posix thread model's runtime imports GetTickCount64, which Windows
# Vista brought, and the shell's thumbnail interfaces came with it: the
# headers say 6.0 (the linker's default, 4.0, would claim Windows 95 and NT 4).
set(VELLUM_PE_VERSION
    "-Wl,--major-subsystem-version,6,--minor-subsystem-version,0,--major-os-version,6,--minor-os-version,0")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static ${VELLUM_PE_VERSION}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static ${VELLUM_PE_VERSION}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static ${VELLUM_PE_VERSION}")
