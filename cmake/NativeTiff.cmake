# SPDX-License-Identifier: MIT
# libtiff 4.5 for the Linux builds, from Debian's source package (with
# Debian's patches), built once per build folder as a static library with
# the codecs the plug-in reads, the DLL's set, linked into the plug-in alone.
#
# Debian's shared libtiff brings LERC, WebP, ZSTD and LZMA, five libraries
# (LERC's C++ among them) that every `vellum` process maps and relocates and
# no preview can use: the decoder refuses those compressions. JPEG, JBIG,
# Deflate and zlib stay Debian's shared libraries. The package must be
# rebuilt for a libtiff security fix; the decode of untrusted files runs
# confined (host/sandbox), which bounds what a flaw in it can reach.
# VELLUM_SYSTEM_TIFF=ON takes Debian's shared libtiff instead.
include(${CMAKE_CURRENT_LIST_DIR}/DebianSource.cmake)

find_package(JPEG REQUIRED)
find_package(ZLIB REQUIRED)
find_path(VELLUM_JBIG_INCLUDE_DIR jbig.h REQUIRED)
find_library(VELLUM_JBIG_SHARED jbig REQUIRED)
find_path(VELLUM_DEFLATE_INCLUDE_DIR libdeflate.h REQUIRED)
find_library(VELLUM_DEFLATE_SHARED deflate REQUIRED)

set(tiff_root ${VELLUM_DEPS_DIR}/tiff-native)
set(tiff_prefix ${tiff_root}/install)
# Debian's own hardening for C; hidden symbols, so that the plug-in exports
# its eleven functions and nothing of libtiff's.
string(JOIN " " tiff_flags -O2 -fPIC -fvisibility=hidden -fstack-protector-strong
       -D_FORTIFY_SOURCE=2)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|i.86")
  string(APPEND tiff_flags " -fcf-protection")
endif()
set(tiff_args
  -DBUILD_SHARED_LIBS=OFF
  -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF -Dcxx=OFF
  -Dzlib=ON -Dpixarlog=ON -Djpeg=ON -Djbig=ON
  -Dccitt=ON -Dpackbits=ON -Dlzw=ON -Dthunder=ON -Dnext=ON -Dlogluv=ON -Dmdi=ON
  -Dold-jpeg=OFF -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF -Dlerc=OFF -Dlibdeflate=ON
  -DJBIG_INCLUDE_DIR=${VELLUM_JBIG_INCLUDE_DIR} -DJBIG_LIBRARY=${VELLUM_JBIG_SHARED}
  -DDeflate_INCLUDE_DIR=${VELLUM_DEFLATE_INCLUDE_DIR} -DDeflate_LIBRARY=${VELLUM_DEFLATE_SHARED})
string(SHA256 tiff_settings "${CMAKE_C_COMPILER};${tiff_flags};${tiff_args};tiff 4.5.*")

vellum_deps_cached(tiff_cached ${tiff_root} "${tiff_settings}" ${tiff_prefix}/lib/libtiff.a)
if(NOT tiff_cached)
  vellum_debian_source(tiff "4.5.*" tiff_source)
  message(STATUS "Building libtiff from ${tiff_source}")
  file(REMOVE_RECURSE ${tiff_root}/build ${tiff_prefix} ${tiff_root}/stamp)
  file(MAKE_DIRECTORY ${tiff_root})
  vellum_build_cmake_project(libtiff ${tiff_source} ${tiff_root}
    -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}
    -DCMAKE_BUILD_TYPE=Release
    "-DCMAKE_C_FLAGS=${tiff_flags} -ffile-prefix-map=${tiff_source}=tiff"
    "-DCMAKE_C_FLAGS_RELEASE=-DNDEBUG"
    -DCMAKE_INSTALL_PREFIX=${tiff_prefix}
    ${tiff_args})
  if(NOT EXISTS ${tiff_prefix}/lib/libtiff.a)
    message(FATAL_ERROR "Building libtiff gave no libtiff.a; see ${tiff_root}/build.log")
  endif()
  # libtiff leaves a codec out without a word when it cannot find its library.
  file(STRINGS ${tiff_prefix}/include/tiffconf.h codecs
       REGEX "^#define (JPEG|JBIG|ZIP|LIBDEFLATE)_SUPPORT")
  list(LENGTH codecs found)
  if(NOT found EQUAL 4)
    message(FATAL_ERROR "libtiff was built without JPEG, JBIG or Deflate; see ${tiff_root}/configure.log")
  endif()
  file(WRITE ${tiff_root}/stamp "${tiff_settings}")
endif()

# Its headers first, so that nothing compiles against Debian's tiffconf.h.
add_library(vellum_tiff INTERFACE)
target_include_directories(vellum_tiff SYSTEM INTERFACE ${tiff_prefix}/include)
target_link_libraries(vellum_tiff INTERFACE ${tiff_prefix}/lib/libtiff.a JPEG::JPEG
                      ${VELLUM_JBIG_SHARED} ${VELLUM_DEFLATE_SHARED} ZLIB::ZLIB m)
