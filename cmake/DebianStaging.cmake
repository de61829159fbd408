# Run by cpack after it has staged each component's files and before it
# builds the packages (CPACK_PRE_BUILD_SCRIPTS, set in cmake/Packaging.cmake):
# adds what Debian asks of every package and a plain install leaves out, the
# copyright file and a changelog in usr/share/doc/PACKAGE, and compresses the
# manual pages.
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
  configure_file(${CPACK_OSKELT_DEBIAN_DIR}/copyright ${doc}/copyright COPYONLY)
  configure_file(${CPACK_TOPLEVEL_DIRECTORY}/changelog ${doc}/changelog COPYONLY)
  file(GLOB_RECURSE pages ${staged}${CPACK_PACKAGING_INSTALL_PREFIX}/share/man/*.[1-9])
  foreach(file ${doc}/changelog ${pages})
    # -n: no name or time stamp inside, so the packages build reproducibly.
    execute_process(COMMAND ${OSKELT_GZIP} -9nf ${file} COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
endforeach()
