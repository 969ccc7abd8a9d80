# The Windows host (the toolchain file cmake/mingw-w64.cmake): the hosted
# DOS services over Win32 handles, karvo.exe linked statically, the tests
# of the Win32 services and the Windows rows of the table of runs under
# wine, and a ZIP archive.
set(KARVO_HOST_TESTS ON)
set(KARVO_HOST_TITLE "64-bit Windows" CACHE INTERNAL "The host, as the build note names it")

# Nothing but system DLLs beside karvo.exe and the tests: the C++ run-time
# and the threads library are linked in.
add_link_options(-static)

function(karvo_host_services)
  karvo_hosted_services(win32
    src/dos/win32/win32_dos.cpp
    src/dos/win32/win32_host.cpp
    src/dos/win32/wide_name.cpp)
endfunction()

function(karvo_host_program)
  add_executable(karvo src/start/win32_main.cpp)
  target_link_libraries(karvo PRIVATE karvo_app karvo_dos karvo_warnings)
endfunction()

function(karvo_host_testing)
endfunction()

function(karvo_host_tests)
  karvo_test(win32_dos_test)
  # The Windows rows of the table of runs, each against the Linux build's
  # run of it; a missing Linux binary fails the launch. A row on a small
  # disk, which takes root, is shown skipped where none can be mounted.
  karvo_rows_beside_linux(windows $<TARGET_FILE:karvo>
    bash ${PROJECT_SOURCE_DIR}/scripts/wine_run.sh)
endfunction()

macro(karvo_host_package)
  # The archive is flat: karvo.exe, the manual as plain text and the licence.
  # karvo.exe is linked statically, so the notices of the toolchain's
  # run-time libraries in it (winpthreads asks for its own) go along, as the
  # toolchain's package has them, in UTF-8.
  set(KARVO_TOOLCHAIN_NOTICES
      /usr/share/doc/mingw-w64-x86-64-dev/copyright CACHE FILEPATH
      "The licence notices of the mingw-w64 run-time libraries")
  install(TARGETS karvo RUNTIME DESTINATION . COMPONENT karvo)
  karvo_plain_text_files(. karvo.txt copyright.txt)
  string(CONFIGURE [[
    file(READ "@KARVO_TOOLCHAIN_NOTICES@" text)
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE "@KARVO_PACKAGE_FILES@/mingw-w64-notices.txt" "${text}")
  ]] code @ONLY)
  install(CODE "${code}" COMPONENT karvo)
  install(FILES "${KARVO_PACKAGE_FILES}/mingw-w64-notices.txt"
    DESTINATION . COMPONENT karvo)

  set(CPACK_GENERATOR ZIP)
endmacro()
