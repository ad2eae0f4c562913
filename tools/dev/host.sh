#!/usr/bin/env bash
# The native host's part of ./dev: packages, build, unit tests, run and benchmark.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=build/host

packages() {
  echo "qt6-webengine-dev qt6-webengine-dev-tools qt6-declarative-dev qml6-module-qtwebengine qml6-module-qtquick qml6-module-qtqml-workerscript libqt6webenginecore6-bin qt6-webchannel-dev cmake ninja-build g++ pkg-config libbrotli-dev nlohmann-json3-dev libgtest-dev libx11-dev libxtst-dev xvfb xdotool trayer libisal-dev libdeflate-dev libspng-dev libpng-dev libxcb1-dev libxcb-randr0-dev libxcb-shm0-dev x11-xserver-utils qt6-translations-l10n libgl1-mesa-dri openbox"
}

# Every target, or the ones named.
build() {
  if [ ! -f "$BUILD/build.ninja" ]; then
    cmake -S host -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  fi
  ninja ${TESVO_BUILD_JOBS:+-j "$TESVO_BUILD_JOBS"} -C "$BUILD" --quiet "$@" 2>/dev/null || ninja ${TESVO_BUILD_JOBS:+-j "$TESVO_BUILD_JOBS"} -C "$BUILD" "$@"
}

unit_tests() { ctest --test-dir "$BUILD" --output-on-failure; }

# The unit tests alone, built with AddressSanitizer and UBSan in a folder of their own (the program itself is
# not built there); each suite runs as one process, so memory that a test frees under a running thread shows.
ASAN_BUILD=build/host-asan
asan_build() {
  if [ ! -f "$ASAN_BUILD/build.ninja" ]; then
    local checks="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -O1"
    # The catalogue's content does not matter here: its quickest compression keeps the build short.
    cmake -S host -B "$ASAN_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTESVO_BROTLI_QUALITY=1 \
      "-DCMAKE_CXX_FLAGS=$checks" "-DCMAKE_C_FLAGS=$checks" "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined" >/dev/null
  fi
  ninja ${TESVO_BUILD_JOBS:+-j "$TESVO_BUILD_JOBS"} -C "$ASAN_BUILD" --quiet host_tests call_memory_test imaging_tests capture_x11_tests
}
asan_tests() {
  asan_build
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir "$ASAN_BUILD" --output-on-failure
}

run() {
  build
  exec "$BUILD/tesvo" "$@"
}

pack_into() {
  "$BUILD/pack_catalogue" --src src --out "$1" --quality "$(sed -n 's/^TESVO_BROTLI_QUALITY:STRING=//p' "$BUILD/CMakeCache.txt")" \
    --script bridge=host/src/shell/scripts/bridge.js --script drag=host/src/shell/scripts/drag.js \
    --script shortcut=host/src/shell/scripts/shortcut.js
}

seconds_since() { awk -v a="$1" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }'; }

bench() {
  # Measured in a fresh output folder, then again with its compression cache filled.
  local out t0; out=$(mktemp -d)
  t0=$(date +%s.%N); pack_into "$out"
  echo "catalogue build from scratch (all cores): $(seconds_since "$t0") s"
  t0=$(date +%s.%N); pack_into "$out" >/dev/null
  echo "catalogue build again, nothing changed (from its cache): $(seconds_since "$t0") s"
  rm -rf "$out"
  "$BUILD/catalogue_bench"
  echo "program file: $(stat -c %s "$BUILD/tesvo") bytes"
  node tests/e2e/bench-start.mjs
  # The screen copy, its PNG next to libpng's defaults, and the clipboard and file steps of an export.
  "$BUILD/tesvo_bench_capture" --runs 20
}

c=${1:-}; shift || true
case "$c" in
  packages) packages ;;
  build) build "$@" ;;
  test) build; unit_tests ;;
  asan) asan_tests ;;
  asan-build) asan_build ;;
  run) run "$@" ;;
  bench) build; bench ;;
  *) echo "usage: tools/dev/host.sh packages|build [targets]|test|asan|asan-build|run [args]|bench" >&2; exit 2 ;;
esac
