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
