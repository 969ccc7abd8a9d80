# karvo for IBM Z Linux (Debian's s390x), big-endian, cross-built with
# g++-s390x-linux-gnu and tested under qemu-s390x.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(KARVO_CROSS_TRIPLET s390x-linux-gnu)
set(KARVO_DEBIAN_ARCHITECTURE s390x)
set(KARVO_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
