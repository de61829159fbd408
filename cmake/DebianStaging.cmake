# Run by cpack after it has staged each component's files and before it
# builds the packages (CPACK_PRE_BUILD_SCRIPTS, set in cmake/Packaging.cmake):
# adds what Debian asks of every package and a plain install leaves out, the
# copyright file and a changelog in usr/share/doc/PACKAGE, the library's
# lintian overrides, and compresses the manual pages.
find_program(OSKELT_GZIP gzip REQUIRED)
configure_file(${CPACK_OSKELT_DEBIAN_DIR}/changelog.in
  ${CPACK_TOPLEVEL_DIRECTORY}/changelog @ONLY)
foreach(entry IN LISTS CPACK_OSKELT_PACKAGE_NAMES)
  string(REPLACE "=" ";" entry "${entry}")
  list(GET entry 0 component)
  list(GET entry 1 package)
  set(staged ${CPACK_TEMPORARY_DIRECTORY}/${component})
  if(NOT IS_DIRECTORY ${staged})
    continue()
  endif()
  set(doc ${staged}${CPACK_PACKAGING_INSTALL_PREFIX}/share/doc/${package})
  file(MAKE_DIRECTORY ${doc})
  configure_file(${CPACK_OSKELT_DEBIAN_DIR}/copyright.in ${doc}/copyright @ONLY)
  configure_file(${CPACK_TOPLEVEL_DIRECTORY}/changelog ${doc}/changelog COPYONLY)
  if(component STREQUAL "OskeltDec_Runtime" AND CPACK_OSKELT_FFMPEG STREQUAL "static")
    # The library carries FFmpeg on purpose (README, "The FFmpeg inside the
    # library"): lintian is told, and the copyright file says which.
    set(overrides ${staged}${CPACK_PACKAGING_INSTALL_PREFIX}/share/lintian/overrides)
    file(MAKE_DIRECTORY ${overrides})
    file(WRITE ${overrides}/${package} "\
# An HEVC-only static FFmpeg built from Debian's ffmpeg source package, so
# that loading the library maps no codec libraries; a security update of
# ffmpeg needs this package rebuilt.
${package}: embedded-library * [usr/lib/*/libOskeltDec.so.*]
")
  endif()
  file(GLOB_RECURSE pages ${staged}${CPACK_PACKAGING_INSTALL_PREFIX}/share/man/*.[1-9])
  foreach(file ${doc}/changelog ${pages})
    # -n: no name or time stamp inside, so the packages build reproducibly.
    execute_process(COMMAND ${OSKELT_GZIP} -9nf ${file} COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
endforeach()
