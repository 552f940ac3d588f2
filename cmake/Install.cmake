# SPDX-License-Identifier: MIT
# What `cmake --install` puts where, and the packages CPack makes of it:
# natively a Debian package (the host, the plug-in in a folder of its own, the
# desktop thumbnailer entry, the man page); for Windows a zip of the DLL, the
# host, the README and the licences of every library linked into them.
if(WIN32)
  # Nothing of the Windows build belongs in a system folder: installing
  # only fills the zip's tree.
  if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
    set(CMAKE_INSTALL_PREFIX ${CMAKE_BINARY_DIR}/dist CACHE PATH "" FORCE)
  endif()
  # The files alone: the DLL's import library is of no use to a viewer.
  install(FILES $<TARGET_FILE:vellum_plugin> $<TARGET_FILE:vellum_host> DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)

  # Each licence as its upstream ships it; the Debian copyright files of the
  # MinGW packages where the library comes from there.
  set(VELLUM_DEPS_SRC ${CMAKE_BINARY_DIR}/_deps/src)
  set(VELLUM_LICENCES
    "libtiff.txt|${VELLUM_DEPS_SRC}/tiff-*/LICENSE.md"
    "libjpeg-turbo.txt|${VELLUM_DEPS_SRC}/libjpeg-turbo-*/LICENSE.md"
    "libjpeg-turbo-ijg.txt|${VELLUM_DEPS_SRC}/libjpeg-turbo-*/README.ijg"
    "jbigkit-GPL-2.txt|${VELLUM_DEPS_SRC}/jbigkit-*/COPYING"
    "libdeflate.txt|${VELLUM_DEPS_SRC}/libdeflate-*/COPYING"
    "libpng.txt|${VELLUM_DEPS_SRC}/libpng1.6-*/LICENSE"
    "zlib.txt|/usr/share/doc/libz-mingw-w64-dev/copyright"
    "mingw-w64-runtime.txt|/usr/share/doc/mingw-w64-i686-dev/copyright")
  foreach(entry IN LISTS VELLUM_LICENCES)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 name)
    list(GET entry 1 pattern)
    file(GLOB found ${pattern})
    if(found)
      list(GET found 0 found)
      install(FILES ${found} DESTINATION licences RENAME ${name})
    else()
      message(FATAL_ERROR "No licence for the zip at ${pattern}")
    endif()
  endforeach()

  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME vellum-${PROJECT_VERSION}-win32)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  include(GNUInstallDirs)
  set(VELLUM_PLUGIN_DIR ${CMAKE_INSTALL_LIBDIR}/vellum)
  # The host finds the plug-in from its own folder, so a prefix moved as a
  # whole keeps working.
  file(RELATIVE_PATH VELLUM_PLUGIN_DIR_FROM_BINDIR /${CMAKE_INSTALL_BINDIR} /${VELLUM_PLUGIN_DIR})
  target_compile_definitions(vellum_host_parts PRIVATE
    VELLUM_PLUGIN_DIR_FROM_BINDIR="${VELLUM_PLUGIN_DIR_FROM_BINDIR}")

  # The stand-in for the system DLLs, which the host and the plug-in share,
  # lives beside the plug-in; both reach it through a path relative to
  # themselves, never the build folder's.
  set_target_properties(vellum_host PROPERTIES
    INSTALL_RPATH "$ORIGIN/${VELLUM_PLUGIN_DIR_FROM_BINDIR}")
  set_target_properties(vellum_plugin PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS vellum_host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(TARGETS vellum_plugin vellum_platform LIBRARY DESTINATION ${VELLUM_PLUGIN_DIR})
  install(FILES ${PROJECT_SOURCE_DIR}/data/vellum.thumbnailer
    DESTINATION ${CMAKE_INSTALL_DATADIR}/thumbnailers)

  set(VELLUM_MAN_PAGE ${CMAKE_BINARY_DIR}/vellum.1.gz)
  add_custom_command(OUTPUT ${VELLUM_MAN_PAGE}
    COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/data/vellum.1 > ${VELLUM_MAN_PAGE}
    DEPENDS ${PROJECT_SOURCE_DIR}/data/vellum.1 VERBATIM)
  add_custom_target(vellum_man_page ALL DEPENDS ${VELLUM_MAN_PAGE})
  install(FILES ${VELLUM_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Debug information would carry the build folder's paths into the package.
  set(CPACK_STRIP_FILES ON)
endif()

set(CPACK_PACKAGE_NAME vellum)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Vellum developers")
set(CPACK_PACKAGE_CONTACT "The Vellum developers <vellum@example.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "thumbnails of DOS-EPS files from their TIFF preview")
set(CPACK_PACKAGE_DESCRIPTION
  "Vellum shows the TIFF preview that a DOS-EPS file carries beside its\n\
PostScript, without interpreting any PostScript. It installs the command-line\n\
host vellum with its plug-in and a desktop thumbnailer entry, so that file\n\
managers show the previews of EPS files.")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
include(CPack)
