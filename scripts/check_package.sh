#!/usr/bin/env bash
# Builds the Debian package in build/package, checks the manual page renders
# without a warning and lintian finds nothing to say of the package, unpacks
# it into a scratch root and cuts the shipped sample with the karvo it holds.
# The same for the arm64 package, cross-built in build/package-arm64, whose
# karvo runs under qemu-aarch64 (skipped in a line where the cross compiler
# or qemu-user cannot be had).
#
# Given the build tree of a Windows build that has made karvo.exe, as its
# argument or in KARVO_WINDOWS_BUILD, it also makes the ZIP archive there and
# checks what it holds; given the build tree of the DOS build (the dos
# preset) in KARVO_DOS_BUILD, the same for karvo.zip, the FreeDOS package.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/package"
windows_build="${1:-${KARVO_WINDOWS_BUILD:-}}"
if [ -n "$windows_build" ]; then
  windows_build="$(cd "$windows_build" && pwd)"
fi
dos_build="${KARVO_DOS_BUILD:-}"
if [ -n "$dos_build" ]; then
  dos_build="$(cd "$dos_build" && pwd)"
fi
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

fail() {
  echo "check_package: $*" >&2
  exit 1
}

# groff, dpkg-deb and lintian may be missing on a fresh machine; they come
# from the distribution, fetched only when absent, which takes root.
# shellcheck source=scripts/tools.sh
source "$root/scripts/tools.sh"
# shellcheck source=scripts/freedos.sh
source "$root/scripts/freedos.sh"
need() {
  provide "$@" ||
    fail "$2 missing and cannot be installed here (root and apt-get needed)"
}
need groff_tool "groff is" groff-base
need dpkg_tool "dpkg-deb is" dpkg
lint=yes
if ! provide lintian_tool "lintian is" lintian; then
  lint=no
  echo "check_package: lintian is missing and cannot be installed here (root and apt-get needed): the package is not linted"
fi
command -v cpack >/dev/null || fail "cpack (part of cmake) is missing"

# build_karvo TREE [CMAKE-ARGUMENT...]: karvo alone, in the build tree TREE
# configured with the arguments given (a cross build's toolchain file).
build_karvo() {
  local tree=$1
  shift
  cmake -S "$root" -B "$tree" -G "Unix Makefiles" \
    -DCMAKE_BUILD_TYPE=Release -DKARVO_TESTS=OFF "$@" >/dev/null
  cmake --build "$tree" --target karvo >/dev/null
}

cd "$root"
build_karvo "$build"
# The version is the project's, as CMake has it.
version="$(sed -n 's/^KARVO_VERSION:INTERNAL=//p' "$build/CMakeCache.txt")"
[ -n "$version" ] || fail "$build/CMakeCache.txt holds no KARVO_VERSION"
short="$(sed -n 's/^KARVO_VERSION_SHORT:INTERNAL=//p' "$build/CMakeCache.txt")"

# The manual the build made renders cleanly and names this version: in its
# title, the banner and the usage text.
manual="$build/karvo.1"
warnings="$(groff -man -ww -z "$manual" 2>&1)" ||
  fail "groff failed on $manual: $warnings"
[ -z "$warnings" ] || fail "$manual renders with warnings:
$warnings"
grep -q "^\.TH KARVO 1 [0-9-]* \"karvo $version\"" "$manual" ||
  fail "the title of $manual is not that of karvo $version"
[ "$(grep -cF "KARVO v$short \\-" "$manual")" = 2 ] ||
  fail "$manual does not show the banner of version $short twice"
grep -qF "\\&.build $version for" "$manual" ||
  fail "the usage text of $manual is not that of version $version"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# debian_package TREE ARCHITECTURE: the Debian package of the build tree
