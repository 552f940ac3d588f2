# SPDX-License-Identifier: MIT
# Which folders a target's sources may include from. Each target gets an
# include root of its own in the build folder holding links to just those
# folders, so that an include against the layers' direction fails to
# compile:
#   vellum_sees(TARGET PUBLIC|PRIVATE|INTERFACE FOLDER...)
# "vellum" is the contract, include/vellum.
function(vellum_sees target scope)
  set(root ${CMAKE_BINARY_DIR}/sees/${target})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root})
  foreach(folder IN LISTS ARGN)
    if(folder STREQUAL "vellum")
      set(source ${PROJECT_SOURCE_DIR}/include/vellum)
    else()
      set(source ${PROJECT_SOURCE_DIR}/${folder})
    endif()
    file(CREATE_LINK ${source} ${root}/${folder} SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${scope} ${root})
endfunction()
