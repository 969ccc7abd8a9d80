# karvo for 64-bit Arm Linux (Debian's arm64), cross-built with
# g++-aarch64-linux-gnu and tested under qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(KARVO_CROSS_TRIPLET aarch64-linux-gnu)
set(KARVO_DEBIAN_ARCHITECTURE arm64)
set(KARVO_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
