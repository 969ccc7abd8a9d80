# GoogleTest, and karvo_test(name): one test executable from name.cpp in the
# current folder, over the text streams, the DOS services and what the tests
# share.
if(CMAKE_CROSSCOMPILING)
  # The distribution's GoogleTest is built for the host only; its source is
  # built here for the target.
  set(KARVO_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's source")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(${KARVO_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest
                   EXCLUDE_FROM_ALL)
  # GCC 12 sees an overlap in GoogleTest's own string code that cannot
  # happen (GCC bug 105329).
  target_compile_options(gtest PRIVATE
    $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>)
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

function(karvo_test name)
  add_executable(${name} ${name}.cpp)
  target_link_libraries(${name} PRIVATE
    karvo_app karvo_dos karvo_testing karvo_warnings GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30 ${ARGN})
endfunction()

# Each row of the table of runs (tests/rows.txt) that HOST has, a test of
# its own, rows.HOST.NAME, labelled rows and HOST: the verdict of karvo_rows
# (the program KARVO_ROWS, a dependency DEPENDS of the build) over the run's
# records, with the facts of the build BUILD of the host's program. They
# all need the fixture rows.HOST.launch, which runs every row of the host
# at once with the launcher and its arguments given, and keeps their
# records in rows/HOST of the build tree: a failed row's test names its.
# The rows are listed when the build is made, by the table's own reader.
function(karvo_row_tests host build)
  cmake_parse_arguments(PARSE_ARGV 2 row "" "KARVO_ROWS;DEPENDS" "LAUNCHER")
  set(records ${CMAKE_BINARY_DIR}/rows/${host})
  set(names ${CMAKE_BINARY_DIR}/rows/${host}.names)
  set(table ${PROJECT_SOURCE_DIR}/tests/rows.txt)
  add_custom_command(OUTPUT ${names}
    COMMAND bash -c [["$1" names "$2" "$3" >"$4"]] names
            ${row_KARVO_ROWS} ${table} ${host} ${names}
    DEPENDS ${row_DEPENDS} ${table}
    COMMENT "Listing the rows of ${host}" VERBATIM)
  add_custom_target(rows_${host}_names ALL DEPENDS ${names})
  set(launch bash ${PROJECT_SOURCE_DIR}/tests/launch_rows.sh ${host} ${records}
      ${row_LAUNCHER})
  list(JOIN launch "]==] [==[" launch)
  set(labels "rows;${host}")
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/rows/${host}_tests.cmake CONTENT "\
add_test([==[rows.${host}.launch]==] [==[${launch}]==])
set_tests_properties([==[rows.${host}.launch]==] PROPERTIES
  FIXTURES_SETUP [==[rows_${host}]==] LABELS \"${labels}\" TIMEOUT 1200)
if(NOT EXISTS [==[${names}]==])
  add_test([==[rows.${host}.NOT_LISTED]==] [==[${names}]==])
  return()
endif()
file(STRINGS [==[${names}]==] rows)
foreach(row IN LISTS rows)
  add_test(rows.${host}.\${row} [==[${row_KARVO_ROWS}]==] check
    [==[${table}]==] [==[${host}]==] [==[${records}]==] \${row}
    --build [==[${build}]==])
  set_tests_properties(rows.${host}.\${row} PROPERTIES
    FIXTURES_REQUIRED [==[rows_${host}]==] LABELS \"${labels}\"
    SKIP_RETURN_CODE 77)
endforeach()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES
    ${CMAKE_BINARY_DIR}/rows/${host}_tests.cmake)
endfunction()

# The rows of HOST, a build of another host or processor that runs beside
# the Linux build (KARVO_LINUX_KARVO, the ci build's karvo): each row
# against that karvo's run of it, judged by the karvo_rows beside it, the
# host's program PROGRAM run by the command after it through
# tests/agreement.sh. Without a Linux karvo the host has no rows here.
function(karvo_rows_beside_linux host program)
  set(KARVO_LINUX_KARVO "" CACHE FILEPATH "The Linux karvo to agree with")
  if(NOT KARVO_LINUX_KARVO)
    return()
  endif()
  get_filename_component(linux_build ${KARVO_LINUX_KARVO} DIRECTORY)
  set(rows_tool ${linux_build}/karvo_rows)
  karvo_row_tests(${host} ${CMAKE_BINARY_DIR}
    KARVO_ROWS ${rows_tool} DEPENDS ${rows_tool}
    LAUNCHER ${PROJECT_SOURCE_DIR}/tests/agreement.sh ${host} ${rows_tool}
             ${KARVO_LINUX_KARVO} ${program} ${ARGN})
endfunction()
