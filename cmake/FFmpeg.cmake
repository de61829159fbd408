# Which FFmpeg the library's own code is compiled against and linked with.
#
#   OSKELT_FFMPEG=static  (the default for native builds) libOskeltDec.so
#       carries libavcodec (the HEVC decoder only), libavutil and libswscale
#       inside it, linked from the static prefix OSKELT_FFMPEG_PREFIX that
#       scripts/build-ffmpeg-static.sh builds (scripts/install-deps.sh runs
#       it) and hidden by --exclude-libs: loading the library maps no FFmpeg
#       and none of the codec libraries a full FFmpeg build links.
#   OSKELT_FFMPEG=system  the shared libavcodec, libavutil and libswscale
#       pkg-config finds, as a distribution that updates FFmpeg on its own
#       may want. Cross builds (Windows, WebAssembly) take this path, with
#       pkg-config pointed at the static FFmpeg their scripts build.
#
# Either way PkgConfig::LIBAV (libavcodec, libavutil) and
# PkgConfig::LIBSWSCALE are the system's shared libraries: the tests' reference
# decodes, the benchmarks' bare libavcodec and the tools link those. Programs
# that link the layers' objects rather than libOskeltDec.so (most test suites,
# the benchmarks, the fuzz targets) link them too, so with the static build
# the layers are compiled against the prefix's headers and those programs
# run them on the system's libraries: the two must be one FFmpeg version,
# which configuring checks.
#
# Defines oskelt_ffmpeg_interface (the layers link it: headers, and in the
# system build the libraries) and oskelt_ffmpeg_library (libOskeltDec.so
# links it: the static archives, or nothing in the system build).
if(CMAKE_CROSSCOMPILING)
  set(oskelt_ffmpeg_default system)
else()
  set(oskelt_ffmpeg_default static)
endif()
set(OSKELT_FFMPEG ${oskelt_ffmpeg_default} CACHE STRING
  "FFmpeg of libOskeltDec.so: static (carried inside it) or system (shared, from pkg-config)")
set_property(CACHE OSKELT_FFMPEG PROPERTY STRINGS static system)
# The same default as scripts/build-ffmpeg-static.sh's, and the same
# environment variable to change it.
if(DEFINED ENV{OSKELT_FFMPEG_PREFIX})
  set(oskelt_ffmpeg_prefix_default $ENV{OSKELT_FFMPEG_PREFIX})
else()
  set(oskelt_ffmpeg_prefix_default ${PROJECT_SOURCE_DIR}/out/ffmpeg-static/prefix)
endif()
set(OSKELT_FFMPEG_PREFIX ${oskelt_ffmpeg_prefix_default} CACHE PATH
  "Install prefix of the static FFmpeg that OSKELT_FFMPEG=static links")

find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBAV REQUIRED IMPORTED_TARGET libavcodec libavutil)
pkg_check_modules(LIBSWSCALE REQUIRED IMPORTED_TARGET libswscale)

add_library(oskelt_ffmpeg_interface INTERFACE)
add_library(oskelt_ffmpeg_library INTERFACE)
if(OSKELT_FFMPEG STREQUAL "system")
  target_link_libraries(oskelt_ffmpeg_interface INTERFACE PkgConfig::LIBSWSCALE PkgConfig::LIBAV)
