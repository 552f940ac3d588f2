# SPDX-License-Identifier: MIT
# The package vellum-kde, KDE's thumbnail plug-in: the build's `kde`
# component installed under /usr into a folder of its own, made into a
# Debian package by build_deb.py as vellum's is.
# cmake -DBUILD=... -DOUT=... -DVERSION=... -DMAINTAINER=... -DSOURCE=... -DEPOCH=... -P
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} ${EPOCH})
endif()
set(stage ${BUILD}/kde/package-stage)
file(REMOVE_RECURSE ${stage})
set(ENV{DESTDIR} ${stage})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --component kde --prefix /usr --strip
  OUTPUT_QUIET RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Installing the kde component into ${stage} failed")
endif()
find_program(python python3 REQUIRED)
execute_process(COMMAND ${python} ${SOURCE}/packaging/debian/build_deb.py ${stage} ${OUT}
  ${VERSION} ${MAINTAINER} ${SOURCE} vellum-kde RESULT_VARIABLE result)
file(REMOVE_RECURSE ${stage})
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Making the Debian package ${OUT} failed")
endif()
