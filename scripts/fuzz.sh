#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a given time (default 60 s).
#   scripts/fuzz.sh [seconds per target] [target...]
# New inputs go to build-fuzz/corpus/<target>, findings to build-fuzz/findings/; the seeds in
# fuzz/corpus/ are only read. With SONVEX_FIGURES set, the executions of each target are
# appended to that file. Exits non-zero when a target finds a failing input.
set -euo pipefail
cd "$(dirname "$0")/.."

SECONDS_PER_TARGET=${1:-60}
shift || true
TARGETS=("$@")
[ ${#TARGETS[@]} -eq 0 ] && TARGETS=(FramerFuzz DispatchFuzz IniFuzz LineFileFuzz SheduleFuzz)

BUILD=build-fuzz
cmake -S fuzz -B "$BUILD" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target "${TARGETS[@]}" >/dev/null

mkdir -p "$BUILD/findings"
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
failed=0
printf '%-14s %8s %12s %8s\n' target seconds executions result
for target in "${TARGETS[@]}"; do
  work="$BUILD/corpus/$target"
  mkdir -p "$work"
  log="$BUILD/$target.log"
  status=0
  "$BUILD/$target" "$work" "fuzz/corpus/$target" \
    -max_total_time="$SECONDS_PER_TARGET" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$BUILD/findings/$target-" >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  result=held
  if [ "$status" -ne 0 ]; then
    result=FAILED
    failed=1
    grep -E "ERROR|property failed|Test unit written" "$log" | head -5 >&2 || true
  fi
  printf '%-14s %8s %12s %8s\n' "$target" "$SECONDS_PER_TARGET" "${runs:-0}" "$result"
  if [ -n "${SONVEX_FIGURES:-}" ]; then
    printf 'fuzz.%s.executions\t%s\n' "$target" "${runs:-0}" >>"$SONVEX_FIGURES"
    printf 'fuzz.%s.result\t%s\n' "$target" "$result" >>"$SONVEX_FIGURES"
  fi
done
exit $failed
