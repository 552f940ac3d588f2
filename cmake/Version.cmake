# SPDX-License-Identifier: MIT
# The version is set once, by project() in CMakeLists.txt. The DLL's version
# resource, the plug-in's and the host's --version, the packages and their
# names all take it from there; NEWS.md must begin with it.
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in
  ${CMAKE_BINARY_DIR}/generated/vellum/version.h @ONLY)
add_library(vellum_version INTERFACE)
target_include_directories(vellum_version INTERFACE ${CMAKE_BINARY_DIR}/generated)

file(STRINGS ${PROJECT_SOURCE_DIR}/NEWS.md VELLUM_NEWS_HEADING REGEX "^## " LIMIT_COUNT 1)
if(NOT VELLUM_NEWS_HEADING MATCHES "^## ${PROJECT_VERSION} ")
  message(FATAL_ERROR "NEWS.md begins with \"${VELLUM_NEWS_HEADING}\", "
                      "not with version ${PROJECT_VERSION}")
endif()