# TREE, made there, is karvo's of this version for ARCHITECTURE; it depends
# on the C library alone (the C++ run-time is linked in), at least at the
# newest symbol version the program takes from it; it holds the program,
# the manual and the changelog; lintian finds nothing to say of it; and the
# karvo it holds cuts the sample, in a cross build under the build's
# emulator.
debian_package() {
  local tree=$1 architecture=$2
  local deb="$tree/karvo_${version}_$architecture.deb"
  local unpacked="$scratch/$architecture"
  rm -f "$tree"/karvo_*.deb
  (cd "$tree" && cpack -G DEB >/dev/null)
  [ -f "$deb" ] || fail "cpack made no $deb"
  [ "$(dpkg-deb -f "$deb" Package)" = karvo ] ||
    fail "the package name of $(basename "$deb") is not karvo"
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] ||
    fail "the version of $(basename "$deb") is not $version"
  [ "$(dpkg-deb -f "$deb" Architecture)" = "$architecture" ] ||
    fail "the architecture of $(basename "$deb") is not $architecture"
  dpkg -x "$deb" "$unpacked"
  local karvo="$unpacked/usr/bin/karvo"
  [ -x "$karvo" ] || fail "$(basename "$deb") holds no usr/bin/karvo"
  [ -f "$unpacked/usr/share/man/man1/karvo.1.gz" ] ||
    fail "$(basename "$deb") holds no manual page"
  local changelog="$unpacked/usr/share/doc/karvo/changelog.gz"
  [ "$(gzip -dc "$changelog" | head -n 1)" = \
    "karvo ($version) unstable; urgency=medium" ] ||
    fail "the changelog's first entry is not that of version $version"

  local objdump depends newest
  objdump="$(sed -n 's/^CMAKE_OBJDUMP:FILEPATH=//p' "$tree/CMakeCache.txt")"
  [ -x "$objdump" ] || fail "the build tree $tree names no objdump"
  newest="$("$objdump" -T "$karvo" | grep -o 'GLIBC_[0-9.]*' |
    sed 's/^GLIBC_//' | sort -uV | tail -n 1)"
  [ -n "$newest" ] || fail "the packaged karvo takes nothing from the C library"
  depends="$(dpkg-deb -f "$deb" Depends)"
  [[ $depends =~ ^libc6\ \(\>=\ ([0-9.]+)\)$ ]] ||
    fail "$(basename "$deb") depends on $depends, not on the C library alone"
  dpkg --compare-versions "${BASH_REMATCH[1]}" ge "$newest" ||
    fail "$(basename "$deb") depends on $depends, but its karvo needs GLIBC_$newest"

  # Errors, warnings and notes all fail, but for the note that no libc call
  # is fortified: none has a size the compiler could check, so a build with
  # _FORTIFY_SOURCE has no fortified call either.
  if [ "$lint" = yes ]; then
    lintian --display-info --fail-on error,warning,info \
      --suppress-tags hardening-no-fortify-functions "$deb" ||
      fail "lintian has something to say of $(basename "$deb")"
  fi

  local emulator
  IFS=';' read -r -a emulator <<<"$(sed -n 's/^KARVO_EMULATOR:INTERNAL=//p' \
    "$tree/CMakeCache.txt")"
  mkdir "$unpacked.run"
  local status=0
  (cd "$unpacked.run" &&
    ${emulator[@]+"${emulator[@]}"} "$karvo" "$root/samples/sample.txt" \
      >console.txt) || status=$?
  [ "$status" -eq 0 ] || fail "the packaged karvo ended with status $status"
  local piece
  for piece in OUT0 OUT1 OUT2; do
    [ -f "$unpacked.run/$piece" ] || fail "the packaged karvo made no $piece"
  done
  [ ! -e "$unpacked.run/OUT3" ] ||
    fail "the packaged karvo made more than three pieces"
  (cd "$unpacked.run" && cat OUT0 OUT1 OUT2) | tr -d '\r' |
    cmp -s - "$root/samples/sample.txt" ||
    fail "the pieces joined differ from the sample"
  echo "package check passed: $(basename "$deb")"
}

debian_package "$build" "$(dpkg --print-architecture)"
# The arm64 package, cross-built, and its karvo run under qemu-aarch64.
if provide_arm64; then
  build_karvo "$root/build/package-arm64" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/arm64.cmake"
  debian_package "$root/build/package-arm64" arm64
else
  echo "check_package: the arm64 cross compiler or qemu-user is missing and cannot be installed here (root and apt-get needed): the arm64 package is not made"
fi

# plain_text FILE NAME: FILE plain ASCII with CR LF line ends.
plain_text() {
  if LC_ALL=C grep -q $'[^[:print:]\r]' "$1"; then
    fail "$2 holds more than plain ASCII"
  fi
  if grep -qv $'\r$' "$1"; then
    fail "$2 has a line without CR LF"
  fi
}
# is_the_manual FILE NAME: the manual of this version.
is_the_manual() {
  grep -qx ' *karvo filename \[splitsize\]' <<<"$(tr -d '\r' <"$1")" ||
    fail "$2 is not the manual"
  grep -q "^karvo $version  " "$1" || fail "$2 is not the manual of $version"
}

