# SPDX-License-Identifier: MIT
# libtiff 4.5 and jbigkit from Debian's source packages (with Debian's
# patches), built once per build folder with clang, fuzzer coverage and the
# sanitizers, and put in place of Debian's libtiff behind the vellum_tiff
# target. jbigkit is linked into the DLL too, and it calls abort() on what it
# cannot handle, so it is fuzzed as closely as libtiff. A stamp of the
# settings lets later configures reuse them; delete _deps/tiff-fuzz to rebuild.
include(${PROJECT_SOURCE_DIR}/cmake/DebianSource.cmake)
set(tiff_root ${VELLUM_DEPS_DIR}/tiff-fuzz)
set(tiff_prefix ${tiff_root}/install)
string(JOIN " " tiff_flags -g -O1 -fsanitize=fuzzer-no-link ${VELLUM_SANITIZE})
set(jbig_prefix ${tiff_root}/jbig)
# The codecs of the shipped DLL, and its Release build of libtiff (NDEBUG);
# jbigkit keeps its asserts, as it does there.
set(tiff_args
  -DJBIG_INCLUDE_DIR=${jbig_prefix}/include -DJBIG_LIBRARY=${jbig_prefix}/lib/libjbig.a
  -DBUILD_SHARED_LIBS=OFF
  -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF -Dcxx=OFF
  -Dzlib=ON -Dpixarlog=ON -Djpeg=ON -Djbig=ON
  -Dccitt=ON -Dpackbits=ON -Dlzw=ON -Dthunder=ON -Dnext=ON -Dlogluv=ON -Dmdi=ON
  -Dold-jpeg=OFF -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF -Dlerc=OFF -Dlibdeflate=OFF)
string(SHA256 tiff_settings "${CMAKE_C_COMPILER};${tiff_flags};${tiff_args};jbigkit 2.1;Release")

vellum_deps_cached(tiff_cached ${tiff_root} "${tiff_settings}"
                   ${tiff_prefix}/lib/libtiff.a ${jbig_prefix}/lib/libjbig.a)

if(NOT tiff_cached)
  vellum_debian_source(tiff "4.5.*" tiff_source)
  vellum_debian_source(jbigkit "2.1" jbig_source)
  message(STATUS "Building an instrumented libtiff from ${tiff_source} and ${jbig_source}")
  file(REMOVE_RECURSE ${tiff_root}/build ${tiff_prefix} ${jbig_prefix} ${tiff_root}/stamp)
  file(MAKE_DIRECTORY ${tiff_root} ${jbig_prefix}/lib ${jbig_prefix}/include)

  # jbigkit's library is two C files; its Makefile is not needed.
  separate_arguments(jbig_flags UNIX_COMMAND "${tiff_flags}")
  set(jbig_objects)
  foreach(name jbig jbig_ar)
    execute_process(
      COMMAND ${CMAKE_C_COMPILER} ${jbig_flags} -c ${jbig_source}/libjbig/${name}.c
              -o ${jbig_prefix}/${name}.o
      OUTPUT_FILE ${tiff_root}/jbig.log ERROR_FILE ${tiff_root}/jbig.log
      RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "Compiling jbigkit's ${name}.c failed; see ${tiff_root}/jbig.log")
    endif()
    list(APPEND jbig_objects ${jbig_prefix}/${name}.o)
  endforeach()
  execute_process(COMMAND ${CMAKE_AR} rcs ${jbig_prefix}/lib/libjbig.a ${jbig_objects}
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Archiving the instrumented libjbig.a failed")
  endif()
  file(COPY ${jbig_source}/libjbig/jbig.h ${jbig_source}/libjbig/jbig_ar.h
       DESTINATION ${jbig_prefix}/include)

  vellum_build_cmake_project("the instrumented libtiff" ${tiff_source} ${tiff_root}
    -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}
    -DCMAKE_BUILD_TYPE=Release
    "-DCMAKE_C_FLAGS=${tiff_flags}"
    "-DCMAKE_C_FLAGS_RELEASE=-DNDEBUG"
    -DCMAKE_INSTALL_PREFIX=${tiff_prefix}
    ${tiff_args})
  if(NOT EXISTS ${tiff_prefix}/lib/libtiff.a)
    message(FATAL_ERROR "Building the instrumented libtiff gave no libtiff.a; see ${tiff_root}/build.log")
  endif()
  file(WRITE ${tiff_root}/stamp "${tiff_settings}")
endif()

find_package(ZLIB REQUIRED)
find_package(JPEG REQUIRED)
# Its headers first, so that nothing compiles against Debian's tiffconf.h.
set_target_properties(vellum_tiff PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${tiff_prefix}/include
  INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${tiff_prefix}/include
  INTERFACE_LINK_LIBRARIES "${tiff_prefix}/lib/libtiff.a;${JPEG_LIBRARIES};${jbig_prefix}/lib/libjbig.a;${ZLIB_LIBRARIES};m")
