# SPDX-License-Identifier: MIT
# Static libraries for the Windows build, cross-built once per build folder
# from Debian's source packages, so they carry Debian's security patches.
# Each library is built with this build's own toolchain into
# _deps/<name>/install; a stamp of its build settings lets later configures
# reuse it. Delete _deps/<name> to rebuild one.
#
# To add a library: vellum_debian_source() for its tree, vellum_cmake_build()
# (or a build of its own) for the archives, and pass its paths to the
# libraries that use it.

include(${CMAKE_CURRENT_LIST_DIR}/DebianSource.cmake)
set(VELLUM_MINGW_SYSROOT /usr/${VELLUM_MINGW_TRIPLET})

# Configures, builds and installs a CMake project for this toolchain into
# _deps/NAME/install, unless the same settings built it before.
#   vellum_cmake_build(NAME PACKAGE pkg VERSION pattern
#                      OUTPUTS lib/libx.a ... [CMAKE_ARGS -D...])
function(vellum_cmake_build name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "PACKAGE;VERSION" "OUTPUTS;CMAKE_ARGS")
  set(root ${VELLUM_DEPS_DIR}/${name})
  set(prefix ${root}/install)
  # The toolchain's own file and the part both Windows toolchains share.
  file(READ ${CMAKE_TOOLCHAIN_FILE} toolchain)
  file(READ ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/mingw-common.cmake shared_toolchain)
  string(APPEND toolchain "${shared_toolchain}")
  string(SHA256 settings "${arg_PACKAGE} ${arg_VERSION};${arg_CMAKE_ARGS};${toolchain}")

  list(TRANSFORM arg_OUTPUTS PREPEND ${prefix}/ OUTPUT_VARIABLE outputs)
  vellum_deps_cached(cached ${root} "${settings}" ${outputs})
  if(cached)
    return()
  endif()

  vellum_debian_source(${arg_PACKAGE} ${arg_VERSION} source_dir)
  message(STATUS "Cross-building ${name} from ${source_dir}")
  file(REMOVE_RECURSE ${root}/build ${prefix} ${root}/stamp)
  file(MAKE_DIRECTORY ${root})
  vellum_build_cmake_project(${name} ${source_dir} ${root}
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
    -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_INSTALL_PREFIX=${prefix}
    ${arg_CMAKE_ARGS})
  foreach(output IN LISTS arg_OUTPUTS)
    if(NOT EXISTS ${prefix}/${output})
      message(FATAL_ERROR "Building ${name} did not produce ${prefix}/${output}")
    endif()
  endforeach()
  file(WRITE ${root}/stamp "${settings}")
endfunction()

# zlib comes prebuilt for MinGW (libz-mingw-w64-dev); only its static archive.
find_path(VELLUM_ZLIB_INCLUDE_DIR zlib.h REQUIRED)
find_library(VELLUM_ZLIB_LIBRARY NAMES libz.a REQUIRED)

# libjpeg-turbo as Debian ships it (libjpeg 6.2 interface), for the JPEG
# codec. With its SIMD routines (assembled by nasm; without nasm the
# configure fails rather than quietly building the slow C ones), which it
# picks at run time by cpuid, so the DLL asks nothing more of the processor.
vellum_cmake_build(jpeg
  PACKAGE libjpeg-turbo VERSION "2.1.*"
  OUTPUTS lib/libjpeg.a include/jpeglib.h
  CMAKE_ARGS
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON
    -DWITH_SIMD=ON -DREQUIRE_SIMD=ON -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF)
set(VELLUM_JPEG_INCLUDE_DIR ${VELLUM_DEPS_DIR}/jpeg/install/include)
set(VELLUM_JPEG_LIBRARY ${VELLUM_DEPS_DIR}/jpeg/install/lib/libjpeg.a)