elseif(OSKELT_FFMPEG STREQUAL "static")
  set(pc_dir ${OSKELT_FFMPEG_PREFIX}/lib/pkgconfig)
  foreach(module libavcodec libavutil libswscale)
    if(NOT EXISTS ${pc_dir}/${module}.pc)
      message(FATAL_ERROR "OSKELT_FFMPEG=static: no ${pc_dir}/${module}.pc. "
        "Build the static FFmpeg with scripts/build-ffmpeg-static.sh (scripts/install-deps.sh "
        "runs it), point OSKELT_FFMPEG_PREFIX at one, or configure with -DOSKELT_FFMPEG=system "
        "to link the system's shared FFmpeg.")
    endif()
  endforeach()
  # The prefix's own .pc files, and no other: their static link flags name
  # the archives and what they need of the system (threads, libm).
  foreach(variable PKG_CONFIG_LIBDIR PKG_CONFIG_PATH)
    set(saved_${variable} $ENV{${variable}})
    set(had_${variable} FALSE)
    if(DEFINED ENV{${variable}})
      set(had_${variable} TRUE)
    endif()
  endforeach()
  set(ENV{PKG_CONFIG_LIBDIR} ${pc_dir})
  set(ENV{PKG_CONFIG_PATH} "")
  pkg_check_modules(OSKELT_FFMPEG_STATIC REQUIRED libavcodec libswscale libavutil)
  foreach(variable PKG_CONFIG_LIBDIR PKG_CONFIG_PATH)
    if(had_${variable})
      set(ENV{${variable}} "${saved_${variable}}")
    else()
      unset(ENV{${variable}})
    endif()
  endforeach()
  if(NOT OSKELT_FFMPEG_STATIC_libavcodec_VERSION VERSION_EQUAL LIBAV_libavcodec_VERSION)
    message(FATAL_ERROR "OSKELT_FFMPEG=static: ${OSKELT_FFMPEG_PREFIX} holds libavcodec "
      "${OSKELT_FFMPEG_STATIC_libavcodec_VERSION}, the system ${LIBAV_libavcodec_VERSION}. "
      "The tests, benchmarks and fuzz targets run the layers compiled against the prefix's "
      "headers on the system's libraries, so the two must be one version: rebuild the prefix "
      "(scripts/build-ffmpeg-static.sh) or install the matching libavcodec-dev.")
  endif()
  # What the prefix was built from (scripts/build-ffmpeg-static.sh records
  # the source package it unpacked), for the Debian packages' copyright file
  # and against the installed libavcodec-dev: a Debian update of FFmpeg (a
  # security fix keeps libavcodec's version number) must not leave the
  # library carrying the FFmpeg it replaced.
  set(OSKELT_FFMPEG_SOURCE "FFmpeg's own source")
  if(EXISTS ${OSKELT_FFMPEG_PREFIX}/.built)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${OSKELT_FFMPEG_PREFIX}/.built)
    file(READ ${OSKELT_FFMPEG_PREFIX}/.built built)
    if(built MATCHES "^ffmpeg_([^ ]+)\\.dsc")
      set(built_from ${CMAKE_MATCH_1})
      set(OSKELT_FFMPEG_SOURCE "Debian's ffmpeg source package ${built_from}")
      if(built MATCHES "^[^ ]+ patches ")
        string(APPEND OSKELT_FFMPEG_SOURCE
          "\nwith OskeltDec's patches of scripts/ffmpeg-patches")
      endif()
      execute_process(COMMAND dpkg-query -W -f=\${source:Version} libavcodec-dev
        OUTPUT_VARIABLE installed RESULT_VARIABLE status ERROR_QUIET)
      string(REGEX REPLACE "^[0-9]+:" "" installed "${installed}")
      if(status EQUAL 0 AND NOT installed STREQUAL built_from)
        message(FATAL_ERROR "OSKELT_FFMPEG=static: ${OSKELT_FFMPEG_PREFIX} was built from "
          "ffmpeg ${built_from}, the installed libavcodec-dev is ${installed}. Rebuild it with "
          "scripts/build-ffmpeg-static.sh (scripts/install-deps.sh runs it).")
      endif()
    endif()
  endif()
  target_include_directories(oskelt_ffmpeg_interface SYSTEM BEFORE INTERFACE
    ${OSKELT_FFMPEG_STATIC_INCLUDE_DIRS})
  # The archives by path, so that a rebuilt prefix relinks the library; the
  # rest of the static flags are what they need of the system.
  set(archives "")
  foreach(name avcodec swscale avutil)
    list(APPEND archives ${OSKELT_FFMPEG_PREFIX}/lib/lib${name}.a)
  endforeach()
  set(system_flags ${OSKELT_FFMPEG_STATIC_STATIC_LDFLAGS})
  list(FILTER system_flags EXCLUDE REGEX "^-L|^-l(avcodec|swscale|avutil)$")
  list(REMOVE_DUPLICATES system_flags)
  target_link_libraries(oskelt_ffmpeg_library INTERFACE ${archives} ${system_flags})
  message(STATUS "libOskeltDec carries FFmpeg from ${OSKELT_FFMPEG_PREFIX} "
    "(libavcodec ${OSKELT_FFMPEG_STATIC_libavcodec_VERSION})")
else()
  message(FATAL_ERROR "OSKELT_FFMPEG is \"${OSKELT_FFMPEG}\": use static or system")
endif()
