# Installing karvo and its manual page, and the Debian package that CPack
# makes of them (`cpack -G DEB` in the build tree).
include(GNUInstallDirs)

# Everything the package holds is in the component "karvo", so that install
# rules other projects bring along never end up in it.
install(TARGETS karvo
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  COMPONENT karvo)
install(FILES ${PROJECT_SOURCE_DIR}/doc/karvo.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
  COMPONENT karvo)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME karvo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "KARVO developers")
set(CPACK_PACKAGE_CONTACT "KARVO developers <karvo@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "cut a text file into pieces of a fixed number of lines")
# Debian wants the lines of the long description under 80 columns: the line
# breaks are kept as written.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "karvo cuts a large text file into consecutive pieces OUT0 to OUT255 in\n"
  "the current directory, each of a fixed number of lines (100 unless told\n"
  "otherwise), and shows its progress on the console.\n"
  "\n"
  "It follows the DOS conventions for text: the pieces have CR LF line\n"
  "ends, a carriage return is dropped on reading, the byte 0x1A ends the\n"
  "text, and a line holds at most 254 characters, so a longer line counts\n"
  "as several. Every failure stops the run with a message and an exit\n"
  "status of its own.")
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};karvo;/")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps reads the libraries the binary needs; CPack finds the binary
# with the file utility. Without both, the list is the one a build with the
# Debian 12 toolchain needs.
find_program(KARVO_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(KARVO_FILE_UTILITY file)
mark_as_advanced(KARVO_DPKG_SHLIBDEPS KARVO_FILE_UTILITY)
if(KARVO_DPKG_SHLIBDEPS AND KARVO_FILE_UTILITY)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 5)")
endif()

set(CPACK_SOURCE_GENERATOR TGZ)
# Build trees live under build/ in the source tree.
set(CPACK_SOURCE_IGNORE_FILES "/[.]git/" "^${PROJECT_SOURCE_DIR}/build/")

include(CPack)
