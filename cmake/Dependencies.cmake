# SPDX-License-Identifier: MIT
# libtiff (and libpng for the host) for both builds: on Windows static builds made from Debian's source
# packages inside the build folder; on Linux Debian's libraries, but for libtiff (NativeTiff.cmake).
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/Win32Deps.cmake)
  # The host reads Photoshop's JPEG thumbnails with the libjpeg built for libtiff.
  add_library(vellum_jpeg INTERFACE)
  target_include_directories(vellum_jpeg SYSTEM INTERFACE ${VELLUM_JPEG_INCLUDE_DIR})
  target_link_libraries(vellum_jpeg INTERFACE ${VELLUM_JPEG_LIBRARY})
else()
  option(VELLUM_SYSTEM_TIFF "Linux: Debian's shared libtiff instead of the plug-in's own static one" OFF)
  if(VELLUM_SYSTEM_TIFF OR VELLUM_FUZZ)
    # The fuzz build puts its instrumented libtiff behind this target.
    find_package(TIFF REQUIRED)
    add_library(vellum_tiff INTERFACE)
    target_link_libraries(vellum_tiff INTERFACE TIFF::TIFF)
  else()
    include(${CMAKE_CURRENT_LIST_DIR}/NativeTiff.cmake)
  endif()
  find_package(PNG REQUIRED)
  add_library(vellum_png INTERFACE)
  target_link_libraries(vellum_png INTERFACE PNG::PNG)
  find_package(JPEG REQUIRED)
  add_library(vellum_jpeg INTERFACE)
  target_link_libraries(vellum_jpeg INTERFACE JPEG::JPEG)
endif()

# The C++ runtime linked into what the Linux package installs: a `vellum`
# process then maps no libstdc++ (0.4 ms of every thumbnail's start here).
# Nothing of the runtime crosses between them: the plug-in and the platform
# library are called through C functions only. Sanitizer builds keep the
# shared runtime their own runtime expects.
function(vellum_static_runtime target)
  if(NOT WIN32 AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
    # Its operators stay the module's own, not offered to the process; of
    # the runtime only what is called is kept (a third of the host's size).
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc
                        LINKER:--exclude-libs,libstdc++.a LINKER:--gc-sections)
  endif()
endfunction()
