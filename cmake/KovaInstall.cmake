# cmake --install <build> --prefix PREFIX lays Kova out for a desktop:
#
#   PREFIX/libexec/kova/kova, .../options           the programs, side by side
#   PREFIX/libexec/kova/kova-decoder, -decoder-all  the saver's decoding helpers
#   PREFIX/libexec/kova/kova-auth                   its login password helper
#   /etc/pam.d/kova (prefix /usr), else             the PAM service it is
#     PREFIX/etc/pam.d/kova                         checked under
#   PREFIX/bin/kova, PREFIX/bin/kova-options        launchers (symbolic links)
#   PREFIX/share/applications/kova-options.desktop  the menu entry, with the
#                                                   more options as its action
#   PREFIX/share/metainfo/KOVA_APPSTREAM_ID.metainfo.xml  for software centres
#   PREFIX/share/icons/hicolor/NxN/apps/*.png       the icons, drawn at each size
#   PREFIX/share/icons/hicolor/scalable/apps/*.svg  and scalable
#   PREFIX/share/man/man1/kova.1, kova-options.1    the manual pages
#   PREFIX/share/xscreensaver/config/kova.xml       XScreenSaver's settings file
#   PREFIX/share/doc/kova/LICENSE, README.md        the licence and the guide
#     NEWS.md                                       and what each release brought
#
# A Debian package (KOVA_DEBIAN_PACKAGE, cmake/KovaPackage.cmake) has its
# manual pages compressed, and its licence in the copyright file, with the
# changelog Debian asks for.
include(GNUInstallDirs)

# The programs are private: only the launchers on PREFIX/bin are to be run
# by hand. The saver finds its helpers and the options program in its own
# directory, wherever that is.
set(kova_programdir_help "Where the programs go, side by side, relative to the prefix")
# A build tree configured before the default moved from lib/kova takes the
# new one; lib/kova asked for in a newer tree stays.
if(KOVA_INSTALL_PROGRAMDIR STREQUAL "lib/kova" AND NOT DEFINED CACHE{KOVA_INSTALL_PROGRAMDIR_SEEN})
  set(KOVA_INSTALL_PROGRAMDIR "${CMAKE_INSTALL_LIBEXECDIR}/kova" CACHE STRING
    "${kova_programdir_help}" FORCE)
endif()
set(KOVA_INSTALL_PROGRAMDIR "${CMAKE_INSTALL_LIBEXECDIR}/kova" CACHE STRING
  "${kova_programdir_help}")
set(KOVA_INSTALL_PROGRAMDIR_SEEN ON CACHE INTERNAL "The programs' directory's default is libexec/kova")
option(KOVA_DEBIAN_PACKAGE "Install as a Debian package lays files out" OFF)

install(TARGETS kova kova-decoder kova-decoder-all kova-auth options
  RUNTIME DESTINATION ${KOVA_INSTALL_PROGRAMDIR})

# PAM reads its services from /etc/pam.d alone: an install for /usr puts the
# service there (under DESTDIR, for a package); any other prefix keeps it in
# PREFIX/etc/pam.d, for the one command in the README that puts it in place.
# Without it PAM checks the login password under the system's "other".
set(kova_pam_service ${PROJECT_SOURCE_DIR}/login/pam.d/kova)
install(CODE "set(kova_pam_service \"${kova_pam_service}\")")
install(CODE [[
  if(CMAKE_INSTALL_PREFIX MATCHES "^/usr/*$")
    set(kova_pam_dir "/etc/pam.d")
  else()
    set(kova_pam_dir "${CMAKE_INSTALL_PREFIX}/etc/pam.d")
  endif()
  file(INSTALL DESTINATION "${kova_pam_dir}" TYPE FILE
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ FILES "${kova_pam_service}")
]])

# The launchers are relative links, so the installed tree can move as a
# whole. The saver finds its directory through /proc/self/exe, which names
# the link's target, so it finds options (and the PASSWORD.DAT an earlier
# install kept there) beside itself.
file(RELATIVE_PATH kova_launcher_target
  /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${KOVA_INSTALL_PROGRAMDIR})
set(kova_launchers ${CMAKE_BINARY_DIR}/launchers)
file(MAKE_DIRECTORY ${kova_launchers})
file(CREATE_LINK ${kova_launcher_target}/kova ${kova_launchers}/kova SYMBOLIC)
file(CREATE_LINK ${kova_launcher_target}/options ${kova_launchers}/kova-options SYMBOLIC)
install(FILES ${kova_launchers}/kova ${kova_launchers}/kova-options
  DESTINATION ${CMAKE_INSTALL_BINDIR})

# The menu entries name the launcher by its full path when the prefix is
# known only at install time (cmake --install --prefix), so the entries work
# even where PREFIX/bin is not on the desktop session's PATH.
# The entry's action for the more options has the same command with --more.
set(kova_entry_sources ${PROJECT_SOURCE_DIR}/desktop/kova-options.desktop)
set(kova_entry_stage ${CMAKE_BINARY_DIR}/desktop/staged)
install(CODE "
  set(kova_bindir \"${CMAKE_INSTALL_BINDIR}\")
  set(kova_entry_sources \"${kova_entry_sources}\")
  set(kova_entry_stage \"${kova_entry_stage}\")
")
install(CODE [[
  set(kova_exec "${CMAKE_INSTALL_PREFIX}/${kova_bindir}/kova-options")
  string(MD5 kova_stage_key "${CMAKE_INSTALL_PREFIX}")
  foreach(kova_entry_source IN LISTS kova_entry_sources)
    file(READ "${kova_entry_source}" kova_entry)
    # Paths that need quoting in a desktop entry keep the bare name.
    if(kova_exec MATCHES "^[A-Za-z0-9/._+-]+$")
      string(REPLACE "Exec=kova-options" "Exec=${kova_exec}" kova_entry "${kova_entry}")
    endif()
    get_filename_component(kova_entry_name "${kova_entry_source}" NAME)
    set(kova_staged "${kova_entry_stage}/${kova_stage_key}/${kova_entry_name}")
    file(WRITE "${kova_staged}" "${kova_entry}")
    file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications" TYPE FILE
      FILES "${kova_staged}")
  endforeach()
]])

install(DIRECTORY ${KOVA_ICON_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor
  PATTERN .made EXCLUDE)
install(FILES ${PROJECT_SOURCE_DIR}/desktop/kova.svg ${PROJECT_SOURCE_DIR}/desktop/kova-options.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${KOVA_METAINFO} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
if(KOVA_DEBIAN_PACKAGE)
  install(FILES ${KOVA_MANUAL_PAGES_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  install(FILES ${KOVA_MANUAL_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/desktop/kova.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/xscreensaver/config)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/NEWS.md
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kova)
if(NOT KOVA_DEBIAN_PACKAGE)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kova)
endif()
