# SPDX-License-Identifier: MIT
# Libraries built from Debian's source packages once per build folder, with
# Debian's patches; shared by the Windows build and the fuzzing build.

set(VELLUM_DEPS_DIR ${CMAKE_BINARY_DIR}/_deps)

# Debian's source package PACKAGE, the newest version matching PATTERN
# (e.g. "4.5.*") that the archive can serve, unpacked with its patches.
function(vellum_debian_source package pattern out_dir)
  execute_process(
    COMMAND ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/debian-source.sh ${package} ${pattern}
            ${VELLUM_DEPS_DIR}/src
    OUTPUT_VARIABLE dir
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Cannot fetch Debian's source package ${package} (${pattern})")
  endif()
  set(${out_dir} ${dir} PARENT_SCOPE)
endfunction()

# Sets OUT to TRUE when ROOT/stamp holds SETTINGS and every file named after
# them exists: what was built before with the same settings can be reused.
function(vellum_deps_cached out root settings)
  set(cached FALSE)
  if(EXISTS ${root}/stamp)
    file(READ ${root}/stamp stamp)
    if(stamp STREQUAL settings)
      set(cached TRUE)
    endif()
  endif()
  foreach(output IN LISTS ARGN)
    if(NOT EXISTS ${output})
      set(cached FALSE)
    endif()
  endforeach()
  set(${out} ${cached} PARENT_SCOPE)
endfunction()

# Configures, builds and installs the CMake project in SOURCE in ROOT/build,
# its logs in ROOT; ARGN are its configure arguments, NAME names it in the
# messages.
function(vellum_build_cmake_project name source root)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${source} -B ${root}/build -G ${CMAKE_GENERATOR}
            -DCMAKE_MAKE_PROGRAM=${CMAKE_MAKE_PROGRAM} ${ARGN}
    OUTPUT_FILE ${root}/configure.log ERROR_FILE ${root}/configure.log
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Configuring ${name} failed; see ${root}/configure.log")
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} --build ${root}/build --target install
    OUTPUT_FILE ${root}/build.log ERROR_FILE ${root}/build.log
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Building ${name} failed; see ${root}/build.log")
  endif()
endfunction()
