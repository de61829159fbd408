# Debian packages through CPack's DEB generator, one package per install
# component, so the packages hold exactly what `cmake --install` puts in place
# (scripts/build-packages.sh configures a build for /usr and runs cpack):
#
#   liboskeltdec12        OskeltDec_Runtime      the shared library
#   liboskeltdec-dev      OskeltDec_Development  headers, .so link, pkg-config, CMake package
#   oskelt                OskeltDec_Tools        the tool, its manual page, the ImageMagick delegate
#   oskelt-pixbuf-loader  OskeltDec_Desktop      gdk-pixbuf module, MIME type, thumbnailer, magic
#   python3-oskelt        OskeltDec_Python       the Python package for Debian's python3
#
# dpkg-shlibdeps finds the system libraries each binary needs; the packages of
# this build are named by hand with the exact version. The loader cache and
# the MIME database need no maintainer scripts: libgdk-pixbuf-2.0-0 and
# shared-mime-info watch their directories with dpkg file triggers, which fire
# when a package adds or removes files there. The changelog and copyright
# files every package carries are added to the staged trees by
# cmake/DebianStaging.cmake, so a plain install gets none of them.
set(OSKELT_PACKAGE_MAINTAINER "OskeltDec developers <maintainers@oskeltdec.example>" CACHE STRING
  "Maintainer field of the Debian packages")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME oskeltdec)
