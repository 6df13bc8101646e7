# Manual pages of the command-line programs and the Debian package.
#   cmake --build BUILD && (cd BUILD && cpack -G DEB)   ->  BUILD/orvelant_VERSION_ARCH.deb

# Manual pages, generated at build time from each program's --help and --version.
# help2man reads a "Usage:" line as the synopsis; the programs print "usage:", so a
# small wrapper of the same name hands help2man that line capitalised.
# Instrumented builds (sanitizers, fuzzing) make none: their programs are not shipped.
find_program(HELP2MAN help2man)
find_program(GZIP gzip)
if(ORV_SANITIZE OR ORV_BUILD_FUZZ)
  message(STATUS "instrumented build: no manual pages")
elseif(HELP2MAN AND GZIP)
  set(man_pages)
  foreach(entry "orvelant-cli|convert S98 sound-chip logs into Standard MIDI Files"
                "pellion-cli|convert VGM sound-chip logs into S98 files")
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 program)
    list(GET entry 1 summary)
    if(NOT TARGET ${program})
      continue()
    endif()
    set(wrapper ${CMAKE_BINARY_DIR}/man/bin/${program})
    file(GENERATE OUTPUT ${wrapper}
         CONTENT "#!/bin/sh\n'$<TARGET_FILE:${program}>' \"$@\" | sed '1s/^usage:/Usage:/'\n"
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set(page ${CMAKE_BINARY_DIR}/man/${program}.1)
    add_custom_command(
      OUTPUT ${page}.gz
      COMMAND ${HELP2MAN} --no-info --section 1 --name ${summary}
              --include ${PROJECT_SOURCE_DIR}/man/${program}.h2m --output ${page} ${wrapper}
      COMMAND ${GZIP} -n -9 -f ${page}
      DEPENDS ${program} ${PROJECT_SOURCE_DIR}/man/${program}.h2m
      COMMENT "Manual page of ${program}"
      VERBATIM)
    list(APPEND man_pages ${page}.gz)
  endforeach()
  add_custom_target(man_pages ALL DEPENDS ${man_pages})
  install(FILES ${man_pages} DESTINATION share/man/man1)
else()
  message(STATUS "help2man or gzip not found: no manual pages (Debian: help2man)")
endif()

# The package's documents in /usr/share/doc/orvelant, as Debian wants them: the
# copyright file (the licence, in Debian's machine-readable form) and the changelog,
# compressed without a time stamp.
set(doc_dir share/doc/orvelant)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright DESTINATION ${doc_dir})
if(GZIP)
  set(changelog ${CMAKE_BINARY_DIR}/doc/changelog)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${changelog} @ONLY)
  add_custom_command(
    OUTPUT ${changelog}.gz
    COMMAND ${GZIP} -n -9 -f -k ${changelog}
    DEPENDS ${changelog}
    COMMENT "Package changelog"
    VERBATIM)
  add_custom_target(package_changelog ALL DEPENDS ${changelog}.gz)
  install(FILES ${changelog}.gz DESTINATION ${doc_dir})
endif()

set(CPACK_PACKAGE_NAME orvelant)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "S98 to MIDI and VGM to S98 converters, windows and command lines")
# Lines of at most 80 characters, as Debian's control file wants them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "orvelant turns S98 sound-chip logs into Standard MIDI Files; pellion turns\n"
    "VGM/VGZ logs into S98 files. Each has a small window with a Japanese user\n"
    "interface and a command-line twin (orvelant-cli, pellion-cli).")
set(CPACK_PACKAGE_CONTACT "orvelant developers <orvelant@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
# Dependencies from the shared libraries the programs link (dpkg-shlibdeps, from dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The windows' Japanese font is data, not a linked library; without it every caption
# is a row of boxes. The shared libraries' dependencies are added to it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS fonts-ipafont-gothic)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