# jbigkit, for the JBIG codec. Its Makefile is for the host's compiler; the
# library is two C files, compiled here into _deps/jbig/install like the
# CMake-built ones, and reused while the compiler and flags stay the same.
function(vellum_jbig_build)
  set(root ${VELLUM_DEPS_DIR}/jbig)
  set(prefix ${root}/install)
  set(version "2.1")
  # Asserts stay on, as in Debian's build; the prefix map keeps the build
  # folder's path out of their messages in the DLL.
  set(flags -O2)
  string(SHA256 settings "jbigkit ${version};${flags} -ffile-prefix-map;${CMAKE_C_COMPILER}")
  set(outputs ${prefix}/lib/libjbig.a ${prefix}/include/jbig.h ${prefix}/include/jbig_ar.h)
  vellum_deps_cached(cached ${root} "${settings}" ${outputs})
  if(cached)
    return()
  endif()

  vellum_debian_source(jbigkit ${version} source_dir)
  message(STATUS "Cross-building jbig from ${source_dir}")
  file(REMOVE_RECURSE ${root}/build ${prefix} ${root}/stamp)
  file(MAKE_DIRECTORY ${root}/build ${prefix}/lib ${prefix}/include)
  set(objects)
  foreach(name jbig jbig_ar)
    execute_process(
      COMMAND ${CMAKE_C_COMPILER} ${flags} -ffile-prefix-map=${source_dir}=jbigkit
              -c ${source_dir}/libjbig/${name}.c
              -o ${root}/build/${name}.o
      OUTPUT_FILE ${root}/build/${name}.log
      ERROR_FILE ${root}/build/${name}.log
      RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "Compiling jbigkit's ${name}.c failed; see ${root}/build/${name}.log")
    endif()
    list(APPEND objects ${root}/build/${name}.o)
  endforeach()
  execute_process(
    COMMAND ${CMAKE_AR} rcs ${prefix}/lib/libjbig.a ${objects}
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Archiving libjbig.a failed")
  endif()
  file(COPY ${source_dir}/libjbig/jbig.h ${source_dir}/libjbig/jbig_ar.h
       DESTINATION ${prefix}/include)
  file(WRITE ${root}/stamp "${settings}")
endfunction()
# jbigkit is GPL-2+, which would cover the whole DLL a viewer loads: only
# the JBIG variant (-DVELLUM_JBIG=ON) links it. Without it libtiff has no
# JBIG codec and a JBIG page fails at decode like any other missing codec.
if(VELLUM_JBIG)
  vellum_jbig_build()
  set(VELLUM_JBIG_INCLUDE_DIR ${VELLUM_DEPS_DIR}/jbig/install/include)
  set(VELLUM_JBIG_LIBRARY ${VELLUM_DEPS_DIR}/jbig/install/lib/libjbig.a)
  set(VELLUM_TIFF_JBIG -Djbig=ON -DJBIG_INCLUDE_DIR=${VELLUM_JBIG_INCLUDE_DIR}
                       -DJBIG_LIBRARY=${VELLUM_JBIG_LIBRARY})
else()
  set(VELLUM_JBIG_LIBRARY)
  set(VELLUM_TIFF_JBIG -Djbig=OFF)
endif()

# libdeflate, which libtiff's Deflate codec decodes with when it has it, as
# Debian's libtiff does. Its Makefile knows MinGW; it builds in its own tree,
# so a copy of the source is built in _deps/deflate/build.
function(vellum_deflate_build)
  set(root ${VELLUM_DEPS_DIR}/deflate)
  set(prefix ${root}/install)
  set(version "1.14*")
  set(flags "-O2 -fomit-frame-pointer")
  string(SHA256 settings "libdeflate ${version};${flags};${CMAKE_C_COMPILER}")
  set(outputs ${prefix}/lib/libdeflate.a ${prefix}/include/libdeflate.h)
  vellum_deps_cached(cached ${root} "${settings}" ${outputs})
  if(cached)
    return()
  endif()

  vellum_debian_source(libdeflate ${version} source_dir)
  message(STATUS "Cross-building deflate from ${source_dir}")
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root} ${prefix}/lib ${prefix}/include)
  file(COPY ${source_dir}/ DESTINATION ${root}/build)
  execute_process(
    COMMAND make -C ${root}/build CC=${CMAKE_C_COMPILER} AR=${CMAKE_AR} "CFLAGS=${flags}"
            DISABLE_SHARED=1 libdeflatestatic.lib
    OUTPUT_FILE ${root}/build.log
    ERROR_FILE ${root}/build.log
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Building libdeflate failed; see ${root}/build.log")
  endif()
  file(COPY_FILE ${root}/build/libdeflatestatic.lib ${prefix}/lib/libdeflate.a)
  file(COPY ${root}/build/libdeflate.h DESTINATION ${prefix}/include)
  file(WRITE ${root}/stamp "${settings}")
endfunction()
vellum_deflate_build()
set(VELLUM_DEFLATE_INCLUDE_DIR ${VELLUM_DEPS_DIR}/deflate/install/include)
set(VELLUM_DEFLATE_LIBRARY ${VELLUM_DEPS_DIR}/deflate/install/lib/libdeflate.a)

# For i686 GCC fills and copies runs of unknown length inline with rep
# stos and rep movs, whose start costs more than PackBits' short runs: the
# 32-bit DLL's own memcpy and memset (plugin/short_copies.c) do them faster.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(VELLUM_TIFF_C_FLAGS -mstringop-strategy=libcall)
endif()

# libtiff 4.5 with the codecs the plug-in reads, JPEG (and JBIG) through the
# libraries above. Old-style JPEG stays out: the plug-in refuses it before
# any decoding, so its reader would only be code that a hostile file reaches.
vellum_cmake_build(tiff
  PACKAGE tiff VERSION "4.5.*"
  OUTPUTS lib/libtiff.a include/tiffio.h
  CMAKE_ARGS
    -DBUILD_SHARED_LIBS=OFF
    -DCMAKE_C_FLAGS=${VELLUM_TIFF_C_FLAGS}
    -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF
    -Dcxx=OFF
    -Dzlib=ON -Dpixarlog=ON
    -DZLIB_INCLUDE_DIR=${VELLUM_ZLIB_INCLUDE_DIR}
    -DZLIB_LIBRARY=${VELLUM_ZLIB_LIBRARY}
    -Dccitt=ON -Dpackbits=ON -Dlzw=ON -Dthunder=ON -Dnext=ON -Dlogluv=ON
    -Djpeg=ON -DJPEG_INCLUDE_DIR=${VELLUM_JPEG_INCLUDE_DIR} -DJPEG_LIBRARY=${VELLUM_JPEG_LIBRARY}
    ${VELLUM_TIFF_JBIG}
    -Dold-jpeg=OFF -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF
    -Dlerc=OFF
    -Dlibdeflate=ON -DDeflate_INCLUDE_DIR=${VELLUM_DEFLATE_INCLUDE_DIR}
    -DDeflate_LIBRARY=${VELLUM_DEFLATE_LIBRARY})
# libtiff leaves libdeflate out without a word when it cannot use it.
file(STRINGS ${VELLUM_DEPS_DIR}/tiff/install/include/tiffconf.h deflate_support
     REGEX "^#define LIBDEFLATE_SUPPORT 1")
if(NOT deflate_support)
  message(FATAL_ERROR "libtiff was built without libdeflate; see ${VELLUM_DEPS_DIR}/tiff/configure.log")
endif()

add_library(vellum_tiff INTERFACE)
target_include_directories(vellum_tiff SYSTEM INTERFACE ${VELLUM_DEPS_DIR}/tiff/install/include)
target_link_libraries(vellum_tiff INTERFACE
  ${VELLUM_DEPS_DIR}/tiff/install/lib/libtiff.a
  ${VELLUM_JPEG_LIBRARY}
  ${VELLUM_JBIG_LIBRARY}
  ${VELLUM_DEFLATE_LIBRARY}
  ${VELLUM_ZLIB_LIBRARY})

# libpng for the host's PNG output (the DLL does not link it), static, with
# the same zlib. The C routines only: no SIMD code to cross-assemble.
vellum_cmake_build(png
  PACKAGE libpng1.6 VERSION "1.6.*"
  OUTPUTS lib/libpng16.a include/png.h
  CMAKE_ARGS
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
    -DPNG_HARDWARE_OPTIMIZATIONS=OFF -DPNG_FRAMEWORK=OFF -DSKIP_INSTALL_PROGRAMS=ON
    -DZLIB_INCLUDE_DIR=${VELLUM_ZLIB_INCLUDE_DIR}
    -DZLIB_LIBRARY=${VELLUM_ZLIB_LIBRARY})

add_library(vellum_png INTERFACE)
target_include_directories(vellum_png SYSTEM INTERFACE ${VELLUM_DEPS_DIR}/png/install/include)
target_link_libraries(vellum_png INTERFACE
  ${VELLUM_DEPS_DIR}/png/install/lib/libpng16.a
  ${VELLUM_ZLIB_LIBRARY})
