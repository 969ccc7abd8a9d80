# Installing karvo with its manual and licence, and the package that CPack
# makes of them in the build tree, as the host's declaration has it: a
# Debian package (`cpack -G DEB`), for Windows a ZIP archive (`cpack -G
# ZIP`), for DOS a FreeDOS package.
include(GNUInstallDirs)

# Directories made by the install get 0755 whatever the umask, as Debian
# wants them in a package.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)

# The files made from the sources for the package (compressed or rendered)
# are made here when installing, so that building the program needs neither
# gzip nor groff, which are looked up on the PATH then.
set(KARVO_PACKAGE_FILES "${PROJECT_BINARY_DIR}/package-files")
set(KARVO_COPYRIGHT "${PROJECT_SOURCE_DIR}/packaging/copyright")

# The manual and the changelog are made in the build tree with the project's
# version, which the changelog's first entry takes; the manual's date is
# that entry's, the day of the release.
set(KARVO_CHANGELOG_SOURCE "${PROJECT_SOURCE_DIR}/packaging/changelog.in")
file(STRINGS "${KARVO_CHANGELOG_SOURCE}" KARVO_RELEASE_LINES REGEX "^ -- ")
list(GET KARVO_RELEASE_LINES 0 KARVO_RELEASE_LINE)
if(NOT KARVO_RELEASE_LINE MATCHES
   ">  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "The first entry of ${KARVO_CHANGELOG_SOURCE} has no "
                      "date: ${KARVO_RELEASE_LINE}")
endif()
set(KARVO_RELEASE_DAY ${CMAKE_MATCH_1})
set(KARVO_RELEASE_YEAR ${CMAKE_MATCH_3})
set(KARVO_MONTHS Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND KARVO_MONTHS ${CMAKE_MATCH_2} KARVO_RELEASE_MONTH)
if(KARVO_RELEASE_MONTH LESS 0)
  message(FATAL_ERROR "The first entry of ${KARVO_CHANGELOG_SOURCE} has no "
                      "month: ${KARVO_RELEASE_LINE}")
endif()
math(EXPR KARVO_RELEASE_MONTH "${KARVO_RELEASE_MONTH} + 1")
if(KARVO_RELEASE_MONTH LESS 10)
  string(PREPEND KARVO_RELEASE_MONTH 0)
endif()
if(KARVO_RELEASE_DAY MATCHES "^[0-9]$")
  string(PREPEND KARVO_RELEASE_DAY 0)
endif()
set(KARVO_RELEASE_DATE
    "${KARVO_RELEASE_YEAR}-${KARVO_RELEASE_MONTH}-${KARVO_RELEASE_DAY}")
set(KARVO_MANUAL "${PROJECT_BINARY_DIR}/karvo.1")
set(KARVO_CHANGELOG "${PROJECT_BINARY_DIR}/changelog")
configure_file(doc/karvo.1.in "${KARVO_MANUAL}" @ONLY)
configure_file("${KARVO_CHANGELOG_SOURCE}" "${KARVO_CHANGELOG}" @ONLY)

# Everything a package holds is in the component "karvo", so that install
# rules other projects bring along never end up in it.
# The manual rendered as plain ASCII (no overstrikes for bold or underline,
# no escape sequences) and the licence, both with the CR LF line ends of
# DOS and Windows, as install code that writes them under the names given,
# into the package's folder given.
function(karvo_plain_text_files destination manual licence)
  string(CONFIGURE [[
    execute_process(
      COMMAND groff -man -Tascii -P-cbou "@KARVO_MANUAL@"
      OUTPUT_VARIABLE text
      RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "groff could not render the manual: ${failed}")
    endif()
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE "@KARVO_PACKAGE_FILES@/@manual@" "${text}")
    file(READ "@KARVO_COPYRIGHT@" text)
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE "@KARVO_PACKAGE_FILES@/@licence@" "${text}")
  ]] code @ONLY)
  install(CODE "${code}" COMPONENT karvo)
  install(FILES
    "${KARVO_PACKAGE_FILES}/${manual}" "${KARVO_PACKAGE_FILES}/${licence}"
    DESTINATION ${destination} COMPONENT karvo)
endfunction()

set(CPACK_PACKAGE_NAME karvo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "KARVO developers")
set(CPACK_PACKAGE_CONTACT "KARVO developers <karvo-developers@example.org>")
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
# CPack strips with CMAKE_STRIP: in a cross build the toolchain's own, found
# beside the compiler or named by the toolchain file.
set(CPACK_STRIP_FILES ON)

# What the host's package holds, and its generator.
karvo_host_package()

set(CPACK_SOURCE_GENERATOR TGZ)
# Build trees live under build/ in the source tree.
set(CPACK_SOURCE_IGNORE_FILES "/[.]git/" "^${PROJECT_SOURCE_DIR}/build/")

include(CPack)
