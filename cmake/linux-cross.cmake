# Cross-building karvo and its tests for Linux on another processor with
# Debian's cross compilers (g++-TRIPLET), and running them under qemu-user,
# which finds the target's libraries in the compilers' folder /usr/TRIPLET:
# the toolchain files cmake/arm64.cmake and cmake/s390x.cmake set the
# processor, the triplet, Debian's name of the architecture and the qemu
# program, then include this. It is the POSIX host, only built elsewhere.
#
# Each program runs under the emulator through CTest, and the tests that
# start the built karvo put it before the program's path: without binfmt an
# emulated process cannot start a program of its own architecture.
set(CMAKE_SYSTEM_NAME Linux)
set(KARVO_HOST posix CACHE STRING "The host: karvo for Linux" FORCE)
set(CMAKE_C_COMPILER ${KARVO_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${KARVO_CROSS_TRIPLET}-g++)
set(CMAKE_STRIP ${KARVO_CROSS_TRIPLET}-strip CACHE FILEPATH "")
set(CMAKE_FIND_ROOT_PATH /usr/${KARVO_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${KARVO_QEMU} -L /usr/${KARVO_CROSS_TRIPLET})
# The same for the scripts, which read it from the cache.
set(KARVO_EMULATOR "${CMAKE_CROSSCOMPILING_EMULATOR}" CACHE INTERNAL
    "The command that runs the build's programs here")
# The package's architecture, which dpkg on this machine would not give.
set(KARVO_DEBIAN_ARCHITECTURE ${KARVO_DEBIAN_ARCHITECTURE} CACHE INTERNAL
    "The Debian architecture the build is for")
