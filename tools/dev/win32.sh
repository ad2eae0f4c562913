#!/usr/bin/env bash
# The Windows part of ./dev test: cross-builds the toolkit-free host logic, the picture code and the Windows
# platform layer with MinGW-w64 and runs their tests under wine, in a wine prefix of its own.
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
BUILD=build/win32
SOURCES=$BUILD/debian-src
NATIVE_GEN=build/host/gen

packages() {
  echo "g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 libz-mingw-w64-dev wine wine64 dpkg-dev xvfb x11-utils"
}

# The libraries' sources from Debian's source packages, through a private apt configuration, so the
# machine's own package lists stay as they are.
fetch_sources() {
  local want=(brotli libdeflate libspng libpng1.6) have=1 p
  for p in "${want[@]}"; do compgen -G "$SOURCES/$p-*/" >/dev/null || have=0; done
  [ $have = 1 ] && return 0
  local apt=$BUILD/apt
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$SOURCES"
  # The source side of the machine's own Debian archive, the release itself: the update archives' indexes can
  # name newer versions than their pools hold yet, and these libraries need no update of theirs.
  # shellcheck disable=SC2016 # the $(...) fields are apt's, not the shell's
  apt-get indextargets --format 'deb-src $(REPO_URI) $(RELEASE) $(COMPONENT)' 'Identifier: Packages' \
    | awk '$3 !~ /-/' | sort -u >"$apt/sources.list"
  local opts=(-o "Dir::Etc::SourceList=$ROOT/$apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
    -o "Dir::State::Lists=$ROOT/$apt/lists" -o "Dir::Cache=$ROOT/$apt/cache" -o Dir::State::status=/dev/null)
  apt-get "${opts[@]}" -qq update
  # apt warns that it downloads as root without its sandbox user; that is expected here.
  (cd "$SOURCES" && apt-get "${opts[@]}" -qq source --download-only "${want[@]}" 2> >(grep -v unsandboxed >&2))
  # Unpacked with Debian's patches applied, as Debian builds them.
  for p in "$SOURCES"/*.dsc; do (cd "$SOURCES" && dpkg-source --no-check -x "$(basename "$p")" >/dev/null); done
  rm -rf "$apt"
}

build() {
  [ -f "$NATIVE_GEN/catalogue.bin" ] || tools/dev/host.sh build
  fetch_sources
  if [ ! -f "$BUILD/build.ninja" ]; then
    cmake -S host/cross -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$ROOT/host/cross/mingw-w64.cmake" \
      -DTESVO_DEBIAN_SOURCES="$ROOT/$SOURCES" -DTESVO_CATALOGUE_GEN="$ROOT/$NATIVE_GEN" >/dev/null
  fi
  ninja ${TESVO_BUILD_JOBS:+-j "$TESVO_BUILD_JOBS"} -C "$BUILD" --quiet 2>/dev/null || ninja ${TESVO_BUILD_JOBS:+-j "$TESVO_BUILD_JOBS"} -C "$BUILD"
}

# A wine prefix under the build folder, made once; the first start takes a few seconds.
prefix() {
  export WINEPREFIX=$ROOT/$BUILD/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i >/dev/null 2>&1
    wineserver -w
  fi
}

# Wine draws its windows on an X display: the one given, else a private Xvfb.
display() {
  if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then return 0; fi
  local name
  read -r name XVFB_PID < <(node tools/dev/xserver.mjs 1280x800x24)
  [ -n "$name" ] || { echo "no X display for wine" >&2; return 1; }
  export DISPLAY=$name
  trap 'kill $XVFB_PID 2>/dev/null || true' EXIT
}

run() {
  echo "== $* (wine)"
  wine "$BUILD/$1.exe" --gtest_brief=1 "${@:2}"
}

unit_tests() {
  display
  prefix
  local status=0
  # Each suite in one process: a test that leaves work running past its fixture shows as a fault.
  run host_tests || status=1
  run imaging_tests || status=1
  run win32_tests || status=1
  wineserver -k 2>/dev/null || true
  return $status
}

c=${1:-}; shift || true
case "$c" in
  packages) packages ;;
  fetch) fetch_sources ;;
  build) build ;;
  test) build; unit_tests ;;
  *) echo "usage: tools/dev/win32.sh packages|fetch|build|test" >&2; exit 2 ;;
esac
