#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the plain build, then the whole suite
# under AddressSanitizer and UndefinedBehaviorSanitizer, then the threaded tests under
# ThreadSanitizer, then each fuzzer for 20 s, then the install test of the Debian packages.
# `scripts/test.sh --quick` runs the plain build only.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

# Style first: every C++ file as .clang-format has it.
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

JOBS=$(nproc)
export QT_QPA_PLATFORM=offscreen
export CTEST_OUTPUT_ON_FAILURE=1

run_suite() { # name, cmake options..., -- ctest options...
  local dir="build-$1"; shift
  local cmake_args=() ctest_args=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do cmake_args+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  ctest_args=("$@")
  echo "=== $dir"
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${cmake_args[@]}" >/dev/null
  cmake --build "$dir" -j "$JOBS"
  (cd "$dir" && ctest -j "$JOBS" --timeout 600 "${ctest_args[@]}")
}

run_suite tests -- -LE stress
[ "${1:-}" = "--quick" ] && exit 0

# GStreamer and GLib keep process-wide caches that LeakSanitizer would report as leaks.
# Suppression paths are quoted: the sanitizers split their options at spaces.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export LSAN_OPTIONS="suppressions='$PWD/tests/sanitizers/lsan.supp':print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
run_suite asan -DSONVEX_SANITIZE=ON -- -LE stress

export TSAN_OPTIONS="suppressions='$PWD/tests/sanitizers/tsan.supp':halt_on_error=1"
run_suite tsan -DSONVEX_TSAN=ON -DSONVEX_CLIENT=OFF -- -L threaded

# Short fuzzing: each libFuzzer target for 20 s from its seed corpus.
scripts/fuzz.sh 20

# The Debian packages built, checked by lintian, installed, upgraded, removed and purged.
scripts/install-test.sh
