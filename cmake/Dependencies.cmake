# SPDX-License-Identifier: MIT
# libtiff (and libpng for the host) for both builds: Debian's on Linux; on Windows a static build made
# from Debian's source package inside the build folder.
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/Win32Deps.cmake)
else()
  find_package(TIFF REQUIRED)
  add_library(vellum_tiff INTERFACE)
  target_link_libraries(vellum_tiff INTERFACE TIFF::TIFF)
  find_package(PNG REQUIRED)
  add_library(vellum_png INTERFACE)
  target_link_libraries(vellum_png INTERFACE PNG::PNG)
endif()
