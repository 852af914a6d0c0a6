#!/usr/bin/env bash
# Runs the stress tests (load, faults, bad input, kill -9, bad files) and the fuzzers, then
# prints a table of what was tried and what held, for comparison between versions.
#   scripts/reliability.sh [fuzzing seconds per target, default 60]
# The figures are also kept in build-rel/reliability-figures.tsv.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

FUZZ_SECONDS=${1:-60}
BUILD=build-rel
FIGURES="$PWD/$BUILD/reliability-figures.tsv"
export QT_QPA_PLATFORM=offscreen

cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSONVEX_CLIENT=OFF >/dev/null || exit 1
cmake --build "$BUILD" -j "$(nproc)" >/dev/null || exit 1
: >"$FIGURES"
export SONVEX_FIGURES="$FIGURES"

# One at a time: the tests measure delays that a second heavy test on two cores would distort.
stress_status=0
(cd "$BUILD" && ctest -L stress -j 1 --timeout 900 --output-on-failure) >"$BUILD/reliability-stress.log" 2>&1 ||
  stress_status=$?
summary=$(grep -E "tests passed" "$BUILD/reliability-stress.log" || echo "no summary")

fuzz_status=0
scripts/fuzz.sh "$FUZZ_SECONDS" >"$BUILD/reliability-fuzz.log" 2>&1 || fuzz_status=$?

figure() { awk -F'\t' -v k="$1" '$1 == k { v = $2 } END { print (v == "" ? "-" : v) }' "$FIGURES"; }
row() { printf '%-58s %s\n' "$1" "$2"; }

echo
echo "Reliability figures ($(git rev-parse --short HEAD 2>/dev/null || echo unknown), $(date -u +%Y-%m-%dT%H:%MZ))"
printf '%s\n' "--------------------------------------------------------------------------"
row "stress tests" "$summary"
row "churn: clients / seconds" "$(figure churn.clients) / $(figure churn.seconds)"
row "churn: connects / disconnects / commands sent" \
  "$(figure churn.connects) / $(figure churn.disconnects) / $(figure churn.commands_sent)"
row "churn: broadcast lines seen alike by each observer" "$(figure churn.broadcast_lines_per_observer)"
row "churn: threads before -> after" "$(figure churn.threads_before) -> $(figure churn.threads_after)"
row "churn: descriptors before -> after" "$(figure churn.fds_before) -> $(figure churn.fds_after)"
row "churn: resident KiB before -> after" "$(figure churn.rss_kb_before) -> $(figure churn.rss_kb_after)"
row "stalled peer: folder list bytes per client" "$(figure slowpeer.folder_list_bytes)"
row "stalled peer: ms until dropped (refreshes)" \
  "$(figure slowpeer.ms_until_drop) ($(figure slowpeer.refreshes_until_drop))"
row "stalled peer: longest wait for a command echo, ms" "$(figure slowpeer.longest_command_wait_ms)"
row "flood: clients x lines" "$(figure flood.clients) x $(( $(figure flood.lines) / $(figure flood.clients) ))"
row "flood: most commands waiting (limit 51)" "$(figure flood.most_commands_waiting)"
row "flood: resident KiB before -> after" "$(figure flood.rss_kb_before) -> $(figure flood.rss_kb_after)"
row "trickled line: seconds for one line" "$(figure input.trickle_seconds)"
row "kill -9: rounds / commands acknowledged" "$(figure crash.rounds) / $(figure crash.commands_acknowledged)"
row "kill -9: kills with a command in flight" "$(figure crash.kills_with_a_command_in_flight)"
row "kill -9: restarts checked over the protocol" "$(figure crash.restarts_checked_over_the_protocol)"
row "kill -9: temporary files left by killed writes" "$(figure crash.leftover_temporary_files)"
for target in FramerFuzz DispatchFuzz IniFuzz LineFileFuzz SheduleFuzz; do
  row "fuzz $target: executions in ${FUZZ_SECONDS} s" \
    "$(figure fuzz.$target.executions) ($(figure fuzz.$target.result))"
done
printf '%s\n' "--------------------------------------------------------------------------"
[ "$stress_status" -ne 0 ] && echo "stress failures: see $BUILD/reliability-stress.log"
[ "$fuzz_status" -ne 0 ] && echo "fuzz findings: see $BUILD/reliability-fuzz.log and build-fuzz/findings/"
[ "$stress_status" -eq 0 ] && [ "$fuzz_status" -eq 0 ]
