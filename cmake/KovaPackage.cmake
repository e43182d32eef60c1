# The Debian package, made by CPack's DEB generator from this very install
# (scripts/package runs it): the package's version is the project's, its
# dependencies what dpkg-shlibdeps finds in the programs plus what they load
# at run time, which no linker sees.
#
# With KOVA_DEBIAN_PACKAGE the install lays out what Debian asks of a
# package's documentation: the manual pages compressed, the licence in a
# machine-readable copyright file, and a changelog.

set(KOVA_PACKAGE_MAINTAINER "The Kova developers <kova-developers@example.org>" CACHE STRING
  "The Maintainer field of the Debian package: a name and an address")

# Loaded by Qt at run time, so invisible to dpkg-shlibdeps: the image format
# plugins the saver's helper reads TIFF, TGA, WebP through Qt and the like
# with, and Qt's further platform and input plugins (on Debian 12 the X11
# platform plugin itself comes with libqt6gui6, which shlibs finds, and
# recommends these). The SVG plugin comes with libqt6svg6, which the helper
# links. Qt's Wayland platform, which the options programs run on in a
# Wayland session, is qt6-wayland. The PAM service includes common-auth and
# common-account from libpam-runtime.
set(KOVA_PACKAGE_RUNTIME_DEPENDS
  "qt6-qpa-plugins, qt6-image-formats-plugins, qt6-wayland, libpam-runtime")

set(kova_debian ${CMAKE_BINARY_DIR}/debian)
if(KOVA_DEBIAN_PACKAGE)
  # The copyright file, in Debian's machine-readable format, with the
  # licence's whole text (Expat, as Debian names the MIT licence).
  file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE kova_licence_lines)
  list(POP_FRONT kova_licence_lines kova_licence_title)
  set(kova_holder "")
  set(kova_licence "")
  foreach(line IN LISTS kova_licence_lines)
    if(line MATCHES "^Copyright \\(c\\) (.*)$")
      set(kova_holder "${CMAKE_MATCH_1}")
    elseif(kova_holder AND line STREQUAL "" AND kova_licence STREQUAL "")
      # The blank line after the copyright line.
    elseif(line STREQUAL "")
      string(APPEND kova_licence " .\n")
    else()
      string(APPEND kova_licence " ${line}\n")
    endif()
  endforeach()
  string(REGEX REPLACE " \\.\n$" "" kova_licence "${kova_licence}")
  file(WRITE ${kova_debian}/copyright
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
    "Upstream-Name: Kova\n"
    "\n"
    "Files: *\n"
    "Copyright: ${kova_holder}\n"
    "License: Expat\n"
    "\n"
    "License: Expat\n"
    "${kova_licence}")

  # The changelog, dated as the release is (Debian wants RFC 2822 dates).
  string(REGEX MATCH "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$" kova_date_ok
    "${KOVA_RELEASE_DATE}")
  if(NOT kova_date_ok)
    message(FATAL_ERROR "KOVA_RELEASE_DATE must be YYYY-MM-DD, not ${KOVA_RELEASE_DATE}")
  endif()
  set(kova_year ${CMAKE_MATCH_1})
  set(kova_month ${CMAKE_MATCH_2})
  set(kova_day ${CMAKE_MATCH_3})
  string(REGEX REPLACE "^0" "" kova_month "${kova_month}")
  string(REGEX REPLACE "^0" "" kova_day_number "${kova_day}")
  # Sakamoto's method: 0 is a Sunday.
  set(kova_month_offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR kova_index "${kova_month} - 1")
  list(GET kova_month_offsets ${kova_index} kova_offset)
  set(kova_y ${kova_year})
  if(kova_month LESS 3)
    math(EXPR kova_y "${kova_y} - 1")
  endif()
  math(EXPR kova_weekday
    "(${kova_y} + ${kova_y} / 4 - ${kova_y} / 100 + ${kova_y} / 400 + ${kova_offset} + ${kova_day_number}) % 7")
  set(kova_weekday_names Sun Mon Tue Wed Thu Fri Sat)
  list(GET kova_weekday_names ${kova_weekday} kova_weekday_name)
  set(kova_month_names Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET kova_month_names ${kova_index} kova_month_name)
  file(WRITE ${kova_debian}/changelog
    "kova (${PROJECT_VERSION}) unstable; urgency=medium\n"
    "\n"
    "  * Release ${PROJECT_VERSION}: see /usr/share/doc/kova/NEWS.md.\n"
    "\n"
    " -- ${KOVA_PACKAGE_MAINTAINER}  "
    "${kova_weekday_name}, ${kova_day} ${kova_month_name} ${kova_year} 00:00:00 +0000\n")
  add_custom_command(OUTPUT ${kova_debian}/changelog.gz
    COMMAND gzip -9nkf ${kova_debian}/changelog
    DEPENDS ${kova_debian}/changelog
    COMMENT "Compressing the Debian changelog")
  add_custom_target(debian_changelog ALL DEPENDS ${kova_debian}/changelog.gz)
  install(FILES ${kova_debian}/copyright ${kova_debian}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kova)
endif()

# The PAM service is the package's configuration: an administrator's change
# to it survives an upgrade.
file(WRITE ${kova_debian}/conffiles "/etc/pam.d/kova\n")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kova)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${KOVA_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The install's own paths, /etc/pam.d among them, under the package's root.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KOVA_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${KOVA_PACKAGE_RUNTIME_DEPENDS}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${kova_debian}/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "picture-show screen saver and screen lock for X11
Kova covers the screen in black and shows the pictures of one folder one
after another, each scaled down to fit the screen, changing every few
seconds. A mouse move, a click or a key ends it, or, with a password stored
or the login password asked for (checked through PAM), opens a small prompt
that only the right password closes.

The options program sets the folder, the seconds and the password, and more
options: shuffled pictures, subfolders, a picture per monitor, fades,
captions and blanking. Kova also runs as a display mode of XScreenSaver.")
include(CPack)
