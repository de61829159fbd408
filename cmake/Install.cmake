# Installation: `cmake --install BUILD [--prefix DIR]` puts the shared
# library (with its soname links), the public headers, a pkg-config file and
# a CMake package in place, and the oskelt tool when it was built.
#
# Components: OskeltDec_Runtime (the library), OskeltDec_Development
# (headers, the unversioned link, pkg-config and CMake files) and
# OskeltDec_Tools (bin/oskelt).
include(CMakePackageConfigHelpers)

set(OSKELT_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/OskeltDec)

# On Windows the DLL is a runtime file (bin/) and its import library an
# archive (lib/); neither exists for the shared object.
install(TARGETS OskeltDec EXPORT OskeltDecTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    COMPONENT OskeltDec_Runtime
    NAMELINK_COMPONENT OskeltDec_Development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    COMPONENT OskeltDec_Runtime
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    COMPONENT OskeltDec_Development
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES
    ${PROJECT_SOURCE_DIR}/include/OskeltDec/OskeltDec.h
    ${PROJECT_SOURCE_DIR}/include/OskeltDec/OskeltCodec.h
    ${PROJECT_SOURCE_DIR}/include/OskeltDec/OskeltExport.h
    ${PROJECT_SOURCE_DIR}/include/OskeltDec/OskeltFormat.h
    ${OSKELT_GENERATED_INCLUDE}/OskeltDec/OskeltVersion.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/OskeltDec
  COMPONENT OskeltDec_Development)

# CMake package: find_package(OskeltDec) gives OskeltDec::OskeltDec.
install(EXPORT OskeltDecTargets
  NAMESPACE OskeltDec::
  DESTINATION ${OSKELT_CMAKE_PACKAGE_DIR}
  COMPONENT OskeltDec_Development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/OskeltDecConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/OskeltDecConfig.cmake
  INSTALL_DESTINATION ${OSKELT_CMAKE_PACKAGE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/OskeltDecConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
    ${CMAKE_CURRENT_BINARY_DIR}/OskeltDecConfig.cmake
    ${CMAKE_CURRENT_BINARY_DIR}/OskeltDecConfigVersion.cmake
  DESTINATION ${OSKELT_CMAKE_PACKAGE_DIR}
  COMPONENT OskeltDec_Development)

# pkg-config: the prefix is found from the .pc file's own place, so the
# file stays right for any --prefix given at install time.
file(RELATIVE_PATH OSKELT_PC_TO_PREFIX
  /oskelt-prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /oskelt-prefix)
string(REGEX REPLACE "/$" "" OSKELT_PC_TO_PREFIX "${OSKELT_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/oskeltdec.pc.in
  ${CMAKE_CURRENT_BINARY_DIR}/oskeltdec.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/oskeltdec.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT OskeltDec_Development)

if(TARGET oskelt)
  install(TARGETS oskelt RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT OskeltDec_Tools)
  # The tool's modules, where tools/CMakeLists.txt tells the tool to look.
  install(TARGETS oskelt_media oskelt_tiff LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/oskelt
    COMPONENT OskeltDec_Tools)
endif()

# The ImageMagick delegate, installed with the tool.
if(TARGET oskelt)
  include(${CMAKE_CURRENT_LIST_DIR}/ImageMagickDelegate.cmake)
endif()
# Debian packages of the components above (scripts/build-packages.sh); the
# CPack settings they need came with CMake 3.20.
if(NOT CMAKE_VERSION VERSION_LESS 3.20)
  include(${CMAKE_CURRENT_LIST_DIR}/Packaging.cmake)
endif()
