#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the style check, the whole suite under
# AddressSanitizer and UndefinedBehaviorSanitizer, the threaded tests under ThreadSanitizer, each
# fuzzer for 20 s, then the install test of the Debian packages. Every stage runs even when one
# before it failed; one summary at the end gives each stage's result, time and failed tests, and
# the exit status is non-zero when any stage failed.
# `scripts/test.sh --quick` runs the style check and the suite in a plain build only: the quick
# loop while working, the sanitizers' stages being the slow and thorough one.
set -uo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh || exit 1

JOBS=$(nproc)
# Most tests wait on the service's 300 ms cycle or on real-time playback, not on a core.
TEST_JOBS=$((JOBS * 2))
export QT_QPA_PLATFORM=offscreen
export CTEST_OUTPUT_ON_FAILURE=1

SUMMARY=()
FAILED_STAGES=0

# Runs one stage (name, command...) and records its result, time and failed tests.
stage() {
  local name=$1 started status failures=""
  shift
  echo "=== $name"
  started=$(date +%s)
  "$@"
  status=$?
  if [ -f "$STAGE_FAILED_LIST" ]; then
    failures=$(cut -d: -f2- "$STAGE_FAILED_LIST" | paste -sd ' ' -)
    rm -f "$STAGE_FAILED_LIST"
  fi
  local result=passed
  if [ "$status" -ne 0 ]; then
    result=FAILED
    FAILED_STAGES=$((FAILED_STAGES + 1))
  fi
  SUMMARY+=("$(printf '%-8s %-7s %6ss  %s' "$name" "$result" "$(($(date +%s) - started))" "$failures")")
}
STAGE_FAILED_LIST=$(mktemp)
rm -f "$STAGE_FAILED_LIST"
trap 'rm -f "$STAGE_FAILED_LIST"' EXIT

# Every C++ file as .clang-format has it.
style() { git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror; }

# The tests judged by what a sound server heard. They run after the others, on their own: beside
# the others on a busy machine, their sound breaks up.
HEARD_LABELS='^(sound|content)$'

# A build folder (name), the target to build (all: every one), cmake options..., -- ctest
# options..., or -- ordinary: every test but the stress tests, those that are heard last.
suite() {
  local dir="build-$1" target=$2
  shift 2
  local cmake_args=() ctest_args=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do cmake_args+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  ctest_args=("$@")
  rm -f "$dir/Testing/Temporary/LastTestsFailed.log"
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${cmake_args[@]}" >/dev/null &&
    cmake --build "$dir" -j "$JOBS" --target "$target" || return 1
  local status=0 failed="$dir/Testing/Temporary/LastTestsFailed.log"
  if [ "${ctest_args[*]}" = ordinary ]; then
    (cd "$dir" && ctest -j "$TEST_JOBS" --timeout 600 -LE "stress|$HEARD_LABELS") || status=$?
    [ -f "$failed" ] && cat "$failed" >>"$STAGE_FAILED_LIST" && rm -f "$failed"
    (cd "$dir" && ctest -j "$TEST_JOBS" --timeout 600 -L "$HEARD_LABELS") || status=$?
    [ -f "$failed" ] && cat "$failed" >>"$STAGE_FAILED_LIST"
    return "$status"
  fi
  (cd "$dir" && ctest -j "$TEST_JOBS" --timeout 600 "${ctest_args[@]}") || status=$?
  [ -f "$failed" ] && cp "$failed" "$STAGE_FAILED_LIST"
  return "$status"
}

summary() {
  echo
  echo "=== summary"
  printf '%-8s %-7s %7s  %s\n' stage result time "failed tests"
  printf '%s\n' "${SUMMARY[@]}"
  [ "$FAILED_STAGES" -eq 0 ] && echo "every stage passed" || echo "$FAILED_STAGES stage(s) failed"
  [ "$FAILED_STAGES" -eq 0 ]
}

stage style style
if [ "${1:-}" = "--quick" ]; then
  stage plain suite tests all -- ordinary
  summary
  exit
fi

# GStreamer and GLib keep process-wide caches that LeakSanitizer would report as leaks.
# Suppression paths are quoted: the sanitizers split their options at spaces.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export LSAN_OPTIONS="suppressions='$PWD/tests/sanitizers/lsan.supp':print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
stage asan suite asan all -DSONVEX_SANITIZE=ON -- ordinary

export TSAN_OPTIONS="suppressions='$PWD/tests/sanitizers/tsan.supp':halt_on_error=1"
stage tsan suite tsan threaded_tests -DSONVEX_TSAN=ON -DSONVEX_CLIENT=OFF -- -L threaded

# Short fuzzing: each libFuzzer target for 20 s from its seed corpus.
stage fuzz scripts/fuzz.sh 20

# The Debian packages built, checked by lintian, installed, upgraded, removed and purged.
stage install scripts/install-test.sh

summary
