#!/usr/bin/env bash
# Builds the Debian package in build/package, checks the manual page renders
# without a warning and lintian finds nothing to say of the package, unpacks
# it into a scratch root and cuts the shipped sample with the karvo it holds.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/package"
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

fail() {
  echo "check_package: $*" >&2
  exit 1
}

# groff, dpkg-deb and lintian may be missing on a fresh machine; they come
# from the distribution, fetched only when absent.
updated=no
need() {
  local tool="$1" package="$2"
  command -v "$tool" >/dev/null && return
  if [ "$updated" = no ]; then
    apt-get update
    updated=yes
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
    "$package"
  command -v "$tool" >/dev/null || fail "$tool is still missing"
}
need groff groff-base
need dpkg-deb dpkg
need lintian lintian
command -v cpack >/dev/null || fail "cpack (part of cmake) is missing"

cd "$root"
warnings="$(groff -man -ww -z doc/karvo.1 2>&1)" ||
  fail "groff failed on doc/karvo.1: $warnings"
[ -z "$warnings" ] || fail "doc/karvo.1 renders with warnings:
$warnings"

cmake -S "$root" -B "$build" -G "Unix Makefiles" \
  -DCMAKE_BUILD_TYPE=Release -DKARVO_TESTS=OFF >/dev/null
cmake --build "$build" --target karvo >/dev/null
rm -f "$build"/karvo_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb="$build/karvo_0.1.0_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "cpack made no $deb"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
[ "$(dpkg-deb -f "$deb" Package)" = karvo ] || fail "package name is not karvo"
[ "$(dpkg-deb -f "$deb" Version)" = 0.1.0 ] || fail "version is not 0.1.0"
[ -n "$(dpkg-deb -f "$deb" Depends)" ] || fail "the package has no dependencies"
dpkg -x "$deb" "$scratch/root"
karvo="$scratch/root/usr/bin/karvo"
[ -x "$karvo" ] || fail "the package holds no usr/bin/karvo"
[ -f "$scratch/root/usr/share/man/man1/karvo.1.gz" ] ||
  fail "the package holds no manual page"

# Errors, warnings and notes all fail, but for the note that no libc call is
# fortified: none has a size the compiler could check, so a build with
# _FORTIFY_SOURCE has no fortified call either.
lintian --display-info --fail-on error,warning,info \
  --suppress-tags hardening-no-fortify-functions "$deb" ||
  fail "lintian has something to say of $(basename "$deb")"

mkdir "$scratch/run"
cd "$scratch/run"
status=0
"$karvo" "$root/samples/sample.txt" >console.txt || status=$?
[ "$status" -eq 0 ] || fail "the packaged karvo ended with status $status"
for piece in OUT0 OUT1 OUT2; do
  [ -f "$piece" ] || fail "the packaged karvo made no $piece"
done
[ ! -e OUT3 ] || fail "the packaged karvo made more than three pieces"
cat OUT0 OUT1 OUT2 | tr -d '\r' | cmp -s - "$root/samples/sample.txt" ||
  fail "the pieces joined differ from the sample"

echo "package check passed: $(basename "$deb")"
