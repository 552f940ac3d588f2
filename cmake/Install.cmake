# SPDX-License-Identifier: MIT
# What `cmake --install` puts where, and the packages CPack makes of it:
# natively a Debian package (the host, the plug-in in a folder of its own, the
# desktop thumbnailer entry, the man page, the README and docs/); for Windows
# a zip of the DLL, the host, the README and docs/, and the licences of every
# library linked into them.
# Who answers for the packages. The project has no mailbox of its own: the
# default names one under .invalid, which no mail can reach (lintian refuses
# localhost); whoever ships the package sets their own.
set(VELLUM_MAINTAINER "Vellum developers <vellum@vellum.invalid>" CACHE STRING
  "The Debian package's Maintainer and the copyright file's contact")

# The README and the pages it points to, in the same layout beside each
# other, so that its links to docs/ hold where it is read.
set(VELLUM_DOC_PAGES ${PROJECT_SOURCE_DIR}/docs/building.md ${PROJECT_SOURCE_DIR}/docs/design.md
  ${PROJECT_SOURCE_DIR}/docs/performance.md ${PROJECT_SOURCE_DIR}/docs/about.png)

if(WIN32)
  # Nothing of the Windows build belongs in a system folder: installing
  # only fills the zip's tree.
  if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
    set(CMAKE_INSTALL_PREFIX ${CMAKE_BINARY_DIR}/dist CACHE PATH "" FORCE)
  endif()
  # Without a symbol table: nothing uses it, and its .file entries would name
  # the folders the libraries were built in (nasm's objects keep whole
  # paths). The linker's maps say instead which libraries went in, for the
  # package check.
  target_link_options(vellum_plugin PRIVATE -s LINKER:-Map=${CMAKE_BINARY_DIR}/vellum.dll.map)
  target_link_options(vellum_host PRIVATE -s LINKER:-Map=${CMAKE_BINARY_DIR}/vellum.exe.map)

  # The files alone: the DLL's import library is of no use to a viewer.
  install(FILES $<TARGET_FILE:vellum_plugin> $<TARGET_FILE:vellum_host> DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
  install(FILES ${VELLUM_DOC_PAGES} DESTINATION docs)

  # Exactly the licences of what the two files link, each as its upstream
  # ships it (the Debian copyright file where the library comes from a MinGW
  # package): name in licences/ | where it comes from | what it covers.
  set(VELLUM_DEPS_SRC ${CMAKE_BINARY_DIR}/_deps/src)
  set(VELLUM_LICENCES
    "vellum.txt|${PROJECT_SOURCE_DIR}/LICENSE|Vellum itself (MIT)"
    "libtiff.txt|${VELLUM_DEPS_SRC}/tiff-*/LICENSE.md|libtiff, in vellum.dll"
    "libjpeg-turbo.txt|${VELLUM_DEPS_SRC}/libjpeg-turbo-*/LICENSE.md|libjpeg-turbo, in both"
    "libjpeg-turbo-ijg.txt|${VELLUM_DEPS_SRC}/libjpeg-turbo-*/README.ijg|its IJG licence (this software is based in part\n                            on the work of the Independent JPEG Group)"
    "libdeflate.txt|${VELLUM_DEPS_SRC}/libdeflate-*/COPYING|libdeflate, in vellum.dll"
    "libpng.txt|${VELLUM_DEPS_SRC}/libpng1.6-*/LICENSE|libpng, in vellum.exe"
    "zlib.txt|/usr/share/doc/libz-mingw-w64-dev/copyright|zlib, in both"
    "mingw-w64-runtime.txt|/usr/share/doc/mingw-w64-i686-dev/copyright|MinGW-w64's C runtime and winpthreads, in both"
    "gcc-runtime.txt|/usr/share/doc/gcc-mingw-w64-base/copyright|GCC's libgcc and libstdc++, in both (GPL-3 with\n                            the GCC Runtime Library Exception)")
  if(VELLUM_JBIG)
    list(APPEND VELLUM_LICENCES
      "jbigkit-GPL-2.txt|${VELLUM_DEPS_SRC}/jbigkit-*/COPYING|jbigkit (GPL-2+), in vellum.dll")
  endif()
  set(VELLUM_LICENCE_LIST "")
  foreach(entry IN LISTS VELLUM_LICENCES)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 name)
    list(GET entry 1 pattern)
    list(GET entry 2 what)
    file(GLOB found ${pattern})
    if(found)
      list(GET found 0 found)
      install(FILES ${found} DESTINATION licences RENAME ${name})
    else()
      message(FATAL_ERROR "No licence for the zip at ${pattern}")
    endif()
    string(LENGTH "${name}" length)
    math(EXPR pad "24 - ${length}")
    string(REPEAT " " ${pad} pad)
    string(APPEND VELLUM_LICENCE_LIST "    ${name}${pad}${what}\n")
  endforeach()

  # The text for a Windows user, in the zip's root.
  if(VELLUM_JBIG)
    set(VELLUM_VARIANT_TITLE ", JBIG variant")
    set(VELLUM_LICENCE_NOTE "  This JBIG variant also decodes JBIG-coded previews through jbigkit,
  which is under the GNU General Public License, version 2 or later
  (licences\\jbigkit-GPL-2.txt). Linked with it, vellum.dll as a whole is
  covered by that licence: whoever passes it on must do so under the GPL.
  The default build, without JBIG, is permissively licensed throughout.")
    set(VELLUM_ZIP_NAME vellum-${PROJECT_VERSION}-win32-jbig)
  else()
    set(VELLUM_VARIANT_TITLE "")
    set(VELLUM_LICENCE_NOTE "  Everything built into vellum.dll and vellum.exe is under a permissive
  licence, so the plug-in may be shipped with any viewer. JBIG-coded
  previews, which are rare, are not decoded (the file is refused as one
  the plug-in cannot open); the separate JBIG variant decodes them, and is
  covered by the GPL.")
    set(VELLUM_ZIP_NAME vellum-${PROJECT_VERSION}-win32)
  endif()
  # Notepad of old wants CRLF; configure_file converts the template's lines
  # but not what it puts in.
  string(REPLACE "\n" "\r\n" VELLUM_LICENCE_NOTE "${VELLUM_LICENCE_NOTE}")
  string(REPLACE "\n" "\r\n" VELLUM_LICENCE_LIST "${VELLUM_LICENCE_LIST}")
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt.in
    ${CMAKE_BINARY_DIR}/README.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_BINARY_DIR}/README.txt DESTINATION .)

  # The zip is made by a script of ours, with its members sorted and
  # stamped with the build's epoch, so it does not depend on the folder.
  set(CPACK_GENERATOR External)
  set(CPACK_EXTERNAL_ENABLE_STAGING ON)
  set(CPACK_EXTERNAL_PACKAGE_SCRIPT ${PROJECT_SOURCE_DIR}/cmake/ZipPackage.cmake)
  set(CPACK_VELLUM_ZIP_TOOL ${PROJECT_SOURCE_DIR}/cmake/make_zip.py)
  set(CPACK_PACKAGE_FILE_NAME ${VELLUM_ZIP_NAME})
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
  # themselves, never the build folder's. The build tree uses the same
  # paths (there the library is beside the host): the rewrite at install
  # would leave an empty entry, the current folder, in the build's paths.
  set_target_properties(vellum_host PROPERTIES BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "$ORIGIN/${VELLUM_PLUGIN_DIR_FROM_BINDIR};$ORIGIN")
  set_target_properties(vellum_plugin PROPERTIES BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "$ORIGIN")
  install(TARGETS vellum_host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(TARGETS vellum_plugin vellum_platform LIBRARY DESTINATION ${VELLUM_PLUGIN_DIR})
  install(FILES ${PROJECT_SOURCE_DIR}/data/vellum.thumbnailer
    DESTINATION ${CMAKE_INSTALL_DATADIR}/thumbnailers)

  set(VELLUM_MAN_PAGE ${CMAKE_BINARY_DIR}/vellum.1.gz)
  # With the project's version and the build's date in its title line.
  string(TIMESTAMP VELLUM_DATE "%Y-%m-%d" UTC)
  add_custom_command(OUTPUT ${VELLUM_MAN_PAGE}
    COMMAND sed -e "s/^\\.TH VELLUM 1 .*/.TH VELLUM 1 \"${VELLUM_DATE}\" \"vellum ${PROJECT_VERSION}\" \"User Commands\"/"
            ${PROJECT_SOURCE_DIR}/data/vellum.1 | gzip -9 -n > ${VELLUM_MAN_PAGE}
    DEPENDS ${PROJECT_SOURCE_DIR}/data/vellum.1 VERBATIM)
  add_custom_target(vellum_man_page ALL DEPENDS ${VELLUM_MAN_PAGE})
  install(FILES ${VELLUM_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES ${VELLUM_DOC_PAGES} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)

  # The Debian package is made by a script of ours with dpkg's own tools:
  # CPack's would add maintainer scripts that call ldconfig, which has
  # nothing to do for libraries in a folder of their own.
  execute_process(COMMAND dpkg --print-architecture
    OUTPUT_VARIABLE VELLUM_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  set(CPACK_GENERATOR External)
  set(CPACK_EXTERNAL_ENABLE_STAGING ON)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_EXTERNAL_PACKAGE_SCRIPT ${PROJECT_SOURCE_DIR}/cmake/DebPackage.cmake)
  set(CPACK_VELLUM_DEB_TOOL ${PROJECT_SOURCE_DIR}/packaging/debian/build_deb.py)
  set(CPACK_VELLUM_SOURCE_DIR ${PROJECT_SOURCE_DIR})
  set(CPACK_VELLUM_MAINTAINER ${VELLUM_MAINTAINER})
  set(CPACK_PACKAGE_FILE_NAME vellum_${PROJECT_VERSION}_${VELLUM_DEB_ARCH})
  # Debug information would carry the build folder's paths into the package.
  set(CPACK_STRIP_FILES ON)
endif()

# Both packages stamp their members with the build's epoch.
file(WRITE ${CMAKE_BINARY_DIR}/CPackEpoch.cmake
  "if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})\n  set(ENV{SOURCE_DATE_EPOCH} ${VELLUM_SOURCE_DATE_EPOCH})\nendif()\n")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackEpoch.cmake)

set(CPACK_PACKAGE_NAME vellum)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Vellum developers")
set(CPACK_PACKAGE_CONTACT ${VELLUM_MAINTAINER})
include(CPack)
