# The ImageMagick delegate (integrations/imagemagick), installed with the
# tool (component OskeltDec_Tools): share/oskelt/imagemagick/delegates.xml,
# read by ImageMagick through MAGICK_CONFIGURE_PATH, and its helper in
# libexec/oskelt, which runs the tool of the same prefix.
#
# OSKELT_IMAGEMAGICK_SYSTEM_DELEGATES (for the Debian package) also links
# the file into share/ImageMagick-6/, a folder Debian's ImageMagick 6 reads
# delegates.xml from beside /etc/ImageMagick-6 and that no file of its own
# occupies, so that convert reads Oskelt files with nothing set.
option(OSKELT_IMAGEMAGICK_SYSTEM_DELEGATES
  "Also install the delegate where ImageMagick 6 reads it without MAGICK_CONFIGURE_PATH" OFF)

set(OSKELT_MAGICK_SOURCE ${PROJECT_SOURCE_DIR}/integrations/imagemagick)
set(OSKELT_MAGICK_DATADIR ${CMAKE_INSTALL_DATADIR}/oskelt/imagemagick)
set(OSKELT_MAGICK_LIBEXECDIR ${CMAKE_INSTALL_LIBEXECDIR}/oskelt)
set(OSKELT_MAGICK_BUILD ${PROJECT_BINARY_DIR}/imagemagick)
# The helper finds the tool from its own place, so it moves with the prefix.
file(RELATIVE_PATH OSKELT_HELPER_TO_BINDIR
  /prefix/${OSKELT_MAGICK_LIBEXECDIR} /prefix/${CMAKE_INSTALL_BINDIR})
# Configured beside, then copied in executable (the tests run it in place).
configure_file(${OSKELT_MAGICK_SOURCE}/oskelt-magick-decode.in
  ${OSKELT_MAGICK_BUILD}/configured/oskelt-magick-decode @ONLY)
file(COPY ${OSKELT_MAGICK_BUILD}/configured/oskelt-magick-decode
  DESTINATION ${OSKELT_MAGICK_BUILD}
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
install(PROGRAMS ${OSKELT_MAGICK_BUILD}/oskelt-magick-decode
  DESTINATION ${OSKELT_MAGICK_LIBEXECDIR} COMPONENT OskeltDec_Tools)

# delegates.xml names the helper by its absolute path, which only the install
# knows (cmake --install --prefix, DESTDIR, cpack's staging): written then.
install(CODE "
  set(OSKELT_MAGICK_HELPER \"\${CMAKE_INSTALL_PREFIX}/${OSKELT_MAGICK_LIBEXECDIR}/oskelt-magick-decode\")
  set(delegates \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${OSKELT_MAGICK_DATADIR}/delegates.xml\")
  file(READ \"${OSKELT_MAGICK_SOURCE}/delegates.xml.in\" text)
  string(CONFIGURE \"\${text}\" text @ONLY)
  message(STATUS \"Installing: \${delegates}\")
  file(WRITE \"\${delegates}\" \"\${text}\")" COMPONENT OskeltDec_Tools)
if(OSKELT_IMAGEMAGICK_SYSTEM_DELEGATES)
  file(CREATE_LINK ../oskelt/imagemagick/delegates.xml
    ${OSKELT_MAGICK_BUILD}/system-delegates.xml SYMBOLIC)
  install(FILES ${OSKELT_MAGICK_BUILD}/system-delegates.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/ImageMagick-6 RENAME delegates.xml
    COMPONENT OskeltDec_Tools)
endif()

# For the tests: the same delegate naming the build tree's helper, which runs
# the tool that OSKELT_TOOL names (MAGICK_CONFIGURE_PATH=BUILD/imagemagick/test-config).
set(OSKELT_MAGICK_HELPER ${OSKELT_MAGICK_BUILD}/oskelt-magick-decode)
configure_file(${OSKELT_MAGICK_SOURCE}/delegates.xml.in
  ${OSKELT_MAGICK_BUILD}/test-config/delegates.xml @ONLY)
