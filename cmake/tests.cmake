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

# The rows of the table of runs (tests/rows.txt) that HOST has, in the
# variable NAMES: each row whose column of the host is not -.
function(karvo_table_rows host names)
  set(columns linux windows dosbox freedos)
  list(FIND columns ${host} column)
  if(column LESS 0)
    message(FATAL_ERROR "The table of runs has no column ${host}")
  endif()
  math(EXPR group "${column} + 2")
  set(table ${PROJECT_SOURCE_DIR}/tests/rows.txt)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${table})
  file(STRINGS ${table} lines)
  set(found)
  foreach(line IN LISTS lines)
    if(line MATCHES "^\\[outcomes\\]")
      break()
    endif()
    if(line MATCHES
       "^([a-z0-9_]+) *\\|([^|]*)\\|([^|]*)\\|([^|]*)\\|([^|]*)\\|")
      set(name ${CMAKE_MATCH_1})
      string(STRIP "${CMAKE_MATCH_${group}}" cell)
      if(NOT cell MATCHES "^-")
        list(APPEND found ${name})
      endif()
    endif()
  endforeach()
  set(${names} ${found} PARENT_SCOPE)
endfunction()

# Each row that HOST has, a test of its own, rows.HOST.NAME, labelled rows
# and HOST, and rows.HOST.others for the launch's checks that are no row.
# They all need the fixture rows.HOST.launch, which runs every row of the
# host at once with the launcher and its arguments given, and keeps their
# records in rows/HOST of the build tree: a failed row's test names its.
function(karvo_row_tests host)
  set(records ${CMAKE_BINARY_DIR}/rows/${host})
  set(names_file ${CMAKE_BINARY_DIR}/rows/${host}.names)
  add_test(NAME rows.${host}.launch
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/launch_rows.sh ${host} ${records}
            ${ARGN})
  set_tests_properties(rows.${host}.launch PROPERTIES
    FIXTURES_SETUP rows_${host} LABELS "rows;${host}" TIMEOUT 1200)
  karvo_table_rows(${host} names)
  string(REPLACE ";" "\n" listed "${names}")
  file(WRITE ${names_file} "${listed}\n")
  foreach(name IN LISTS names ITEMS others)
    set(verdict ${name})
    if(name STREQUAL others)
      set(verdict --others ${names_file})
    endif()
    add_test(NAME rows.${host}.${name}
      COMMAND bash ${PROJECT_SOURCE_DIR}/tests/row_verdict.sh ${records}
              ${verdict})
    set_tests_properties(rows.${host}.${name} PROPERTIES
      FIXTURES_REQUIRED rows_${host} LABELS "rows;${host}"
      SKIP_RETURN_CODE 77)
  endforeach()
endfunction()
