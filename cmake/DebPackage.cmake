# SPDX-License-Identifier: MIT
# CPack's External generator hands over the staged tree; build_deb.py makes
# the Debian package of it in the package folder.
find_program(VELLUM_PYTHON python3 REQUIRED)
set(deb ${CPACK_PACKAGE_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.deb)
execute_process(
  COMMAND ${VELLUM_PYTHON} ${CPACK_VELLUM_DEB_TOOL} ${CPACK_TEMPORARY_DIRECTORY} ${deb}
          ${CPACK_PACKAGE_VERSION} ${CPACK_VELLUM_MAINTAINER} ${CPACK_VELLUM_SOURCE_DIR}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Making the Debian package ${deb} failed")
endif()
set(CPACK_EXTERNAL_BUILT_PACKAGES ${deb})
