# The DOS host (the toolchain file cmake/dos.cmake): KARVO.COM, DOS's own
# calls over int 21h, one thread, no disk cache, the portable steps, the
# only ones a 386 has; its start-up and run-time, and the probes and test
# programs of its rows (cmake/dos_program.cmake). No tests are built here:
# scripts/dos_rows.sh runs its rows in DOSBox and on FreeDOS. A FreeDOS
# package.
set(KARVO_HOST_TESTS OFF)
set(KARVO_HOST_TITLE "DOS, 386 real mode" CACHE INTERNAL "The host, as the build note names it")
set(KARVO_PORTABLE_STEPS ON)

function(karvo_host_services)
  target_sources(karvo_dos PRIVATE
    src/dos/int21/int21_dos.cpp
    src/dos/int21/dos_name.cpp)
endfunction()

macro(karvo_host_program)
  include(cmake/dos_program.cmake)
endmacro()

macro(karvo_host_package)
  # karvo.zip, a FreeDOS package as FreeDOS's package tools install it, every
  # name 8.3: the package's entry in APPINFO\KARVO.LSM, the program in
  # BIN\KARVO.COM, the manual and the licence in DOC\KARVO. KARVO.COM has
  # none of the toolchain's run-time in it.
  install(FILES "${PROJECT_BINARY_DIR}/KARVO.COM" DESTINATION BIN
          COMPONENT karvo)
  karvo_plain_text_files(DOC/KARVO KARVO.TXT COPYING.TXT)
  install(FILES "${KARVO_PACKAGE_FILES}/KARVO.LSM" DESTINATION APPINFO
          COMPONENT karvo)

  set(CPACK_GENERATOR ZIP)
  # FreeDOS's tools take the package's name from the archive's, so the
  # version is only in the entry, dated by the changelog's first entry.
  set(CPACK_PACKAGE_FILE_NAME karvo)
  configure_file(packaging/karvo.lsm.in "${KARVO_PACKAGE_FILES}/KARVO.LSM"
                 @ONLY NEWLINE_STYLE CRLF)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  # KARVO.COM is a flat image: nothing for strip to take.
  set(CPACK_STRIP_FILES OFF)
endmacro()
