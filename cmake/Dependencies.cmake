# SPDX-License-Identifier: MIT
# libtiff (and libpng for the host) for both builds: Debian's on Linux; on Windows a static build made
# from Debian's source package inside the build folder.
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/Win32Deps.cmake)
  # The host reads Photoshop's JPEG thumbnails with the libjpeg built for libtiff.
  add_library(vellum_jpeg INTERFACE)
  target_include_directories(vellum_jpeg SYSTEM INTERFACE ${VELLUM_JPEG_INCLUDE_DIR})
  target_link_libraries(vellum_jpeg INTERFACE ${VELLUM_JPEG_LIBRARY})
else()
  find_package(TIFF REQUIRED)
  add_library(vellum_tiff INTERFACE)
  target_link_libraries(vellum_tiff INTERFACE TIFF::TIFF)
  find_package(PNG REQUIRED)
  add_library(vellum_png INTERFACE)
  target_link_libraries(vellum_png INTERFACE PNG::PNG)
  find_package(JPEG REQUIRED)
  add_library(vellum_jpeg INTERFACE)
  target_link_libraries(vellum_jpeg INTERFACE JPEG::JPEG)
endif()
