# The POSIX host: the hosted DOS services over descriptors, karvo an ELF
# program with the C++ run-time linked in, the benchmark, the tests of the
# services and of the built program, and a Debian package.
set(KARVO_HOST_TESTS ON)
set(KARVO_HOST_TITLE "POSIX hosts" CACHE INTERNAL "The host, as the build note names it")

function(karvo_host_services)
  karvo_hosted_services(posix
    src/dos/posix/posix_dos.cpp
    src/dos/posix/posix_host.cpp)
endfunction()

function(karvo_host_program)
  add_executable(karvo src/start/posix_main.cpp)
  target_link_libraries(karvo PRIVATE karvo_app karvo_dos karvo_warnings)
  # The C++ run-time linked in: the program uses little of it, and a shared
  # copy costs more resident memory than the whole of the program's own.
  target_link_options(karvo PRIVATE -static-libstdc++ -static-libgcc)
  add_subdirectory(bench)
endfunction()

# Runs of the built program, which only this host makes from its tests,
# and the checks of the table of runs that every host's rows are judged by.
# A cross build's program runs under the build's emulator, whose words go
# before its path (KARVO_LAUNCHER, a list of string literals, empty in a
# native build).
function(karvo_host_testing)
  target_sources(karvo_testing PRIVATE run_program.cpp)
  set(launcher)
  if(CMAKE_CROSSCOMPILING)
    foreach(word IN LISTS CMAKE_CROSSCOMPILING_EMULATOR)
      list(APPEND launcher "\"${word}\"")
    endforeach()
  endif()
  list(JOIN launcher , launcher)
  target_compile_definitions(karvo_testing PRIVATE
    "KARVO_LAUNCHER=${launcher}")
  add_subdirectory(rows)
endfunction()

# The POSIX services, and runs of the built program under POSIX controls.
function(karvo_host_tests)
  karvo_test(dos_test)

  # The table of runs' own reader and checks, over made-up tables and runs,
  # and the table itself sound.
  karvo_test(rows_test)
  target_link_libraries(rows_test PRIVATE karvo_rows_checks)
  add_test(NAME rows_table
    COMMAND karvo_rows table ${PROJECT_SOURCE_DIR}/tests/rows.txt)

  karvo_test(end_to_end_test PROPERTIES TIMEOUT 300)
  target_compile_definitions(end_to_end_test PRIVATE
    KARVO_BINARY="$<TARGET_FILE:karvo>"
    KARVO_SAMPLE="${PROJECT_SOURCE_DIR}/samples/sample.txt")
  add_dependencies(end_to_end_test karvo)

  karvo_test(fault_run_test PROPERTIES TIMEOUT 600)
  target_compile_definitions(fault_run_test PRIVATE
    KARVO_BINARY="$<TARGET_FILE:karvo>")
  add_dependencies(fault_run_test karvo)

  # A build for another processor has the table's rows of its own (arm64,
  # s390x), each against the native Linux build's run of it, under the
  # emulator; its own karvo_rows runs only there, so the native build's
  # judges them. The native build has the DOS build's rows, in DOSBox and
  # on FreeDOS, against its karvo; the DOS build is made first (the dos
  # preset), and bash scripts/test.sh does so.
  if(CMAKE_CROSSCOMPILING)
    karvo_rows_beside_linux(${KARVO_DEBIAN_ARCHITECTURE} $<TARGET_FILE:karvo>
      ${CMAKE_CROSSCOMPILING_EMULATOR})
    return()
  endif()
  set(KARVO_DOS_BUILD ${PROJECT_SOURCE_DIR}/build/dos CACHE PATH
      "The DOS build whose rows run in DOSBox and on FreeDOS")
  foreach(host dosbox freedos)
    karvo_row_tests(${host} ${KARVO_DOS_BUILD}
      KARVO_ROWS $<TARGET_FILE:karvo_rows> DEPENDS karvo_rows
      LAUNCHER ${PROJECT_SOURCE_DIR}/scripts/dos_rows.sh ${host}
               $<TARGET_FILE:karvo_rows> ${KARVO_DOS_BUILD}
               $<TARGET_FILE:karvo>)
  endforeach()
endfunction()

macro(karvo_host_package)
  # Debian's hardening: symbols bound at start-up, so that the relocated
  # data can be made read-only.
  target_link_options(karvo PRIVATE LINKER:-z,now)
  install(TARGETS karvo
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    COMPONENT karvo)
  # A stripped install also loses the compilers' notes, as dh_strip does.
  # gzip -9n leaves out the name and time, so the same sources give the same
  # package.
  string(CONFIGURE [[
    if(CMAKE_INSTALL_DO_STRIP)
      set(bindir "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/@CMAKE_INSTALL_BINDIR@")
      execute_process(
        COMMAND "@CMAKE_STRIP@" --remove-section=.comment
                --remove-section=.note "${bindir}/karvo"
        COMMAND_ERROR_IS_FATAL ANY)
    endif()
    file(MAKE_DIRECTORY "@KARVO_PACKAGE_FILES@")
    execute_process(
      COMMAND gzip -9n -c "@KARVO_MANUAL@"
      OUTPUT_FILE "@KARVO_PACKAGE_FILES@/karvo.1.gz"
      COMMAND_ERROR_IS_FATAL ANY)
    execute_process(
      COMMAND gzip -9n -c "@KARVO_CHANGELOG@"
      OUTPUT_FILE "@KARVO_PACKAGE_FILES@/changelog.gz"
      COMMAND_ERROR_IS_FATAL ANY)
  ]] code @ONLY)
  install(CODE "${code}" COMPONENT karvo)
  install(FILES "${KARVO_PACKAGE_FILES}/karvo.1.gz"
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
    COMPONENT karvo)
  # The package is its own upstream (a native package, version without a
  # Debian revision), so its changelog is changelog.gz, in Debian's format.
  install(FILES "${KARVO_COPYRIGHT}" "${KARVO_PACKAGE_FILES}/changelog.gz"
    DESTINATION ${CMAKE_INSTALL_DOCDIR}
    COMPONENT karvo)

  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The control files get the modes Debian wants, whatever the umask.
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # dpkg-shlibdeps reads the libraries the binary needs from this machine's
  # packages of its own architecture; CPack finds the binary with the file
  # utility. A cross build's C library is the cross compiler's package, not
  # that of the target's: there, and without both tools, the list is the
  # one a build with the Debian 12 toolchain needs: the C++ run-time is
  # linked in, so only the C library, at the newest symbol version the
  # program takes from it (scripts/check_package.sh checks both packages'
  # list against their program). A cross build's package is for the
  # target's architecture, where CPack would ask dpkg for this machine's.
  if(CMAKE_CROSSCOMPILING)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${KARVO_DEBIAN_ARCHITECTURE})
  endif()
  find_program(KARVO_DPKG_SHLIBDEPS dpkg-shlibdeps)
  find_program(KARVO_FILE_UTILITY file)
  mark_as_advanced(KARVO_DPKG_SHLIBDEPS KARVO_FILE_UTILITY)
  if(KARVO_DPKG_SHLIBDEPS AND KARVO_FILE_UTILITY AND NOT CMAKE_CROSSCOMPILING)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.36)")
  endif()
endmacro()
