# SPDX-License-Identifier: MIT
# Two builds of one commit in different folders give the same bytes: no
# build folder's path and no clock time gets into an output.

# The time that stands for the build: SOURCE_DATE_EPOCH when the caller sets
# it, else the last commit's time. Configure-time stamps (string(TIMESTAMP))
# and CPack's archive members take it.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(VELLUM_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
  execute_process(
    COMMAND git -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
    OUTPUT_VARIABLE VELLUM_SOURCE_DATE_EPOCH
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT VELLUM_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    # Not a git checkout: the project file's own time, still the same for
    # every build of one tree.
    file(TIMESTAMP ${PROJECT_SOURCE_DIR}/CMakeLists.txt VELLUM_SOURCE_DATE_EPOCH "%s" UTC)
  endif()
endif()
set(ENV{SOURCE_DATE_EPOCH} ${VELLUM_SOURCE_DATE_EPOCH})

# Paths in debug information, assertions and the like name the tree, not
# where it was checked out or built.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
                    -ffile-prefix-map=${CMAKE_BINARY_DIR}=build)
# Runpaths inside the build tree relative to the binary, so the installed
# copy, whose runpath CMake rewrites in place, keeps no trace of the folder.
set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)

if(WIN32)
  # A PE file's header and export table carry the link's time unless told
  # otherwise; left at zero, they are the same for every build.
  add_link_options(LINKER:--no-insert-timestamp)
endif()