set(CPACK_PACKAGE_VENDOR "OskeltDec developers")
set(CPACK_PACKAGE_CONTACT "${OSKELT_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING IGNORE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps finds libOskeltDec.so.12 in the build tree (it is in no
# installed package yet) and leaves it to the Depends written below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DebianStaging.cmake)

set(OSKELT_DEB_RUNTIME liboskeltdec${PROJECT_VERSION_MAJOR})
set(OSKELT_DEB_SAME "${OSKELT_DEB_RUNTIME} (= ${PROJECT_VERSION})")
set(OSKELT_DEB_ABOUT "Oskelt images are still or animated pictures whose frames are H.265 (HEVC)
coded pictures, each optionally followed by a second coded picture carrying
the alpha channel, with per-frame delays, a colour map and tagged extension
blocks. OskeltDec decodes them with FFmpeg's libavcodec.")

set(CPACK_COMPONENTS_ALL OskeltDec_Runtime OskeltDec_Development)
if(TARGET oskelt)
  list(APPEND CPACK_COMPONENTS_ALL OskeltDec_Tools)
endif()
if(TARGET pixbufloader-oskelt)
  list(APPEND CPACK_COMPONENTS_ALL OskeltDec_Desktop)
endif()
list(APPEND CPACK_COMPONENTS_ALL OskeltDec_Python)
# COMPONENT=package pairs, for cmake/DebianStaging.cmake.
set(OSKELT_DEB_PACKAGE_NAMES "")

# oskelt_deb_package(COMPONENT NAME SECTION SUMMARY TEXT): names a
# component's package and gives it its section and description (the summary
# line, TEXT, then what every package says about the format).
function(oskelt_deb_package component name section summary text)
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${name} PARENT_SCOPE)
  set(CPACK_DEBIAN_${upper}_PACKAGE_SECTION ${section} PARENT_SCOPE)
  set(CPACK_DEBIAN_${upper}_DESCRIPTION "${summary}\n${OSKELT_DEB_ABOUT}\n\n${text}" PARENT_SCOPE)
  set(OSKELT_DEB_PACKAGE_NAMES ${OSKELT_DEB_PACKAGE_NAMES} ${component}=${name} PARENT_SCOPE)
endfunction()

oskelt_deb_package(OskeltDec_Runtime ${OSKELT_DEB_RUNTIME} libs
  "decoder for Oskelt images - shared library"
  "This package holds the shared library.")
# A shlibs file, so that packages built against the library depend on this
# version or a later one of the same soname (only the library has a soname;
# CPack warns that the loader module has none).
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The ldconfig trigger, as Debian's own libraries have (lintian's error
# lacks-ldconfig-trigger without it). CPack 3.25 still adds a postinst and a
# postrm that call ldconfig themselves, which lintian only warns about.
set(CPACK_DEBIAN_OSKELTDEC_RUNTIME_PACKAGE_CONTROL_EXTRA
  ${CMAKE_CURRENT_LIST_DIR}/debian/runtime/triggers)
set(CPACK_DEBIAN_OSKELTDEC_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)

oskelt_deb_package(OskeltDec_Development liboskeltdec-dev libdevel
  "decoder for Oskelt images - development files"
  "This package holds the C and C++ headers, the pkg-config file (oskeltdec)
and the CMake package (find_package(OskeltDec)).")
set(CPACK_DEBIAN_OSKELTDEC_DEVELOPMENT_PACKAGE_DEPENDS "${OSKELT_DEB_SAME}")
# Nothing to link against on its own: dpkg-shlibdeps sees no binary here.
set(CPACK_DEBIAN_OSKELTDEC_DEVELOPMENT_PACKAGE_SHLIBDEPS OFF)

oskelt_deb_package(OskeltDec_Tools oskelt graphics
  "decoder for Oskelt images - command-line tool"
  "This package holds the oskelt tool (info, decode to PNG, JPEG, WebP, GIF,
APNG and more, encode with x265) and an ImageMagick delegate through which
convert reads Oskelt files, animations with their delays.")
set(CPACK_DEBIAN_OSKELTDEC_TOOLS_PACKAGE_DEPENDS "${OSKELT_DEB_SAME}")
set(CPACK_DEBIAN_OSKELTDEC_TOOLS_PACKAGE_SUGGESTS "imagemagick")

oskelt_deb_package(OskeltDec_Desktop oskelt-pixbuf-loader graphics
  "decoder for Oskelt images - gdk-pixbuf loader"
  "This package lets GTK image viewers open Oskelt files (animations included)
and file managers show their thumbnails: a gdk-pixbuf loader module, the
MIME type image/x-oskelt, a thumbnailer entry and a magic(5) entry.")
set(CPACK_DEBIAN_OSKELTDEC_DESKTOP_PACKAGE_DEPENDS "${OSKELT_DEB_SAME}, shared-mime-info")
set(CPACK_DEBIAN_OSKELTDEC_DESKTOP_PACKAGE_RECOMMENDS "libgdk-pixbuf2.0-bin")

oskelt_deb_package(OskeltDec_Python python3-oskelt python
  "decoder for Oskelt images - Python 3 package"
  "This package holds the Python module oskelt: numpy arrays of decoded frames,
a Pillow plugin and batch conversion on a Dask cluster.")
set(CPACK_DEBIAN_OSKELTDEC_PYTHON_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_OSKELTDEC_PYTHON_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_OSKELTDEC_PYTHON_PACKAGE_DEPENDS
  "python3:any, python3-numpy, ${OSKELT_DEB_RUNTIME} (>= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_OSKELTDEC_PYTHON_PACKAGE_RECOMMENDS "python3-pil")
set(CPACK_DEBIAN_OSKELTDEC_PYTHON_PACKAGE_SUGGESTS "python3-dask, python3-distributed")
# Byte-compiled at install and removed before removal, as Debian's own
# Python packages do.
set(CPACK_DEBIAN_OSKELTDEC_PYTHON_PACKAGE_CONTROL_EXTRA
  ${CMAKE_CURRENT_LIST_DIR}/debian/python/postinst
  ${CMAKE_CURRENT_LIST_DIR}/debian/python/prerm)
set(CPACK_DEBIAN_OSKELTDEC_PYTHON_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Read by cmake/DebianStaging.cmake while cpack runs.
string(TIMESTAMP OSKELT_DEB_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(CPACK_OSKELT_PACKAGE_NAMES "${OSKELT_DEB_PACKAGE_NAMES}")
set(CPACK_OSKELT_DATE "${OSKELT_DEB_DATE}")
set(CPACK_OSKELT_DEBIAN_DIR ${CMAKE_CURRENT_LIST_DIR}/debian)
set(CPACK_OSKELT_FFMPEG "${OSKELT_FFMPEG}")
if(OSKELT_FFMPEG STREQUAL "static")
  set(CPACK_OSKELT_FFMPEG_COPYRIGHT "\
The library carries FFmpeg's libavcodec (the HEVC decoder only), libavutil
and libswscale, linked in statically under the GNU LGPL 2.1 or later
(configured LGPL-only; /usr/share/common-licenses/LGPL-2.1), built from
${OSKELT_FFMPEG_SOURCE} (libavcodec ${OSKELT_FFMPEG_STATIC_libavcodec_VERSION}), whose
debian/copyright names FFmpeg's authors and notices.")
else()
  set(CPACK_OSKELT_FFMPEG_COPYRIGHT "\
The library links FFmpeg's libavcodec, libavutil and libswscale of the
Debian packages, each under its own licence (see
/usr/share/doc/PACKAGE/copyright).")
endif()

include(CPack)
