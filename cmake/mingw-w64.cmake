# Cross-building karvo.exe for 64-bit Windows with Debian's mingw-w64, and
# running its tests under wine.
#
# The compilers are the posix-threads variant (g++-mingw-w64-x86-64-posix):
# the unsuffixed ones are the win32-threads variant, which has no
# std::thread. Every executable is linked with -static, or it needs the
# variant's libwinpthread-1.dll beside it.
set(CMAKE_SYSTEM_NAME Windows)
set(KARVO_HOST win32 CACHE STRING "The host: karvo.exe for Windows" FORCE)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KARVO_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KARVO_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KARVO_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${KARVO_MINGW_PREFIX}-windres)
set(CMAKE_STRIP ${KARVO_MINGW_PREFIX}-strip CACHE FILEPATH "")
set(CMAKE_FIND_ROOT_PATH /usr/${KARVO_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine_run.sh)
