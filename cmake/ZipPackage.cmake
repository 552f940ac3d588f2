# SPDX-License-Identifier: MIT
# CPack's External generator hands over the staged tree; this zips it with
# make_zip.py into the package folder, in a top folder named as the zip.
find_program(VELLUM_PYTHON python3 REQUIRED)
set(zip ${CPACK_PACKAGE_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.zip)
execute_process(
  COMMAND ${VELLUM_PYTHON} ${CPACK_VELLUM_ZIP_TOOL} ${CPACK_TEMPORARY_DIRECTORY} ${zip}
          ${CPACK_PACKAGE_FILE_NAME}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Zipping ${CPACK_TEMPORARY_DIRECTORY} into ${zip} failed")
endif()
set(CPACK_EXTERNAL_BUILT_PACKAGES ${zip})
