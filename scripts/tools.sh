# The tools each host's build needs and those of the checks, sourced by the
# scripts that build for every host and that check: a check for each, and
# `provide`, which installs them.
# shellcheck shell=bash

# Installs, when a part lacks its tools and this runs as root, the
# distribution's packages that bring them; whether the tools are there.
# The registry is there to be reached: a failed install is a failure.
provide() {
  local check=$1 what=$2
  shift 2
  "$check" && return 0
  [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null || return 1
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y --no-install-recommends "$@" ||
    { apt-get update && apt-get install -y --no-install-recommends "$@"; }
  "$check" ||
    { echo "$(basename "$0"): $what missing after apt-get install" >&2; exit 1; }
}

# The Windows build needs the posix-threads mingw-w64, and wine to run it.
windows_tools() {
  command -v x86_64-w64-mingw32-g++-posix >/dev/null &&
    [ -x /usr/lib/wine/wine64 ]
}
# KARVO.COM needs clang-14, GNU binutils and the 32-bit C and C++ headers,
# and DOSBox to run it.
dos_tools() {
  command -v clang++-14 >/dev/null && command -v ld >/dev/null &&
    command -v dosbox >/dev/null &&
    [ -f /usr/include/x86_64-linux-gnu/c++/12/32/bits/c++config.h ] &&
    [ -f /usr/include/x86_64-linux-gnu/gnu/stubs-32.h ]
}

provide_windows() {
  provide windows_tools "mingw-w64 or wine is" \
    g++-mingw-w64-x86-64-posix wine64
}
provide_dos() {
  provide dos_tools "the DOS build's tools or DOSBox are" \
    clang-14 binutils lib32stdc++-12-dev libc6-dev-i386 dosbox
}
# The FreeDOS rows boot FreeDOS under qemu, on disks that mtools and
# mkfs.fat make, with the FreeDOS package, whose manual groff renders.
freedos_tools() {
  command -v qemu-system-i386 >/dev/null && command -v mcopy >/dev/null &&
    PATH=$PATH:/usr/sbin:/sbin command -v mkfs.fat >/dev/null &&
    command -v groff >/dev/null
}
provide_freedos() {
  provide freedos_tools "qemu, mtools, dosfstools or groff are" \
    qemu-system-x86 mtools dosfstools groff-base
}
# A cross build for Linux on another processor needs Debian's cross
# compiler, GoogleTest's source to build with it, and qemu-user to run its
# programs (by name: no binfmt is needed).
cross_tools() {
  command -v "$1-g++" >/dev/null && command -v "$2" >/dev/null &&
    [ -f /usr/src/googletest/CMakeLists.txt ]
}
arm64_tools() { cross_tools aarch64-linux-gnu qemu-aarch64; }
s390x_tools() { cross_tools s390x-linux-gnu qemu-s390x; }
provide_arm64() {
  provide arm64_tools "g++-aarch64-linux-gnu or qemu-aarch64 is" \
    g++-aarch64-linux-gnu qemu-user googletest
}
provide_s390x() {
  provide s390x_tools "g++-s390x-linux-gnu or qemu-s390x is" \
    g++-s390x-linux-gnu qemu-user googletest
}
format_tool() { command -v clang-format >/dev/null; }
shellcheck_tool() { command -v shellcheck >/dev/null; }
groff_tool() { command -v groff >/dev/null; }
dpkg_tool() { command -v dpkg-deb >/dev/null; }
lintian_tool() { command -v lintian >/dev/null; }
unzip_tool() { command -v unzip >/dev/null; }