# The FreeDOS package, as FreeDOS's package tools install it: the entry
# APPINFO/KARVO.LSM, BIN/KARVO.COM as the build made it, the manual and the
# licence in DOC/KARVO; every name 8.3 in upper case, every file deflated,
# the texts plain ASCII with CR LF line ends. The FreeDOS rows may have
# made it already.
if [ -n "$dos_build" ]; then
  need unzip_tool "unzip is" unzip
  [ -f "$dos_build/KARVO.COM" ] || fail "$dos_build has made no KARVO.COM"
  zip=$(freedos_package "$dos_build") ||
    fail "cpack made no karvo.zip in $dos_build"
  mkdir "$scratch/dos"
  (cd "$scratch/dos" && cmake -E tar xf "$zip")
  files="$(cd "$scratch/dos" && find . -type f | sed 's|^\./||' | sort |
    tr '\n' ' ')"
  layout="APPINFO/KARVO.LSM BIN/KARVO.COM DOC/KARVO/COPYING.TXT DOC/KARVO/KARVO.TXT "
  [ "$files" = "$layout" ] ||
    fail "$(basename "$zip") holds $files, not $layout"
  for name in $(cd "$scratch/dos" && find . -mindepth 1 | sed 's|^\./||' |
    tr '/' '\n' | sort -u); do
    dos_name "$name" || fail "$name in $(basename "$zip") is no 8.3 name"
  done
  stored="$(unzip -v "$zip" | awk '$1 ~ /^[0-9]+$/ && NF == 8 &&
    $8 !~ /\/$/ && $2 !~ /^Defl/ { print $8 }' | tr '\n' ' ')"
  [ -z "$stored" ] || fail "$(basename "$zip") holds $stored not deflated"
  cmp -s "$scratch/dos/BIN/KARVO.COM" "$dos_build/KARVO.COM" ||
    fail "BIN/KARVO.COM in the archive is not the one built"
  lsm="$scratch/dos/APPINFO/KARVO.LSM"
  for file in "$lsm" "$scratch/dos/DOC/KARVO/KARVO.TXT" \
    "$scratch/dos/DOC/KARVO/COPYING.TXT"; do
    plain_text "$file" "${file#"$scratch/dos/"}"
  done
  is_the_manual "$scratch/dos/DOC/KARVO/KARVO.TXT" DOC/KARVO/KARVO.TXT
  # The entry: Begin3, the fields FreeDOS's tools read, each with a value,
  # the project's version and a date, then End.
  entry="$(tr -d '\r' <"$lsm")"
  if [ "$(head -n 1 <<<"$entry")" != Begin3 ] ||
    [ "$(tail -n 1 <<<"$entry")" != End ]; then
    fail "KARVO.LSM is not one entry from Begin3 to End"
  fi
  for field in Title Version Entered-date Description Keywords Author \
    Maintained-by Platforms Copying-policy; do
    grep -qE "^$field: +[^ ]" <<<"$entry" || fail "KARVO.LSM has no $field"
  done
  grep -qx "Version: *$version" <<<"$entry" ||
    fail "KARVO.LSM does not give the version $version"
  grep -qE '^Entered-date: +[0-9]{4}-[0-9]{2}-[0-9]{2}$' <<<"$entry" ||
    fail "KARVO.LSM's Entered-date is no YYYY-MM-DD"
  grep -qx 'Platforms: *DOS' <<<"$entry" || fail "KARVO.LSM's platform is not DOS"
  echo "package check passed: $(basename "$zip")"
fi
[ -n "$windows_build" ] || exit 0

# The Windows archive: karvo.exe stripped and needing no DLL but Windows' own,
# the manual as plain text and the licence, both with CR LF line ends.
[ -f "$windows_build/CMakeCache.txt" ] ||
  fail "$windows_build is not a build tree"
cmake --build "$windows_build" --target karvo >/dev/null
rm -f "$windows_build"/karvo-*.zip
(cd "$windows_build" && cpack -G ZIP >/dev/null)
zip="$(find "$windows_build" -maxdepth 1 -name "karvo-$version-win*.zip")"
[ -n "$zip" ] || fail "cpack made no karvo-$version-win*.zip in $windows_build"
mkdir "$scratch/zip"
(cd "$scratch/zip" && cmake -E tar xf "$zip")
top="$scratch/zip/$(basename "$zip" .zip)"
for file in karvo.exe karvo.txt copyright.txt mingw-w64-notices.txt; do
  [ -f "$top/$file" ] || fail "$(basename "$zip") holds no $file at its top"
done
objdump="$(sed -n 's/^CMAKE_OBJDUMP:FILEPATH=//p' \
  "$windows_build/CMakeCache.txt")"
[ -x "$objdump" ] || fail "the Windows build tree names no objdump"
grep -qx 'no symbols' <<<"$("$objdump" -t "$top/karvo.exe")" ||
  fail "karvo.exe in the archive is not stripped"
# The DLLs of the toolchain are named lib*.dll, Windows' own are not.
dlls="$("$objdump" -p "$top/karvo.exe" | sed -n 's/^\tDLL Name: //p')"
missing="$(grep -i '^lib' <<<"$dlls" | tr '\n' ' ' || true)"
[ -z "$missing" ] || fail "karvo.exe needs DLLs that Windows lacks: $missing"
for file in karvo.txt copyright.txt; do
  plain_text "$top/$file" "$file"
done
is_the_manual "$top/karvo.txt" karvo.txt

echo "package check passed: $(basename "$zip")"
