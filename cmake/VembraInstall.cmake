# The installed layout, the desktop integration and the Debian package.
#
# The programs find their run-time files relative to their own folder (DataFolder():
# ${CMAKE_INSTALL_BINDIR}/../${CMAKE_INSTALL_DATADIR}/vembra2), so
# "cmake --install build --prefix DIR" gives a tree that runs from DIR, and the package
# installs the same tree under /usr.

set(VEMBRA_INSTALL_DATA ${CMAKE_INSTALL_DATADIR}/vembra2)
set(VEMBRA_RELEASE_DATE "2026-12-13" CACHE STRING "Date of this version, for the metainfo and changelog")
set(VEMBRA_PACKAGE_MAINTAINER "Vembra2 Player maintainers <maintainers@vembra2.example>"
    CACHE STRING "Maintainer field of the Debian package")

# ---- Files the programs load at run time --------------------------------------------------
# Each goes under ${VEMBRA_INSTALL_DATA} and beside the executables in the build tree
# (${CMAKE_RUNTIME_OUTPUT_DIRECTORY}), where the same lookup finds them.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/Language DESTINATION ${VEMBRA_INSTALL_DATA})
# The map page is built into the player, but its Leaflet is read from the system's copy
# (/usr/share/javascript/leaflet): run-time data that dpkg-shlibdeps cannot find.
set(VEMBRA_DEB_DATA_DEPENDS "libjs-leaflet")

# ---- Desktop integration ------------------------------------------------------------------
set(VEMBRA_DESKTOP_ID org.vembra2.Player)
set(desktop ${PROJECT_SOURCE_DIR}/resources/desktop)
configure_file(${desktop}/${VEMBRA_DESKTOP_ID}.metainfo.xml
               ${CMAKE_BINARY_DIR}/desktop/${VEMBRA_DESKTOP_ID}.metainfo.xml @ONLY)
install(FILES ${desktop}/${VEMBRA_DESKTOP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_BINARY_DIR}/desktop/${VEMBRA_DESKTOP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${desktop}/vembra2-player.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${desktop}/vembra2-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME vembra2.xml)
# bash-completion loads a completion by the name of the command being completed.
foreach(program vembra2 vembra2-player)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/completion/vembra2
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${program})
endforeach()

# ---- Manual pages, written from the programs' own help text -------------------------------
find_program(VEMBRA_HELP2MAN help2man)
# A fuzzing build with the tests keeps the desktop (Desktop.cmake), and the tests read the pages.
if(VEMBRA_HELP2MAN AND (NOT VEMBRA_FUZZ OR VEMBRA_TESTS))
  set(man_pages "")
  foreach(program vembra2 vembra2-player)
    if(program STREQUAL "vembra2")
      set(summary "read vehicle recorder cards, card images and backup files")
    else()
      set(summary "play the recordings of multi-channel vehicle recorders")
    endif()
    set(page ${CMAKE_BINARY_DIR}/man/${program}.1.gz)
    add_custom_command(OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${program}> -DHELP2MAN=${VEMBRA_HELP2MAN}
              "-DSUMMARY=${summary}" -DOUT=${page} -P ${PROJECT_SOURCE_DIR}/cmake/VembraManPage.cmake
      DEPENDS ${program} ${PROJECT_SOURCE_DIR}/cmake/VembraManPage.cmake
      COMMENT "Writing the manual page of ${program}")
    list(APPEND man_pages ${page})
  endforeach()
  add_custom_target(vembra_man ALL DEPENDS ${man_pages})
  install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(STATUS "help2man not found: no manual pages (scripts/install-deps installs it)")
endif()

# ---- Debian documentation files -----------------------------------------------------------
# Debian wants the copyright and a changelog in the package's doc folder, compressed.
set(docdir ${CMAKE_INSTALL_DATADIR}/doc/vembra2)
configure_file(${PROJECT_SOURCE_DIR}/resources/debian/changelog.in ${CMAKE_BINARY_DIR}/debian/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/debian/changelog.gz
  COMMAND gzip -9nf -k ${CMAKE_BINARY_DIR}/debian/changelog
  DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog)
add_custom_target(vembra_debian_docs ALL DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/resources/debian/copyright DESTINATION ${docdir})
install(FILES ${CMAKE_BINARY_DIR}/debian/changelog.gz DESTINATION ${docdir})

# ---- The Debian package (scripts/package) -------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vembra2)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${VEMBRA_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "player for multi-channel vehicle recorder cards")
# CPack puts the summary first and indents the lines; an empty line separates paragraphs.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Vembra2 Player reads the SD cards of vehicle recorders, card images and
backup files. It plays every camera channel in step with the sound at any
speed, shows speed, G-sensor, compass and the track on a map, finds
recordings by day and event, backs spans up, exports pictures, tables and
GPS tracks, prepares new cards and edits the recorder's configuration.

The package holds the desktop program vembra2-player and the command-line
tool vembra2. Cards are read without root through UDisks2.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries come from the binaries; only what they load at run time is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${VEMBRA_DEB_DATA_DEPENDS}")
# UDisks2 opens cards for users without root; mkfs.fat formats when it is absent.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "udisks2, dosfstools")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR})
include(CPack)
